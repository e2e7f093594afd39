#!/usr/bin/env bash
# Builds the Windows programs with mingw-w64 and runs their tests under wine, in a wine
# prefix of their own that is removed afterwards. WITH_WINDOWS=0 skips it.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${WITH_WINDOWS:-1}" = 0 ]; then
  echo "Windows build skipped (WITH_WINDOWS=0)."
  exit 0
fi

build=${WIN32_BUILD_DIR:-build-win32}
jobs=$(nproc)

wine=$(command -v wine64 || true)
for candidate in /usr/lib/wine/wine64 /usr/lib64/wine/wine64; do
  [ -n "$wine" ] && break
  [ -x "$candidate" ] && wine=$candidate
done
if [ -z "$wine" ]; then
  echo "wine64 not found; run scripts/install-deps.sh" >&2
  exit 1
fi
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CROSSCOMPILING_EMULATOR=$wine"
cmake --build "$build" -j"$jobs"

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/velmora-wine.XXXXXX")
export WINEPREFIX
export WINEDEBUG=-all
# No Mono, Gecko or menu entries: the tests need none of them, and they slow the start.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# The first start sets the prefix up (several seconds); the tests' own time limits must
# not pay for it.
"$wine" wineboot --init >/dev/null 2>&1 || true
"$wineserver" -w

# What wine itself does differently from Windows, and so cannot be tested here:
# - its cmd.exe runs the command after && even when the one before it failed.
wine_cannot_show='^AdbDeviceTest\.ProxySetUpIsOneChainStoppingAtTheFirstFailure$'

cd "$build"
ctest --output-on-failure -j"$jobs" --timeout 600 -E "$wine_cannot_show"
