# Shared by the scripts in this directory; sourced, not run.

# The project's root, whatever the current directory.
ORVIX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Installs the Debian packages among "$@" that are not installed yet. Needs root (or sudo) only
# when something is missing.
orvix_ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

# What building the library and its tests needs on Debian 12 (meson and ninja-build for the
# Meson consumer).
ORVIX_BUILD_PACKAGES=(cmake g++ make pkg-config libspdlog-dev libfmt-dev libgtest-dev
  meson ninja-build)

# Parallel jobs: ORVIX_JOBS when set, else one per core.
orvix_jobs() { echo "${ORVIX_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }
