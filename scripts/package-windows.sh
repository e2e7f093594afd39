#!/usr/bin/env bash
# Packs the Windows build into one zip that runs on a bare Windows: Velmora.exe and
# GalewickV2.exe, the DLLs they import (read from the files, recursively), the Qt plugins
# they load, qt.conf, the main window's icon Tovarelle.ico, 7z.exe when it was built for
# Windows, and an empty bin/ with a note
# on what the user puts there. Prints the zip's path.
#   package-windows.sh [BUILD_DIR]     (default: $WIN32_BUILD_DIR or build-win32)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-${WIN32_BUILD_DIR:-build-win32}}
triplet=x86_64-w64-mingw32
die() { echo "package-windows: $*" >&2; exit 1; }

[ -f "$build/CMakeCache.txt" ] || die "$build is not a configured Windows build"
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
deps=$(cache_value VELMORA_WIN_DEPS)
[ -n "$deps" ] && [ -f "$deps/complete" ] ||
  die "$build was configured without the Windows libraries (VELMORA_WIN_DEPS)"
programs=("$build/app/Velmora.exe" "$build/updater/GalewickV2.exe")
for program in "${programs[@]}"; do
  [ -f "$program" ] || die "$program not built"
done
version=$(sed -n 's/^project(Velmora VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || die "no version in CMakeLists.txt"

name=Velmora-$version-win64
zip_file=$(cd "$build" && pwd)/$name.zip
stage=$build/release/$name
rm -rf "$stage" "$zip_file"
mkdir -p "$stage"

# Qt looks for its plugins beside the program; its compiled-in prefix points at the build
# machine, which under wine is even reachable through drive Z: and would hide a plugin
# missing from the package.
printf '[Paths]\nPrefix = .\nPlugins = .\n' >"$stage/qt.conf"

# The plugins the programs load: the platform, the native look, and .ico files for the
# main window's icon (PNG is built into Qt).
plugins=(platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qico.dll)
for plugin in "${plugins[@]}"; do
  [ -f "$deps/qt/plugins/$plugin" ] || die "Qt plugin $plugin missing in $deps"
  mkdir -p "$stage/$(dirname "$plugin")"
  cp "$deps/qt/plugins/$plugin" "$stage/$plugin"
done
for program in "${programs[@]}"; do
  cp "$program" "$stage/"
done
# The main window's icon, under the name it looks for in the folder it is started in.
cp app/resources/Velmora.ico "$stage/Tovarelle.ico"

# The archiver the updater starts as "7z", beside it, when it was built for Windows.
seven_zip=${VELMORA_WIN_7Z:-}
if [ -z "$seven_zip" ] && [ -f scripts/build-windows-7z.sh ]; then
  seven_zip=$(bash scripts/build-windows-7z.sh --check 2>/dev/null) || seven_zip=
fi
if [ -d "$seven_zip" ]; then
  # A folder: its console 7-Zip, whichever of its usual names it was built under.
  seven_zip=$(find "$seven_zip" -maxdepth 3 -type f \( -iname 7z.exe -o -iname 7zz.exe -o -iname 7za.exe \) |
    sort | head -n 1)
fi
if [ -n "$seven_zip" ] && [ -f "$seven_zip" ]; then
  # Named as the updater starts it.
  cp "$seven_zip" "$stage/7z.exe"
  # A build that keeps its formats in a library has it beside the program.
  if [ -f "$(dirname "$seven_zip")/7z.dll" ]; then cp "$(dirname "$seven_zip")/7z.dll" "$stage/"; fi
  # Its licence travels with it (the cache keeps it beside bin/).
  for licence in "$(dirname "$seven_zip")/License.txt" "$(dirname "$(dirname "$seven_zip")")/License.txt"; do
    if [ -f "$licence" ]; then cp "$licence" "$stage/7z-License.txt"; break; fi
  done
  echo "7-Zip for Windows: $seven_zip" >&2
else
  echo "package-windows: no 7z.exe built for Windows; the updater will look for 7z on the PATH" >&2
fi

# Where a DLL that is not part of Windows comes from: Qt's build (which holds the
# compiler's runtime DLLs too), then the compiler itself.
runtime_dirs=("$deps/qt/bin")
for dir in "$deps/curl/bin" "$deps/cryptopp/bin"; do
  [ -d "$dir" ] && runtime_dirs+=("$dir")
done
runtime_dirs+=("$(dirname "$(${triplet}-g++-posix -print-file-name=libstdc++-6.dll)")")
# A DLL of Windows itself has an import library in the cross compiler's folder.
system_libs=/usr/$triplet/lib

find_runtime_dll() {
  local dir found
  for dir in "${runtime_dirs[@]}"; do
    found=$(find "$dir" -maxdepth 1 -iname "$1" -print -quit 2>/dev/null)
    [ -n "$found" ] && { echo "$found"; return 0; }
  done
  return 1
}

imports() {
  ${triplet}-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r'
}

# Every DLL imported by a packed file, recursively; names of Windows' own are noted once.
declare -A seen=()
queue=()
while IFS= read -r -d '' file; do queue+=("$file"); done < <(find "$stage" -iname '*.exe' -print0 -o -iname '*.dll' -print0)
system_dlls=()
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  while IFS= read -r dll; do
    key=${dll,,}
    [ -n "${seen[$key]:-}" ] && continue
    seen[$key]=1
    if found=$(find_runtime_dll "$dll"); then
      cp "$found" "$stage/"
      queue+=("$stage/$(basename "$found")")
    elif [ -f "$system_libs/lib${key%.dll}.a" ] || [ -f "$system_libs/${key%.dll}.lib" ]; then
      system_dlls+=("$dll")
    else
      die "$(basename "$file") imports $dll, which is neither built here nor part of Windows"
    fi
  done < <(imports "$file")
done

# Debug information stays in the build folder.
find "$stage" -iname '*.exe' -o -iname '*.dll' | while IFS= read -r file; do
  ${triplet}-strip --strip-debug "$file"
done

mkdir -p "$stage/bin"
cat >"$stage/bin/README.txt" <<'EOF'
Files you put in this folder (they are not part of the package):

  adb.exe, AdbWinApi.dll, AdbWinUsbApi.dll
      Velmora copies them over LDPlayer's own adb when they differ (LDPlayer only).
  data1.data, data2.data, data3.data
      The memory server pushed into each emulator instance: data1.data is the
      device program, data2.data the server, data3.data its extension library.

Velmora also searches this folder for DLLs it loads while running. The settings
folder is created at the first start. Start Velmora.exe from this installation folder:
it reads bin\ and settings\ relative to the folder it is started in.
EOF
sed -i 's/$/\r/' "$stage/bin/README.txt"

(cd "$build/release" && zip -q -r -X -9 "$zip_file" "$name")
echo "Windows DLLs imported: $(printf '%s ' "${system_dlls[@]}" | tr 'A-Z' 'a-z')" >&2
(cd "$stage" && find . -type f | sort | sed 's|^\./|  |') >&2
echo "$zip_file ($(du -k "$zip_file" | cut -f1) KB)" >&2
echo "$zip_file"
