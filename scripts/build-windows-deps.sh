#!/usr/bin/env bash
# Cross-builds the libraries of the Windows programs with mingw-w64 from Debian's source
# packages: qtbase 5.15 (Core, Gui, Widgets, Network, Test; the qwindows and qoffscreen
# plugins), libcurl over Schannel and Crypto++.
#
# The result lands in a cache folder outside the checkout, one subfolder per recipe (the
# source versions, the build options and the compiler), so a second run only looks. The
# folder is printed on standard output; everything else goes to standard error. It is
# built under another name and renamed when whole (the libraries do not mind the move);
# a build that stopped halfway goes on from the last finished step.
#
#   VELMORA_WIN_DEPS_CACHE  cache folder (default /var/cache/velmora/win-deps, or
#                           ~/.cache/velmora/win-deps when that cannot be written)
#   VELMORA_WIN_DEPS_JOBS   parallel compile jobs (default: every core; run at nice 19)
#   --check                 print the folder if it is built, fail otherwise; never builds
set -euo pipefail

triplet=x86_64-w64-mingw32

qt_source=qtbase-opensource-src
qt_version=5.15.8+dfsg-11+deb12u3
curl_source=curl
curl_version=7.88.1-10+deb12u15
cryptopp_source=libcrypto++
cryptopp_version=8.7.0+git220824-1

qt_flags=(
  -opensource -confirm-license -release -shared
  -xplatform win32-g++ -device-option CROSS_COMPILE=${triplet}-
  -no-opengl -schannel -no-openssl -no-dbus -no-icu
  # The dfsg tarball lacks the wintab header and the bundled SQLite.
  -no-feature-tabletevent -no-sql-sqlite
  -nomake examples -nomake tests
)
curl_flags=(
  --host=$triplet --disable-shared --enable-static
  --with-schannel --without-openssl
  # Without this it pulls in winpthread.
  --disable-pthreads
  --disable-ldap --disable-manual --without-zlib --without-brotli --without-zstd
  --without-libpsl --without-libidn2 --without-nghttp2 --without-libssh2 --without-librtmp
)
cryptopp_flags="-DNDEBUG -O2 -D_WIN32_WINNT=0x0601"

source "$(dirname "$0")/windows-cross-cache.sh"

# Anything that changes the result changes the folder's name.
recipe="recipe 1
$qt_source $qt_version: ${qt_flags[*]}
$curl_source $curl_version: ${curl_flags[*]}
$cryptopp_source $cryptopp_version: $cryptopp_flags
$compiler"
key=$(printf '%s\n' "$recipe" | sha256sum | cut -c1-16)

cache=$(cache_folder win-deps "${VELMORA_WIN_DEPS_CACHE:-}")
dest=$cache/$key
# Crypto++'s headers are also reached as <cryptopp/...>, through a link the build makes.
relink_cryptopp_headers() {
  [ -L cryptopp/include/cryptopp ] && return 0
  rm -f cryptopp/include/cryptopp
  ln -s crypto++ cryptopp/include/cryptopp
}
adopt_shared_build win-deps "$key" "$dest" relink_cryptopp_headers
finished_or_locked "$dest" "$dest" "${1:-}"

jobs=${VELMORA_WIN_DEPS_JOBS:-$(nproc)}
scratch=$cache/scratch-$key
stage=$scratch/stage
mkdir -p "$stage"
started=$SECONDS

# Runs one step unless an earlier run finished it.
step() {
  [ -f "$scratch/$1.done" ] && return 0
  "$@"
  touch "$scratch/$1.done"
}

# --- Sources -----------------------------------------------------------------------
fetch_sources() {
  fetch_debian_sources "$scratch" "$scratch/src" "$qt_source=$qt_version" \
    "$curl_source=$curl_version" "$cryptopp_source=$cryptopp_version"
}

source_dir() {
  local upstream=${2%-*}
  upstream=${upstream#*:}
  local dir=$scratch/src/$1-$upstream
  [ -d "$dir" ] || die "unpacked source $dir not found"
  echo "$dir"
}

# Tools named by the target triplet resolve to the posix thread model, whatever the
# system's alternatives say, so every library shares the programs' runtime.
make_tool_links() {
  mkdir -p "$scratch/bin"
  local tool
  for tool in gcc g++ c++; do
    ln -sf "$(command -v ${triplet}-${tool}-posix)" "$scratch/bin/${triplet}-${tool}"
  done
  export PATH=$scratch/bin:$PATH
}

build_cryptopp() {
  log "Crypto++ $cryptopp_version"
  local src
  src=$(source_dir "$cryptopp_source" "$cryptopp_version")
  nice -n 19 make -C "$src" -j"$jobs" static \
    CXX=${triplet}-g++ AR=${triplet}-ar RANLIB=${triplet}-ranlib \
    CXXFLAGS="$cryptopp_flags" >&2
  local prefix=$stage/cryptopp
  rm -rf "$prefix"
  mkdir -p "$prefix/include/crypto++" "$prefix/lib/pkgconfig"
  cp "$src"/*.h "$prefix/include/crypto++/"
  ln -s crypto++ "$prefix/include/cryptopp"
  # Debian's patch names it libcrypto++.a; upstream calls it libcryptopp.a.
  local lib
  for lib in "$src"/libcrypto++.a "$src"/libcryptopp.a missing; do
    [ -f "$lib" ] && break
  done
  [ "$lib" != missing ] || die "Crypto++ built no static library"
  cp "$lib" "$prefix/lib/libcrypto++.a"
  cat >"$prefix/lib/pkgconfig/libcrypto++.pc" <<EOF
prefix=\${pcfiledir}/../..
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libcrypto++
Description: Crypto++ for $triplet
Version: ${cryptopp_version%%+*}
Libs: -L\${libdir} -lcrypto++ -lws2_32
Cflags: -I\${includedir}
EOF
}

build_curl() {
  log "libcurl $curl_version"
  local src
  src=$(source_dir "$curl_source" "$curl_version")
  # Debian's TLS-flavour patches only rename the library; this build wants its own name.
  local patch
  for patch in $(tac "$src/debian/patches/series" | grep -E 'gnutls|nss' || true); do
    patch -d "$src" -R -p1 <"$src/debian/patches/$patch" >&2
  done
  rm -rf "$scratch/curl-build"
  mkdir -p "$scratch/curl-build"
  (cd "$scratch/curl-build" &&
    nice -n 19 "$src/configure" --prefix="$stage/curl" "${curl_flags[@]}" >&2 &&
    nice -n 19 make -j"$jobs" -C lib >&2 &&
    make -C lib install >&2 && make -C include install >&2 &&
    make install-pkgconfigDATA >&2)
  relocatable_pkgconfig "$stage/curl"
}

# pkg-config files that name their folder relative to themselves survive the rename.
relocatable_pkgconfig() {
  sed -i "s|$1|\${pcfiledir}/../..|g" "$1"/lib/pkgconfig/*.pc
}

build_qt() {
  log "qtbase $qt_version"
  local src
  src=$(source_dir "$qt_source" "$qt_version")
  # The Schannel libraries are named with capitals, which a case-sensitive file system
  # does not find.
  sed -i 's/-lSecur32/-lsecur32/g; s/-lCrypt32/-lcrypt32/g' "$src/src/network/ssl/ssl.pri"
  # Its own make resumes a stopped build; configure runs once.
  mkdir -p "$scratch/qt-build"
  (cd "$scratch/qt-build" &&
    if [ ! -f "$scratch/qt-configure.done" ]; then
      # configure builds qmake one file at a time unless told otherwise.
      MAKEFLAGS=-j$jobs nice -n 19 "$src/configure" -prefix "$stage/qt" "${qt_flags[@]}" >&2 &&
        touch "$scratch/qt-configure.done"
    fi &&
    nice -n 19 make -j"$jobs" >&2 &&
    make install >&2)
  # The compiler's runtime DLLs beside Qt's, so one folder on the search path serves all.
  local dll path
  for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    path=$(${triplet}-g++ -print-file-name=$dll)
    [ -f "$path" ] || path=/usr/$triplet/lib/$dll
    [ -f "$path" ] || die "$dll not found"
    cp "$path" "$stage/qt/bin/"
  done
}

make_tool_links
step fetch_sources
step build_cryptopp
step build_curl
step build_qt

printf '%s\n' "$recipe" >"$stage/recipe.txt"
touch "$stage/complete"
rm -rf "$dest"
mv "$stage" "$dest"
rm -rf "$scratch"
log "built in $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s: $dest ($(du -sh "$dest" | cut -f1))"
echo "$dest"
