#!/usr/bin/env bash
# What scripts/package does with OrvixBase's packages that it finds installed, on a made-up
# package database: those that an earlier run of the script installed and recorded it purges;
# those that anyone installed otherwise (or installed again since), or whose purge would take
# other packages along, it leaves as they are and stops, saying how to go on. apt-get only records
# what it is asked, removes what it is asked to purge from the made-up database, and in a
# simulation lists the packages named plus those that depend on them. Nothing on the machine
# changes.
# Usage: package_installed_test.sh <path of scripts/package>
set -euo pipefail
script="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/orvix-package-installed.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# shellcheck source=made_up_dpkg.sh
source "$(dirname "${BASH_SOURCE[0]}")/made_up_dpkg.sh"
cat >"$work/bin/apt-get" <<STUB
#!/usr/bin/env bash
echo "\$*" >>"$work/apt-get.log"
if [ "\$1" = -s ]; then
  shift 2
  for name in "\$@" \$(cat "$work/dependents" 2>/dev/null); do echo "Purg \$name [1]"; done
  exit 0
fi
[ "\$1" = purge ] || exit 0
shift 3
for name in "\$@"; do
  awk -v RS= -v ORS='\n\n' -v package="\${name%%:*}" -v arch="\${name#*:}" \\
    '!(\$0 ~ "(^|\n)Package: " package "\n" && \$0 ~ "\nArchitecture: " arch "\n")' \\
    "$admindir/status" >"$admindir/status.new"
  mv "$admindir/status.new" "$admindir/status"
done
STUB
# Stands for the rest of the run: the first command after the clean-up that is not dpkg's.
printf '#!/bin/sh\nexit 3\n' >"$work/bin/dpkg-parsechangelog"
chmod +x "$work/bin/apt-get" "$work/bin/dpkg-parsechangelog"
export ORVIX_PACKAGE_RECORD="$work/record" TMPDIR="$work"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

lib="liborvixbase1:$native@1.2.1-1"
dev="liborvixbase-dev:$native@1.2.1-1"
# The record scripts/package writes after its install, for the packages "$@" listed at $listed.
recorded() {
  local entry name version
  : >"$work/record"
  for entry in "$@"; do
    name="${entry%%@*}" version="${entry#*@}"
    echo "$name $version $listed" >>"$work/record"
  done
}

# check <name> <arguments> <status> <message> <purged>: scripts/package <arguments> must exit
# with <status>, write a line matching the extended regular expression <message>, and ask
# apt-get to purge exactly <purged> (none: no purge, and the database as it was). The database,
# the record and the dependents are set up before.
check() {
  local name="$1" status="$3" message="$4" purged="$5" got output before
  before="$(cat "$admindir/status")"
  rm -f "$work/apt-get.log"
  got=0
  # shellcheck disable=SC2086 # the arguments are words
  output="$(bash "$script" $2 </dev/null 2>&1)" || got=$?
  [ "$got" = "$status" ] || fail "$name: exit status $got, not $status; it wrote:"$'\n'"$output"
  grep -Eq -- "$message" <<<"$output" ||
    fail "$name: no line matching '$message' in:"$'\n'"$output"
  got="$(grep -E '^purge' "$work/apt-get.log" 2>/dev/null || true)"
  if [ "$purged" = none ]; then
    [ -z "$got" ] || fail "$name: apt-get was asked to $got"
    [ "$(cat "$admindir/status")" = "$before" ] || fail "$name: the package database changed"
    [ "$status" = 0 ] || grep -q "$native" "$admindir/status" ||
      fail "$name: the packages are gone"
  else
    [ "$got" = "purge -y -qq $purged" ] ||
      fail "$name: apt-get was asked"$'\n'"${got:-(no purge)}"$'\n'"instead of purge -y -qq $purged"
    ! dpkg-query -W -f='${db:Status-Status}\n' liborvixbase1 liborvixbase-dev 2>/dev/null |
      grep -qx installed || fail "$name: OrvixBase's packages are still installed"
  fi
  rm -f "$work/dependents"
}

by_hand="installed by hand or by apt, not by this script"
how="^  apt-get purge liborvixbase1 liborvixbase-dev$"
again="installed again after an earlier run of this script recorded"
left="^Purging liborvixbase1 liborvixbase-dev left by an earlier run$"
both="liborvixbase-dev:$native liborvixbase1:$native"

database "$lib" "$dev"
rm -f "$work/record"
check "the user's packages, a whole run" "" 1 "$by_hand" none
check "the user's packages, how to go on" "" 1 "$how" none
check "the user's packages, --clean" --clean 1 "$by_hand" none
database "$lib"
check "one package of the user's" "" 1 "^  liborvixbase1:$native 1.2.1-1$" none

recorded "$lib" "$dev"
listed=1700000500 database "$lib" "$dev"
check "the same version installed again after a run" "" 1 "$again" none
recorded "liborvixbase1:$native@1.2.0-1" "liborvixbase-dev:$native@1.2.0-1"
database "$lib" "$dev"
check "another version than the run installed" --clean 1 "$again" none
recorded "$lib" "$dev"
echo orvix-viewer >"$work/dependents"
check "a run's packages that another package now depends on" --clean 1 \
  "which the purge would remove too: orvix-viewer" none

check "a run's packages, --clean" --clean 0 "$left" "$both"
[ ! -e "$work/record" ] || fail "--clean left the record"
recorded "$lib"
database "$lib" "liborvixbase-dev:$native@1.2.1-1=deinstall_ok_config-files"
check "a run's library, its -dev package removed since" --clean 0 "$left" "liborvixbase1:$native"
check "nothing installed" --clean 0 "^Nothing of an earlier run" none
recorded "$lib" "$dev"
database "$lib" "$dev"
if [ -z "$(find /usr -iname '*orvix*' -print -quit)" ]; then
  check "a run's packages, a whole run" "" 3 "$left" "$both"
else
  echo "skipped the whole run that cleans up: this machine has OrvixBase's files under /usr"
fi

[ "$failures" -eq 0 ] || exit 1
echo "package installed: all cases passed"
