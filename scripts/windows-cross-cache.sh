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

# A finished build of recipe KEY that the project's shared folder beside the checkout
# holds (shared/win-cache/NAME/KEY), used where it lies and never written; fails when there
# is none. VELMORA_SHARED_WIN_CACHE names another such folder.
shared_build() {
  local name=$1 key=$2
  local root=${VELMORA_SHARED_WIN_CACHE:-$(dirname "$0")/../../shared/win-cache}
  [ -f "$root/$name/$key/complete" ] || return 1
  (cd "$root/$name/$key" && pwd)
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
