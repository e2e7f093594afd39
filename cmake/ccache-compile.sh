#!/usr/bin/env bash
# The compiler launcher of cmake/ccache.cmake:
#   ccache-compile.sh CHECKOUT BUILD_DIR CCACHE COMPILER ARGUMENTS...
# ccache keys a compile by its command line, so that line must not say where the checkout
# or the build folder lie: every path under the build folder is given relative to the
# compile's folder, and every other path under the checkout through the build folder's link
# ".velmora-source" to it. The compile's folder in the debug information becomes relative
# to the build folder (a debugger started there finds the sources).
checkout=$1 build=$2 ccache=$3
shift 3
export CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=20G CCACHE_SLOPPINESS=pch_defines,time_macros
case "$PWD/" in
  "$build"/*) ;;
  *) exec "$ccache" "$@" ;;
esac
inner=${PWD#"$build"}
up=.
if [ -n "$inner" ]; then
  up=${inner//[!\/]/}
  up=${up//\//../}
  up=${up%/}
fi
args=()
for arg in "$@"; do
  arg=${arg//"$build/"/"$up/"}
  [ "${arg%"$build"}" = "$arg" ] || arg="${arg%"$build"}$up"
  arg=${arg//"$checkout/"/"$up/.velmora-source/"}
  [ "${arg%"$checkout"}" = "$arg" ] || arg="${arg%"$checkout"}$up/.velmora-source"
  args+=("$arg")
done
exec "$ccache" "${args[@]}" "-fdebug-prefix-map=$build=."
