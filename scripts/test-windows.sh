#!/usr/bin/env bash
# Builds the Windows programs with mingw-w64 and runs their tests under wine, in a wine
# prefix of their own that is removed afterwards. WITH_WINDOWS=0 skips it.
#
# Qt, libcurl and Crypto++ for Windows come from scripts/build-windows-deps.sh (cached
# outside the checkout; the first build takes about half an hour). VELMORA_WIN_DEPS names
# a finished build to use instead. The service tests drive the Linux stand-in service
# program of the host build (HOST_BUILD_DIR, default build), built here when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${WITH_WINDOWS:-1}" = 0 ]; then
  echo "Windows build skipped (WITH_WINDOWS=0)."
  exit 0
fi

build=${WIN32_BUILD_DIR:-build-win32}
cores=$(nproc)
# JOBS limits the build's and the tests' parallelism on a shared machine.
jobs=${JOBS:-$cores}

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

# What wine itself does differently from Windows, and so cannot be tested here:
# - its cmd.exe runs the command after && even when the one before it failed;
# - its Schannel accepts any server certificate when no CA file is given;
# - a child created with BELOW_NORMAL_PRIORITY_CLASS still has the normal class.
wine_cannot_show='^(AdbDeviceTest\.ProxySetUpIsOneChainStoppingAtTheFirstFailure|CommandWords\.AChainRunsInOrderAndStopsAtTheFirstFailure|HttpClientTest\.TheSystemStoreDoesNotTrustTheTestService|ThreadPriority\.ALoweredThreadAndItsChildrenRunBehindTheMainThread|EndToEndTest\.WorkerThreadsAndTheirAdbRunsStandBehindTheThreadThatMadeThem)$'

# A subshell: its change of folder and its wine prefix end with it, also when it runs in
# this shell (a display given).
run_tests() (
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/velmora-wine.XXXXXX")
  export WINEPREFIX VELMORA_WINE=$wine
  export WINEDEBUG=-all
  # No Mono, Gecko or menu entries: the tests need none of them, and they slow the start.
  export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
  trap '"$wineserver" -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
  # One wine server and its system processes for the whole run, started here with their
  # output elsewhere: started by a test, they would keep its output pipe open and ctest
  # would wait for them. Setting up the prefix takes several seconds that no test's time
  # limit should pay for.
  "$wineserver" -p
  "$wine" wineboot --init >/dev/null 2>&1 || true
  # Qt's offscreen platform reads fonts from a folder it is given. Wine keeps the host's
  # QT_* variables from Windows programs, so the prefix's user environment names it.
  if [ -d /usr/share/wine/fonts ]; then
    "$wine" reg add 'HKCU\Environment' /v QT_QPA_FONTDIR /d 'Z:/usr/share/wine/fonts' /f \
      >/dev/null 2>&1 || true
  fi
  cd "$build"
  # Process starts under wine go through one server and take a tenth of a second or more;
  # half the processors keep the tests' short budgets clear of that queue.
  local wine_jobs=$(( jobs > 3 ? jobs / 2 : 2 ))
  # A test whose failure came with wine's own failed process start (CreateProcess error
  # 1359) runs once more: cmake/run-under-wine.sh tells it from any other failure.
  ctest --output-on-failure -j"$wine_jobs" --timeout 600 -E "$wine_cannot_show"
)

if [ "${1:-}" = --run-tests ]; then
  run_tests
  exit
fi

# build_once WHAT SCRIPT: runs a cached build script, its log kept aside; prints what the
# script printed (the cache folder or file), or the log's end and fails.
build_once() {
  local what=$1 script=$2 log started=$SECONDS output
  log=$(mktemp "${TMPDIR:-/tmp}/velmora-win-build.XXXXXX.log")
  if ! output=$(bash "$script" 2>"$log"); then
    tail -n 60 "$log" >&2
    echo "$what did not build; the whole log is $log" >&2
    return 1
  fi
  rm -f "$log"
  echo "$what built in $(( (SECONDS - started) / 60 )) min" >&2
  printf '%s\n' "$output"
}

# Without the libraries only the layers below the service client are built. Building them
# on fewer than 4 cores would take well over an hour, so that waits for a bigger machine.
deps=${VELMORA_WIN_DEPS:-}
if [ -z "$deps" ]; then
  if deps=$(bash scripts/build-windows-deps.sh --check); then
    echo "Windows libraries (cached): $deps"
  elif [ "$cores" -ge 4 ]; then
    echo "Building the Windows libraries once (Qt, libcurl, Crypto++; about half an hour)..."
    deps=$(build_once "Windows libraries" scripts/build-windows-deps.sh) || exit 1
  else
    deps=
    echo "Only $cores cores and no cached build of the Windows libraries (Qt, libcurl," \
      "Crypto++): testing only the layers below the service client." \
      "Run scripts/build-windows-deps.sh once to test them all."
  fi
fi

# 7-Zip for Windows, which the updater's install step starts: built once beside the
# libraries (scripts/build-windows-7z.sh, a few minutes). Without it the updater's tests
# under wine are only its rules.
seven_zip=
if [ -n "$deps" ]; then
  if seven_zip=$(bash scripts/build-windows-7z.sh --check); then
    echo "7-Zip for Windows (cached): $seven_zip"
  else
    echo "Building 7-Zip for Windows once..."
    if ! seven_zip=$(VELMORA_WIN_7Z_JOBS=$jobs build_once "7-Zip for Windows" scripts/build-windows-7z.sh); then
      echo "The updater's tests under wine are limited to its rules." >&2
      seven_zip=
    fi
  fi
fi

host_webservice=
if [ -n "$deps" ]; then
  host_build=${HOST_BUILD_DIR:-build}
  [ -f "$host_build/CMakeCache.txt" ] || cmake -S . -B "$host_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$host_build" -j"$jobs" --target velmora_webservice_program
  host_webservice=$(cd "$host_build" && pwd)/tests/webservice/velmora_webservice
fi

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_WIN_DEPS="$deps" \
  -DVELMORA_HOST_WEBSERVICE="$host_webservice" -DVELMORA_WIN_7Z="$seven_zip"
cmake --build "$build" -j"$jobs"

# Window tests need a display: a virtual one of our own unless one is given.
if [ -n "${DISPLAY:-}" ] || ! command -v xvfb-run >/dev/null; then
  run_tests
else
  xvfb-run -a -s "-nolisten tcp -screen 0 1280x800x24" bash "$0" --run-tests
fi

# The release zip, and both programs started from it with a screenshot of each.
if [ -n "$deps" ]; then
  echo "Packing the Windows release..."
  release_zip=$(VELMORA_WIN_7Z="$seven_zip" bash scripts/package-windows.sh "$build")
  echo "Starting the programs of $release_zip under wine..."
  bash scripts/check-windows-release.sh "$release_zip" "$build/screenshots"
fi
