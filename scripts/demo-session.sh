#!/usr/bin/env bash
# A simulated setup for Velmora on a machine without emulators, game or real service: starts
# the stand-in web service and simulated emulator instances, prepares a working folder whose
# settings point at them, runs a command there, and stops the stand-ins when it ends.
#
#   demo-session.sh --state DIR --service PROGRAM --gamesim PROGRAM [--port N]
#                   [--instances N] [--emulator LDPlayer|NoxPlayer] [--bin DIR]
#                   -- COMMAND [ARGUMENTS...]
#
# --state    folder kept between runs: the service's certificates and demo key pair
#            (made once), logs, and the working folder "work"
# --port     the service's port on 127.0.0.1 (0: any free port)
# --emulator the simulated emulator, as the setting [settings] Emulator names it
# --bin      a program's own "bin" folder, filled with the adb files the simulated emulator
#            has, so the program finds nothing to replace there
#
# COMMAND runs in the working folder with these in its environment:
#   VELMORA_DEMO_BASE_URL, VELMORA_DEMO_MESSENGER_BASE, VELMORA_DEMO_PUBLIC_KEY,
#   VELMORA_DEMO_CA_FILE, VELMORA_DEMO_USER, VELMORA_DEMO_PASSWORD, VELMORA_DEMO_INSTANCES,
#   VELMORA_DEMO_EMULATOR,
#   and FAKEPROG_DIR, PATH and VELMORA_SHARED_WINDOWS, through which the program reaches the
#   simulated instances; with NoxPlayer also VELMORA_DEMO_PROFILE, the user profile (HOME)
#   under which the simulated Nox keeps its files. Its exit status is the session's.
#
# One session per state folder: a second one there refuses at once and changes nothing.
# The stand-ins and the command end with this script, however it ends.
set -euo pipefail

state="" service="" gamesim="" port=0 instances=3 bin="" emulator=LDPlayer
while [ $# -gt 0 ]; do
  case "$1" in
    --state) state=$2; shift 2 ;;
    --service) service=$2; shift 2 ;;
    --gamesim) gamesim=$2; shift 2 ;;
    --port) port=$2; shift 2 ;;
    --instances) instances=$2; shift 2 ;;
    --bin) bin=$2; shift 2 ;;
    --emulator) emulator=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "demo-session: unknown option $1" >&2; exit 2 ;;
  esac
done
if [ -z "$state" ] || [ -z "$service" ] || [ -z "$gamesim" ] || [ $# -eq 0 ]; then
  echo "usage: demo-session.sh --state DIR --service PROGRAM --gamesim PROGRAM [--port N]" \
       "[--instances N] [--emulator LDPlayer|NoxPlayer] [--bin DIR] -- COMMAND [ARGUMENTS...]" >&2
  exit 2
fi
case "$instances" in ''|*[!0-9]*) echo "demo-session: --instances takes a number" >&2; exit 2 ;; esac
case "$emulator" in
  LDPlayer) nox_option=() ;;
  NoxPlayer) nox_option=(--nox) ;;
  *) echo "demo-session: --emulator takes LDPlayer or NoxPlayer, not \"$emulator\"" >&2; exit 2 ;;
esac

demo_user=demo
demo_password=velmora-demo
# The stand-in messenger takes this bot token and refuses any other; the working folder's
# settings name it, so TEST and the bots' notifications reach the stand-in.
demo_bot_token=1000000001:VelmoraDemoStandInMessengerBot

mkdir -p "$state"
state=$(cd "$state" && pwd)
# Before anything in the folder is touched: a second session there would replace the
# running one's files and settings under it.
source "$(dirname "${BASH_SOURCE[0]}")/demo-lock.sh"
take_demo_lock "$state" || exit 1
unset VELMORA_DEMO_LOCK_FD
work="$state/work"
mkdir -p "$work/settings" "$state/run"

# Every child is tied to this script: it gets SIGTERM when the script ends, even when the
# script is killed outright (parent-death signal). The command also runs in a process group
# of its own, ended as a whole when the script ends any other way. No child keeps the lock.
tied=(setpriv --pdeathsig TERM --)
pids=()
command_group=""
end_command() {
  [ -n "$command_group" ] || return 0
  local group=$command_group tries=50
  command_group=""
  kill -TERM -- "-$group" 2>/dev/null || return 0
  while kill -0 -- "-$group" 2>/dev/null; do
    tries=$((tries - 1))
    if [ "$tries" -eq 0 ]; then
      kill -KILL -- "-$group" 2>/dev/null || true
      break
    fi
    sleep 0.1
  done
}
stop_stand_ins() {
  local pid
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  pids=()
}
end_session() {
  end_command
  stop_stand_ins
}
trap end_session EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits until a stand-in has printed the line that starts with $2 into its output file $1;
# fails when the stand-in $3 ends first or after 30 seconds.
wait_for_line() {
  local file=$1 prefix=$2 pid=$3 tries=0
  until grep -q "^$prefix" "$file" 2>/dev/null; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "demo-session: a stand-in ended at start:" >&2
      cat "$file" "$file.err" >&2 2>/dev/null || true
      return 1
    fi
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ]; then
      echo "demo-session: a stand-in did not start in time" >&2
      return 1
    fi
    sleep 0.1
  done
}
value_of() { sed -n "s/^$2//p" "$1" | head -n 1; }

# The stand-in web service, with the demo account. Its key pair and certificates stay in
# the state folder, so a program built with its public key keeps working.
service_out="$state/run/service.out"
rm -f "$service_out"  # so no line of a former run is taken for this one's
"${tied[@]}" "$service" --dir "$state/service" --port "$port" --account "$demo_user:$demo_password" \
  --bot-token "$demo_bot_token" >"$service_out" 2>"$service_out.err" </dev/null {demo_lock_fd}>&- &
pids+=($!)
wait_for_line "$service_out" "public_key " "$!"
base_url=$(value_of "$service_out" "base_url ")
messenger_base=$(value_of "$service_out" "messenger_api_base ")
ca_file=$(value_of "$service_out" "ca_file ")
public_key=$(value_of "$service_out" "public_key ")

# The simulated instances. The simulator also ends when its standard input closes: a pipe
# whose writing end only this script holds.
windows_file="$state/run/windows"
rm -f "$windows_file"
gamesim_out="$state/run/gamesim.out"
rm -f "$gamesim_out"
feed="$state/run/gamesim.feed"
rm -f "$feed"
mkfifo "$feed"
"${tied[@]}" "$gamesim" --instances "$instances" --bag-item "${nox_option[@]}" --windows-file "$windows_file" \
  <"$feed" >"$gamesim_out" 2>"$gamesim_out.err" {demo_lock_fd}>&- &
pids+=($!)
exec {feed_fd}>"$feed"
rm -f "$feed"
wait_for_line "$gamesim_out" "Close standard input" "$!"
fakeprog_dir=$(value_of "$gamesim_out" "FAKEPROG_DIR=")
tools_dir=$(value_of "$gamesim_out" "tools folder: ")
dnconsole=$(value_of "$gamesim_out" "dnconsole: ")
nox_console=$(value_of "$gamesim_out" "NoxConsole: ")
profile=$(value_of "$gamesim_out" "Nox profile (HOME): ")

# The program's own adb files, the same as the simulated emulator's.
if [ -n "$bin" ]; then
  mkdir -p "$bin"
  cp -f "$(readlink -f "$tools_dir/adb.exe")" "$bin/adb.exe"
  for dll in AdbWinApi.dll AdbWinUsbApi.dll; do
    [ -f "$tools_dir/$dll" ] || : >"$tools_dir/$dll"
    cp -f "$tools_dir/$dll" "$bin/$dll"
  done
fi

# The working folder: settings that trust the stand-in's CA and name the simulated console,
# one row per instance, and accounts that log in by themselves once ticked.
set_ini() {  # file section key value: replaces the key or adds it
  local file=$1 section=$2 key=$3 value=$4
  touch "$file"
  awk -v section="[$section]" -v key="$key" -v value="$value" '
    BEGIN { inside = 0; done = 0 }
    /^\[.*\]$/ {
      if (inside && !done) { print key "=" value; done = 1 }
      inside = ($0 == section)
    }
    inside && index($0, key "=") == 1 { if (!done) print key "=" value; done = 1; next }
    { print }
    END {
      if (!done) { if (!inside) print section; print key "=" value }
    }' "$file" >"$file.new"
  mv "$file.new" "$file"
}
# True when the file's section has the key.
has_ini_key() {  # file section key
  [ -f "$1" ] && awk -v section="[$2]" -v key="$3" '
    /^\[.*\]$/ { inside = ($0 == section); next }
    inside && index($0, key "=") == 1 { found = 1 }
    END { exit !found }' "$1"
}
settings="$work/settings/settings.ini"
set_ini "$settings" network ca_file "$ca_file"
set_ini "$settings" Notification telegram_bot_token "$demo_bot_token"
set_ini "$settings" settings numberTabs "$instances"
set_ini "$settings" settings Emulator "$emulator"
if [ "$emulator" = NoxPlayer ]; then
  set_ini "$settings" settings NoxConsole_Path "$nox_console"
else
  set_ini "$settings" settings DNConsole_Path "$dnconsole"
fi
# Each simulated character (Kaelin, level 57) stands in Noria at (120, 80): its first
# training map is Noria from level 1, at a point a few steps away, so a ticked account
# logs in and trains there. A map the user has chosen in an earlier run stays.
devices="$work/settings/devices.ini"
for n in $(seq 1 "$instances"); do
  group="Wexa%28$n%29"
  set_ini "$devices" "$group" auto_login 1
  for entry in "Map%201_name=Noria" "Map%201_lvl=1" "Map%201_posX=124" "Map%201_posY=83"; do
    has_ini_key "$devices" "$group" "${entry%%=*}" ||
      set_ini "$devices" "$group" "${entry%%=*}" "${entry#*=}"
  done
done

cat <<EOF

  SIMULATED SETUP: no emulator, game or real web service is used here.
  - web service:   a stand-in at $base_url (test CA $ca_file)
  - instances:     $instances simulated $emulator instances Wexa(1)..Wexa($instances),
                   each running a simulated game
  - log in with:   user "$demo_user", password "$demo_password"
  - messenger:     the same stand-in; TEST sends there to any numeric ID
  Then tick an account in the table and watch it log in and train.
  To build against a real service, set the CMake cache values VELMORA_SERVICE_BASE_URL,
  VELMORA_SERVICE_PUBLIC_KEY and VELMORA_MESSENGER_API_BASE (see README.md).

EOF

export VELMORA_DEMO_BASE_URL="$base_url" VELMORA_DEMO_MESSENGER_BASE="$messenger_base"
export VELMORA_DEMO_PUBLIC_KEY="$public_key" VELMORA_DEMO_CA_FILE="$ca_file"
export VELMORA_DEMO_USER="$demo_user" VELMORA_DEMO_PASSWORD="$demo_password"
export VELMORA_DEMO_INSTANCES="$instances" VELMORA_DEMO_EMULATOR="$emulator"
if [ "$emulator" = NoxPlayer ]; then
  export VELMORA_DEMO_PROFILE="$profile"
fi
export FAKEPROG_DIR="$fakeprog_dir" PATH="$tools_dir:$PATH" VELMORA_SHARED_WINDOWS="$windows_file"
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost

# Waited for in the background, so a signal to this script is handled at once rather
# than when the command ends.
set -m
(cd "$work" && exec "${tied[@]}" "$@") {feed_fd}>&- {demo_lock_fd}>&- &
command_group=$!
set +m
status=0
wait "$command_group" || status=$?
exit "$status"
