#!/usr/bin/env bash
# The scripts' package check (scripts/lib.sh) run against dpkg's own tools on a made-up package
# database, with an apt-get that only records what it is asked: which packages it installs, for
# which architecture, and that it leaves alone what is there. Nothing on the machine changes.
# Usage: package_check_test.sh <path of scripts/lib.sh>
set -euo pipefail
lib="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/orvix-package-check.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# shellcheck source=made_up_dpkg.sh
source "$(dirname "${BASH_SOURCE[0]}")/made_up_dpkg.sh"
foreign=i386
[ "$native" != i386 ] || foreign=amd64
printf '#!/bin/sh\necho "$*" >>%s\n' "$work/apt-get.log" >"$work/bin/apt-get"
chmod +x "$work/bin/apt-get"
# shellcheck source=../../scripts/lib.sh
source "$lib"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# check <name> <installed> <asked> <expected install>: with the packages <installed> in the
# database, orvix_ensure_packages <asked> must run apt-get update and then install exactly
# <expected install>, or, when that is empty, not run apt-get at all. Lists are words.
check() {
  local name="$1" expected="$4" want got
  # shellcheck disable=SC2086 # the lists are words
  database $2
  rm -f "$work/apt-get.log"
  # shellcheck disable=SC2086
  orvix_ensure_packages $3 >/dev/null
  got="$(cat "$work/apt-get.log" 2>/dev/null || true)"
  want=""
  if [ -n "$expected" ]; then
    want="-o DPkg::Lock::Timeout=600 update -qq"$'\n'
    want+="-o DPkg::Lock::Timeout=600 install -y -qq $expected"
  fi
  [ "$got" = "$want" ] ||
    fail "$name: apt-get was asked"$'\n'"${got:-(nothing)}"$'\n'"instead of"$'\n'"${want:-(nothing)}"
}

# Every package the build needs is installed natively except spdlog's, which only the foreign
# architecture has, as on a machine that was set up for the 32-bit build first.
others=()
for pkg in "${ORVIX_BUILD_PACKAGES[@]}"; do
  [ "$pkg" = libspdlog-dev ] || others+=("$pkg:$native")
done

check "the native package, when only the foreign one is installed" \
  "${others[*]} libspdlog-dev:$foreign" "${ORVIX_BUILD_PACKAGES[*]}" "libspdlog-dev"
check "the foreign package, when only the native one is installed" \
  "libspdlog-dev:$native" "libspdlog-dev libspdlog-dev:$foreign" "libspdlog-dev:$foreign"
check "nothing, when both are installed and the rest is of architecture all or held" \
  "libspdlog-dev:$native libspdlog-dev:$foreign debhelper:all cmake:$native=hold_ok_installed" \
  "libspdlog-dev libspdlog-dev:$foreign debhelper cmake" ""
check "a package of which only the configuration files are left" \
  "libfmt-dev:$native=deinstall_ok_config-files" "libfmt-dev" "libfmt-dev"
check "only the missing ones, in the order asked" \
  "libfmt-dev:$native" "libspdlog-dev:$foreign libfmt-dev libgtest-dev" \
  "libspdlog-dev:$foreign libgtest-dev"

# The architecture is added once, and the native one never: a machine that has them asks for no
# root.
printf '%s\n' "$native" >"$admindir/arch"
rm -f "$work/dpkg.log"
for arch in "$foreign" "$foreign" "$native"; do
  orvix_ensure_architecture "$arch" >/dev/null
done
got="$(grep -e --add-architecture "$work/dpkg.log" || true)"
[ "$got" = "--add-architecture $foreign" ] ||
  fail "dpkg, asked for $foreign twice and $native once, was called for"$'\n'"${got:-(nothing)}"
got="$(dpkg --print-foreign-architectures)"
[ "$got" = "$foreign" ] || fail "the foreign architectures are '$got', not $foreign"

[ "$failures" -eq 0 ] || exit 1
echo "package check: all cases passed"
