#!/bin/sh
# Runs one Windows program under wine for ctest. Wine hands its own standard error on to
# every program started inside, whatever handles that program was given; a test's child
# that outlives the test would keep ctest's pipe open and ctest would wait for it. So
# the output goes through files, passed on once the program itself has ended.
#   run-under-wine.sh [--dll-dir DIR] PROGRAM [ARGUMENTS...]
# --dll-dir: a build-machine folder of DLLs the program loads (Qt and the compiler's).
if [ "${1:-}" = --dll-dir ]; then
  WINEPATH="Z:$(printf '%s' "$2" | tr / '\\')${WINEPATH:+;$WINEPATH}"
  export WINEPATH
  shift 2
fi
wine=${VELMORA_WINE:-}
if [ -z "$wine" ]; then
  wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/velmora-wine-run.XXXXXX") || exit 1
"$wine" "$@" >"$dir/out" 2>"$dir/err" </dev/null
status=$?
cat "$dir/out"
cat "$dir/err" >&2
rm -rf "$dir"
exit $status
