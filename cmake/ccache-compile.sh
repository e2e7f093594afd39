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
# Only the paths the compiler reads and writes are given another way; a macro's value (-D)
# is the program's own text and stays as it is.
relative() {  # sets `path` to $1 given that way
  path=$1
  path=${path//"$build/"/"$up/"}
  [ "${path%"$build"}" = "$path" ] || path="${path%"$build"}$up"
  path=${path//"$checkout/"/"$up/.velmora-source/"}
  [ "${path%"$checkout"}" = "$path" ] || path="${path%"$checkout"}$up/.velmora-source"
}
args=()
path_follows=0
for arg in "$@"; do
  if [ "$path_follows" = 1 ]; then
    relative "$arg"
    arg=$path
    path_follows=0
  else
    case "$arg" in
      -I|-isystem|-iquote|-idirafter|-include|-imacros|-o|-MF|-c) path_follows=1 ;;
      -I*) relative "${arg#-I}"; arg=-I$path ;;
      -isystem*) relative "${arg#-isystem}"; arg=-isystem$path ;;
      -iquote*) relative "${arg#-iquote}"; arg=-iquote$path ;;
      /*) relative "$arg"; arg=$path ;;
    esac
  fi
  args+=("$arg")
done
exec "$ccache" "${args[@]}" "-fdebug-prefix-map=$build=."
