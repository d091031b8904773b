# shellcheck shell=bash disable=SC2034 # the variables are for the test that sources this
# A made-up dpkg package database for the scripts' tests; sourced, not run. dpkg and dpkg-query
# on PATH are the real ones pointed at it (each call recorded in $work/<tool>.log), sudo runs its
# command as it is, and the test brings its own apt-get. Nothing on the machine changes.
# Needs $work, an empty directory that the test removes.

native="$(dpkg --print-architecture)"
admindir="${work:?}/dpkg"
mkdir -p "$work/bin" "$admindir/info" "$admindir/updates"
# The file lists are named name:arch.list, as on a system with multiarch.
echo 1 >"$admindir/info/format"
for tool in dpkg dpkg-query; do
  printf '#!/bin/sh\necho "$*" >>%s\nexec %s --admindir=%s "$@"\n' "$work/$tool.log" \
    "$(command -v "$tool")" "$admindir" >"$work/bin/$tool"
done
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*
export PATH="$work/bin:$PATH"

# A package database holding exactly the packages "$@", each name:arch[@version][=status], where
# status is dpkg's with "_" for its spaces (default install_ok_installed) and version defaults
# to 1. Each package's file list was last written at $listed (seconds since the epoch), which
# is what dpkg-query shows as its db-fsys:Last-Modified.
listed=1700000000
database() {
  local entry name arch status version list
  : >"$admindir/status"
  rm -f "$admindir/info/"*.list
  for entry in "$@"; do
    status="install ok installed"
    if [[ "$entry" == *=* ]]; then status="${entry#*=}" entry="${entry%%=*}"; fi
    status="${status//_/ }"
    version=1
    if [[ "$entry" == *@* ]]; then version="${entry#*@}" entry="${entry%%@*}"; fi
    name="${entry%%:*}" arch="${entry#*:}"
    printf 'Package: %s\nStatus: %s\nArchitecture: %s\nVersion: %s\n' "$name" "$status" "$arch" \
      "$version" >>"$admindir/status"
    # What lets dpkg hold one package for two architectures.
    list="$admindir/info/$name.list"
    if [ "$arch" != all ]; then
      echo "Multi-Arch: same" >>"$admindir/status"
      list="$admindir/info/$name:$arch.list"
    fi
    printf 'Maintainer: nobody <nobody@example.org>\nDescription: made up\n\n' \
      >>"$admindir/status"
    : >"$list"
    touch -d "@$listed" "$list"
  done
}
