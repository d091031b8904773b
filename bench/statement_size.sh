#!/bin/sh
# Prints the bytes of .text that one ORVIX_INFO with three arguments adds where it stands: the
# size of withStatement less that of withoutStatement (statement_size.cpp), their cold parts
# included, for each object file given. StatementLogger<>::first(), which every statement of a
# module shares, is shown apart: a module carries it once, however many statements it has.
# Usage: statement_size.sh <label>=<object file>...
set -eu
for pair in "$@"; do
  label="${pair%%=*}"
  object="${pair#*=}"
  nm -S --radix=d "$object" | awk -v label="$label" '
    $4 ~ /withStatement/ {with += $2}
    $4 ~ /withoutStatement/ {without += $2}
    $4 ~ /StatementLogger.*5first/ {first += $2}
    END {
      printf "%s: one ORVIX_INFO with three arguments adds %d bytes of .text where it stands " \
             "(%d with it, %d without); StatementLogger<>::first(), once per module: %d bytes\n",
             label, with - without, with, without, first
    }'
done
