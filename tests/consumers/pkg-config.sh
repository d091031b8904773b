#!/usr/bin/env bash
# Builds and runs the consumer with the flags the installed orvixbase.pc gives.
# Usage: pkg-config.sh <c++ compiler> <install prefix> <build dir>
set -euo pipefail
cxx="$1" prefix="$2" out="$3"
pc_dir="$(dirname "$(find "$prefix" -name orvixbase.pc -print -quit)")"
flags="$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs orvixbase)"
libdir="$(PKG_CONFIG_PATH="$pc_dir" pkg-config --variable=libdir orvixbase)"
mkdir -p "$out"
# shellcheck disable=SC2086 # the flags are words
"$cxx" -std=c++17 "$(dirname "$0")/main.cpp" $flags -Wl,-rpath,"$libdir" -o "$out/consumer"
"$out/consumer"
