# Sourced by the scripts that cross-build Windows components from Debian's source packages
# into a cache folder outside the checkout, one subfolder per recipe key. The caller sets
# `triplet` first and passes its own command line's first argument on.

log() { echo "$(basename "$0" .sh): $*" >&2; }
die() { log "$*"; exit 1; }

# The compiler's first line, part of every recipe: another compiler builds anew.
compiler=$(${triplet}-g++-posix --version 2>/dev/null | head -n1) \
  || die "${triplet}-g++-posix not found; run scripts/install-deps.sh"

# The cache folder NAME under /var/cache/velmora, or under ~/.cache/velmora when that cannot
# be written; OVERRIDE, when not empty, instead.
cache_folder() {
  local name=$1 override=$2
  if [ -n "$override" ]; then
    echo "$override"
  elif mkdir -p "/var/cache/velmora/$name" 2>/dev/null && [ -w "/var/cache/velmora/$name" ]; then
    echo "/var/cache/velmora/$name"
  else
    echo "${XDG_CACHE_HOME:-$HOME/.cache}/velmora/$name"
  fi
}

# Copies a finished build of recipe KEY from the project's shared folder beside the checkout
# (shared/win-cache/NAME/KEY; VELMORA_SHARED_WIN_CACHE names another) to DEST, when DEST
# holds no finished build yet. The shared folder is read-only, and its copy of a build may
# have lost its symbolic links: the command REPAIR runs in the copy before it is put in
# place. Nothing happens when the shared folder has no such build.
#   adopt_shared_build NAME KEY DEST REPAIR
adopt_shared_build() {
  local name=$1 key=$2 dest=$3 repair=$4
  local root=${VELMORA_SHARED_WIN_CACHE:-$(dirname "$0")/../../shared/win-cache}
  local shared=$root/$name/$key copy
  [ -f "$shared/complete" ] && [ ! -f "$dest/complete" ] || return 0
  mkdir -p "$(dirname "$dest")"
  copy=$(mktemp -d "$dest.adopting.XXXXXX")
  cp -R "$shared/." "$copy/" && chmod -R u+w "$copy" && (cd "$copy" && "$repair") \
    || { rm -rf "$copy"; die "cannot copy the shared build $shared"; }
  # Another caller may have put one in place meanwhile: the first stays.
  mv -T "$copy" "$dest" 2>/dev/null || rm -rf "$copy"
  log "using the shared build $shared"
}

# Ends the script printing RESULT when the build in DEST is finished, and with status 1
# when it is not and FIRST_ARGUMENT is --check. Otherwise takes the cache's lock, waiting
# for another build to end first, and looks again.
finished_or_locked() {
  local dest=$1 result=$2 first_argument=$3
  if [ -f "$dest/complete" ]; then
    echo "$result"
    exit 0
  fi
  if [ "$first_argument" = --check ]; then
    exit 1
  fi
  mkdir -p "$(dirname "$dest")"
  # One build at a time; a second caller waits and then finds the result.
  exec 9>"$(dirname "$dest")/lock"
  flock 9
  if [ -f "$dest/complete" ]; then
    echo "$result"
    exit 0
  fi
}

# Downloads PACKAGE=VERSION source packages into DIR and unpacks each there as
# PACKAGE-UPSTREAM_VERSION, through a sources list of its own under WORK with deb-src
# entries copied from the system's, so the system's apt configuration stays as it is.
#   fetch_debian_sources WORK DIR PACKAGE=VERSION...
fetch_debian_sources() {
  local apt_dir=$1/apt dir=$2
  shift 2
  rm -rf "$dir"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/parts" "$dir"
  local system_sources=/etc/apt/sources.list.d/debian.sources
  [ -f "$system_sources" ] || die "$system_sources not found: cannot derive the source archive"
  sed 's/^Types:.*/Types: deb-src/' "$system_sources" >"$apt_dir/parts/debian-src.sources"
  local apt_options=(
    -o Dir::Etc::sourcelist=/dev/null
    -o Dir::Etc::sourceparts="$apt_dir/parts"
    -o Dir::State::Lists="$apt_dir/lists"
    -o Dir::Cache="$apt_dir/cache"
    -o APT::Sandbox::User="$(id -un)"
  )
  apt-get "${apt_options[@]}" -q update >&2
  (cd "$dir" && apt-get "${apt_options[@]}" -q source --download-only "$@" >&2) \
    || die "the archive does not serve the pinned source versions ($*); update them in $0"
  local dsc
  for dsc in "$dir"/*.dsc; do
    (cd "$dir" && dpkg-source --no-check -x "$(basename "$dsc")" >&2)
  done
}
