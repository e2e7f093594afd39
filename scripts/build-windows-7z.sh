#!/usr/bin/env bash
# Cross-builds 7-Zip's console program for Windows (7z.exe) with mingw-w64 from Debian's
# source package. The updater starts "7z" to extract an update; its tests under wine use
# this one, and the release package may ship it beside GalewickV2.exe.
#
# Cached like scripts/build-windows-deps.sh, in a folder of its own keyed on the source
# version, the build options and the compiler: a second run only looks. The path of
# 7z.exe is printed on standard output; everything else goes to standard error.
#
#   VELMORA_WIN_7Z_CACHE  cache folder (default /var/cache/velmora/win-7z, or
#                         ~/.cache/velmora/win-7z when that cannot be written)
#   VELMORA_WIN_7Z_JOBS   parallel compile jobs (default: every core; run at nice 19)
#   --check               print the path of 7z.exe if it is built, fail otherwise; never builds
set -euo pipefail

triplet=x86_64-w64-mingw32

source_package=7zip
source_version=22.01+really26.02+dfsg-0+deb12u1

# The bundle with every format in one program (7-Zip calls it 7zz). The dfsg tarball lacks
# the RAR decoders; MSYSTEM makes the makefile use rm and mkdir -p instead of cmd's.
bundle=CPP/7zip/Bundles/Alone2
make_flags=(IS_MINGW=1 MSYSTEM=1 IS_X64=1 DISABLE_RAR=1)

source "$(dirname "$0")/windows-cross-cache.sh"

recipe="recipe 1
$source_package $source_version: $bundle ${make_flags[*]}
$compiler"
key=$(printf '%s\n' "$recipe" | sha256sum | cut -c1-16)

cache=$(cache_folder win-7z "${VELMORA_WIN_7Z_CACHE:-}")
dest=$cache/$key
adopt_shared_build win-7z "$key" "$dest" true
finished_or_locked "$dest" "$dest/bin/7z.exe" "${1:-}"

jobs=${VELMORA_WIN_7Z_JOBS:-$(nproc)}
scratch=$cache/scratch-$key
rm -rf "$scratch"
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT
started=$SECONDS

fetch_debian_sources "$scratch" "$scratch/src" "$source_package=$source_version"
upstream=${source_version%-*}
src=$scratch/src/$source_package-$upstream
[ -d "$src" ] || die "unpacked source $src not found"

log "7-Zip $source_version"
nice -n 19 make -C "$src/$bundle" -f makefile.gcc -j"$jobs" "${make_flags[@]}" \
  CC=${triplet}-gcc-posix CXX=${triplet}-g++-posix RC=${triplet}-windres O=out >&2

stage=$scratch/stage
mkdir -p "$stage/bin"
${triplet}-strip -o "$stage/bin/7z.exe" "$src/$bundle/out/7zz.exe"
# Its licence travels with the program.
cp "$src/DOC/License.txt" "$stage/License.txt"
printf '%s\n' "$recipe" >"$stage/recipe.txt"
touch "$stage/complete"
rm -rf "$dest"
mv "$stage" "$dest"
log "built in $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s:" \
  "$dest/bin/7z.exe ($(du -h "$dest/bin/7z.exe" | cut -f1))"
echo "$dest/bin/7z.exe"
