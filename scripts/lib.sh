# Shared by the scripts in this directory; sourced, not run.

# The project's root, whatever the current directory.
ORVIX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Runs "$@" as root, through sudo when the script is not root already.
orvix_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# apt-get waits for a dpkg lock that another apt-get holds (up to 10 minutes) instead of failing.
orvix_apt_get() {
  orvix_as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"
}

# Prints those of the Debian packages "$@" that are not installed, one a line, as they were given.
# A name is for the architecture it names ("libspdlog-dev:i386") or, without one, for the native
# architecture; a package of architecture "all" serves every architecture. Asked for a bare name,
# dpkg answers for any architecture that has it, so libspdlog-dev:i386 alone would pass for the
# native libspdlog-dev, and the native build would find no spdlog.
orvix_missing_packages() {
  local native pkg name arch status
  native="$(dpkg --print-architecture)"
  for pkg in "$@"; do
    name="${pkg%%:*}"
    arch="${pkg#"$name"}"
    arch="${arch#:}"
    status="$(dpkg-query -W -f='${db:Status-Status}\n' "$name:${arch:-$native}" "$name:all" \
      2>/dev/null || true)"
    grep -qx installed <<<"$status" || echo "$pkg"
  done
}

# Installs the Debian packages among "$@" that are not installed yet (names as for
# orvix_missing_packages). Needs root (or sudo) only when something is missing.
orvix_ensure_packages() {
  local missing
  mapfile -t missing < <(orvix_missing_packages "$@")
  [ "${#missing[@]}" -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  orvix_apt_get update -qq
  orvix_apt_get install -y -qq "${missing[@]}" >/dev/null
}

# Lets dpkg and apt install packages of the architecture $1 beside the native ones (multiarch).
# Their package lists arrive with the apt-get update that orvix_ensure_packages runs before it
# installs any.
orvix_ensure_architecture() {
  if [ "$1" != "$(dpkg --print-architecture)" ] &&
    ! dpkg --print-foreign-architectures | grep -qx "$1"; then
    echo "Adding the architecture $1"
    orvix_as_root dpkg --add-architecture "$1"
  fi
}

# What building the library and its tests needs on Debian 12, for the native architecture
# (meson and ninja-build for the Meson consumer, locales for the locale definitions from which
# the formatting test makes a locale with a decimal comma).
ORVIX_BUILD_PACKAGES=(cmake g++ make pkg-config libspdlog-dev libfmt-dev libgtest-dev
  meson ninja-build locales)

# Parallel jobs: ORVIX_JOBS when set, else one per CPU this process may run on (nproc counts the
# affinity mask that taskset, a cgroup's cpuset or a container sets).
orvix_jobs() { echo "${ORVIX_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }

# The tests allowed to skip on CI's machine, each with its reason; any other skip fails CI.
ORVIX_ALLOWED_SKIPS="$ORVIX_ROOT/tests/allowed-skips.txt"

# Prints every test that the last ctest run in build directory $1 skipped, one a line, with the
# reason its output gave ("name: reason"). GoogleTest prints the reason between the "Skipped"
# line and "[  SKIPPED ]"; CTest's log then says that the skip expression matched.
orvix_skipped_tests() {
  awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $3; reason = ""; inreason = 0; next }
    /: Skipped$/ { inreason = 1; next }
    /^\[  SKIPPED \]/ { inreason = 0; next }
    inreason && NF { reason = reason (reason == "" ? "" : " ") $0; next }
    /^Skip regular expression found in output|^Test Skipped/ {
      print name ": " (reason == "" ? "(no reason given)" : reason)
    }
  ' "$1/Testing/Temporary/LastTest.log" 2>/dev/null
}

# Lists the tests that the last ctest run in build directory $1 skipped, with their reasons. With
# ORVIX_FAIL_ON_SKIP=1 (CI) it fails on a skip that tests/allowed-skips.txt does not allow (by the
# test's name and a text of its reason): a check that did not run says nothing, and on CI's
# machine every check should run.
orvix_report_skips() {
  local skipped unexpected="" line name
  skipped="$(orvix_skipped_tests "$1")"
  [ -n "$skipped" ] || return 0
  echo "Skipped tests, with their reasons:"
  sed 's/^/  /' <<<"$skipped"
  [ "${ORVIX_FAIL_ON_SKIP:-0}" = 1 ] || return 0
  local reason allowed_name allowed_text allowed
  while IFS= read -r line; do
    name="${line%%: *}"
    reason="${line#*: }"
    allowed=0
    while read -r allowed_name allowed_text; do
      case "$allowed_name" in "" | "#"*) continue ;; esac
      if [ "$allowed_name" = "$name" ] && [[ "$reason" == *"$allowed_text"* ]]; then
        allowed=1
      fi
    done <"$ORVIX_ALLOWED_SKIPS"
    [ "$allowed" = 1 ] || unexpected+="  $line"$'\n'
  done <<<"$skipped"
  [ -n "$unexpected" ] || return 0
  printf 'These tests skipped where they should run (%s lists those that may):\n%s' \
    "${ORVIX_ALLOWED_SKIPS#"$ORVIX_ROOT/"}" "$unexpected" >&2
  return 1
}

# Runs the suite of build directory $1 with CTest ($2... are further ctest arguments), then
# reports its skips.
orvix_ctest() {
  local build="$1" status=0
  shift
  ctest --test-dir "$build" --output-on-failure "$@" || status=$?
  orvix_report_skips "$build" || [ "$status" -ne 0 ] || status=1
  return "$status"
}

# Downloads the file $3 of Debian's pool directory $2 (as "f/fmtlib") into the directory $1, unless
# a copy with the SHA-256 $4 is there already, and checks it against that hash. The pool has no
# directory listing: the exact name comes from the Sources index of the suite that has it.
orvix_fetch_pinned() {
  local dir="$1" pool="$2" file="$3" sha256="$4"
  mkdir -p "$dir"
  if ! echo "$sha256  $dir/$file" | sha256sum --check --status 2>/dev/null; then
    curl --fail --silent --show-error --location --output "$dir/$file" \
      "http://deb.debian.org/debian/pool/main/$pool/$file"
  fi
  echo "$sha256  $dir/$file" | sha256sum --check --quiet
}

# Unpacks spdlog 1.15.3 from Debian's source package (each file pinned) into $1/spdlog-1.15.3,
# with Debian's patches applied: among them fmt.h's fallback to <fmt/core.h> for fmt 10, which
# has no <fmt/base.h>. The "+ds" tarball has no bundled fmt: spdlog builds on the external one.
orvix_unpack_spdlog_115() {
  local dir="$1" patch
  orvix_fetch_pinned "$dir" s/spdlog spdlog_1.15.3+ds.orig.tar.xz \
    f41541b61f6b3a78afeb2b355596a75fdb267e8caa2dba3906459fbde5e081dc
  orvix_fetch_pinned "$dir" s/spdlog spdlog_1.15.3+ds-1.debian.tar.xz \
    fa4001d501cc8c63142b9cf941392c72db5ad3363938fa99f52e1434cf1c6b72
  rm -rf "$dir/spdlog-1.15.3"
  tar -xf "$dir/spdlog_1.15.3+ds.orig.tar.xz" -C "$dir"
  tar -xf "$dir/spdlog_1.15.3+ds-1.debian.tar.xz" -C "$dir/spdlog-1.15.3"
  while read -r patch; do
    [ -n "$patch" ] && patch --quiet -p1 -d "$dir/spdlog-1.15.3" \
      <"$dir/spdlog-1.15.3/debian/patches/$patch"
  done <"$dir/spdlog-1.15.3/debian/patches/series"
}
