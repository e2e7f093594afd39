#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ccache
  qtbase5-dev qtbase5-dev-tools
  libcurl4-openssl-dev libssl-dev libcrypto++-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  p7zip-full openssl
  xvfb xauth
  # Metric-compatible stand-ins for Arial, so the windows lay out as on Windows.
  fonts-liberation
  clang libclang-rt-dev
)
if [ "${WITH_WINDOWS:-1}" = 1 ]; then
  packages+=(g++-mingw-w64-x86-64-posix wine64 googletest)
  # Packing the release and the screenshots of its programs; wine's fonts are also those
  # Qt's offscreen platform draws with in the Windows tests.
  packages+=(zip imagemagick x11-utils fonts-wine)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
