#!/bin/sh
# The load row in the installed layout: OrvixBase installed (cmake --install into a scratch
# prefix) and found through the loader's cache, as libspdlog is, by a plugin without a run path.
# The cache is the system's with the scratch library directory added (ldconfig -C), in a mount
# namespace of the row's own where it stands at /etc/ld.so.cache: nothing outside it sees the
# scratch library. Needs root (or CAP_SYS_ADMIN) for the namespace; without it, says so and stops.
# Usage: load_installed.sh <build dir> [processes per cell]
set -eu
build="$1"
processes="${2:-21}"
row="$build/bench/orvix_load_row"
ours="$build/bench/liborvix_load_plugin_ours_installed.so"
spdlog="$build/bench/liborvix_load_plugin_spdlog.so"

if ! unshare --mount true 2>/dev/null; then
  echo "The installed layout's table needs a mount namespace of its own (root): not measured."
  exit 0
fi
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
library="$(find "$scratch/prefix" -name libOrvixBase.so.1 | head -n 1)"
[ -n "$library" ] || { echo "load_installed.sh: cmake --install gave no libOrvixBase.so.1" >&2; exit 1; }
{ cat /etc/ld.so.conf; dirname "$library"; } >"$scratch/ld.so.conf"
ldconfig -X -C "$scratch/ld.so.cache" -f "$scratch/ld.so.conf"

# shellcheck disable=SC2016 # expanded by the inner shell
unshare --mount sh -c '
  set -eu
  mount --bind "$1" /etc/ld.so.cache
  shift
  # The row measures what it should only if the loader took the library from the cache.
  if ! LD_DEBUG=libs "$1" --load-child "$2" 0 idle 2>&1 >/dev/null |
      grep -A1 "find library=libOrvixBase.so.1" | grep -q "search cache="; then
    echo "load_installed.sh: the loader did not find libOrvixBase.so.1 through its cache" >&2
    exit 1
  fi
  exec "$@"' sh "$scratch/ld.so.cache" "$row" "$ours" "$spdlog" "$processes"
