#!/usr/bin/env bash
# Unpacks the Windows release zip into a fresh folder and starts Velmora.exe, then
# GalewickV2.exe, from there under wine on a virtual screen of its own. Each must show its
# window (a DLL or plugin missing from the zip shows here), which is saved as a PNG; then
# it is closed the way a user closes it and must end. Fails with the program's output
# otherwise.
#   check-windows-release.sh ZIP [SCREENSHOT_DIR]   (default: screenshots/ beside the zip)
set -euo pipefail

if [ "${1:-}" != --on-screen ]; then
  zip_file=$(realpath "${1:?usage: check-windows-release.sh ZIP [SCREENSHOT_DIR]}")
  shots=${2:-$(dirname "$zip_file")/screenshots}
  mkdir -p "$shots"
  shots=$(realpath "$shots")
  command -v xvfb-run >/dev/null || { echo "xvfb-run not found; run scripts/install-deps.sh" >&2; exit 1; }
  # 24-bit colour like a desktop; the screen is ours alone, whatever DISPLAY says.
  exec xvfb-run -a -s "-nolisten tcp -screen 0 1280x800x24" bash "$0" --on-screen "$zip_file" "$shots"
fi
zip_file=$2
shots=$3

wine=$(command -v wine64 || true)
for candidate in /usr/lib/wine/wine64 /usr/lib64/wine/wine64; do
  [ -n "$wine" ] && break
  [ -x "$candidate" ] && wine=$candidate
done
[ -n "$wine" ] || { echo "wine64 not found; run scripts/install-deps.sh" >&2; exit 1; }
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
for tool in import identify xwininfo unzip 7z; do
  command -v $tool >/dev/null || { echo "$tool not found; run scripts/install-deps.sh" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-release.XXXXXX")
# Only the loader's errors: a DLL that cannot be found is named.
export WINEPREFIX=$work/prefix WINEDEBUG=-all,err+module
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
# Nothing from the build machine: only what the zip holds may be loaded.
unset WINEPATH
# wine hands QT_* variables to a Windows program only under the name WINEQT_*. The real
# platform plugin, and Qt's messages (a plugin it cannot load) on standard error.
export WINEQT_QPA_PLATFORM=windows WINEQT_FORCE_STDERR_LOGGING=1
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

unzip -q "$zip_file" -d "$work/unpacked"
release=$(find "$work/unpacked" -mindepth 1 -maxdepth 1 -type d)
[ "$(printf '%s\n' "$release" | wc -l)" = 1 ] && [ -n "$release" ] ||
  { echo "the zip must hold one top folder" >&2; exit 1; }

mkdir -p "$WINEPREFIX"
"$wineserver" -p
timeout 120 "$wine" wineboot --init >/dev/null 2>&1 || true
# Windows' dialog font is Tahoma. Wine's own copy is not listed to programs, so Qt would
# draw with the first font it finds; in the fonts folder it is listed like Windows' own.
wine_fonts=$(dirname "$wine")/../../share/wine/fonts
if [ -f "$wine_fonts/tahoma.ttf" ]; then
  cp "$wine_fonts"/tahoma*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
else
  echo "wine's Tahoma not found (package fonts-wine): the screenshots use another font" >&2
fi

fail() {
  echo "FAILED: $*" >&2
  [ -s "$work/err" ] && { echo "--- its output:" >&2; tail -n 40 "$work/err" >&2; }
  exit 1
}

# The X window wine made for the program's top-level window with that title:
# "ID WIDTHxHEIGHT", or nothing.
find_window() {
  timeout 10 xwininfo -root -tree 2>/dev/null |
    sed -n "s/^ *\(0x[0-9a-f]*\) \"$2\": (\"$1\" \"[^\"]*\") *\([0-9]*x[0-9]*\)+.*/\1 \2/p" | head -n 1
}

# The titles of the program's top-level windows, for a failure message.
program_windows() {
  timeout 10 xwininfo -root -tree 2>/dev/null |
    sed -n "s/^ *0x[0-9a-f]* \(\"[^\"]*\"\): (\"$1\" .*/\1/p" | grep -v '"Default IME"' | tr '\n' ' '
}

# check PROGRAM TITLE SCREENSHOT [EXIT_CODE]
check() {
  local program=$1 title=$2 png=$3 expected_status=${4:-} image=${1,,}
  local started=$SECONDS window= colours=0 status=0 pid
  (cd "$release" && exec timeout 90 "$wine" "$program" >"$work/out" 2>"$work/err" </dev/null) &
  pid=$!
  while [ -z "$window" ]; do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" || status=$?; fail "$program ended (exit code $status) before its window \"$title\" showed"; }
    [ $((SECONDS - started)) -lt 60 ] ||
      fail "no window \"$title\" of $program within 60 s; its windows: $(program_windows "$image")"
    sleep 0.5
    window=$(find_window "$image" "$title")
  done
  # The first frame may still be painting: take it until it holds more than a few colours.
  while :; do
    timeout 10 import -window "${window% *}" "$png" 2>/dev/null || true
    colours=$(identify -format '%k' "$png" 2>/dev/null || echo 0)
    [ "$colours" -ge 16 ] && break
    [ $((SECONDS - started)) -lt 75 ] || fail "the window \"$title\" of $program stays blank ($colours colours)"
    sleep 0.5
  done
  # Closed as a user closes it: WM_CLOSE to its windows, then the program ends by itself.
  timeout 30 "$wine" taskkill /IM "$program" >/dev/null 2>&1 || true
  local closing=$SECONDS
  while kill -0 "$pid" 2>/dev/null; do
    [ $((SECONDS - closing)) -lt 20 ] || fail "$program did not end within 20 s of closing its window"
    sleep 0.2
  done
  wait "$pid" || status=$?
  [ "$status" != 124 ] || fail "$program was stopped by its time limit"
  [ -z "$expected_status" ] || [ "$status" = "$expected_status" ] ||
    fail "$program ended with exit code $status after its last window closed, not $expected_status"
  printf '%-15s window "%s" %s, %s colours -> %s; closed, exit code %s, %s s\n' \
    "$program" "$title" "${window#* }" "$colours" "$png" "$status" $((SECONDS - started))
}

check Velmora.exe Login "$shots/velmora-login.png" 1
# Its first start records the program for the updater.
grep -q '^Executable=Velmora.exe' "$release/settings/settings.ini" 2>/dev/null ||
  fail "Velmora.exe did not create settings/settings.ini"
check GalewickV2.exe Galewick "$shots/galewick.png"

# The archiver shipped for the updater extracts the way the updater calls it.
if [ -f "$release/7z.exe" ]; then
  mkdir -p "$work/archive/sub" "$work/extract"
  echo "payload" >"$work/archive/sub/file.txt"
  (cd "$work/archive" && 7z a -bd -tzip "$work/extract/update.zip" sub >/dev/null)
  (cd "$work/extract" && timeout 60 "$wine" "$release/7z.exe" x update.zip -y >"$work/out" 2>"$work/err" </dev/null) ||
    fail "7z.exe of the release did not extract an archive"
  cmp -s "$work/archive/sub/file.txt" "$work/extract/sub/file.txt" ||
    fail "7z.exe of the release extracted something else"
  echo "7z.exe         extracts an archive"
else
  echo "7z.exe         not in the release"
fi
