#!/usr/bin/env bash
# One demo session per state folder, and nothing of a session outlives its script:
#  - a second start in a folder where a session runs (scripts/demo-session.sh, and
#    scripts/run.sh with a relative VELMORA_DEMO_DIR, taken from the current folder) refuses
#    and changes nothing there, and the running session goes on;
#  - however the session script ends (SIGKILL, SIGTERM, or SIGHUP to its process group as
#    a closed terminal sends it), the stand-in service, the simulator and the command end,
#    the simulator's temporary folder is removed and the next session starts there.
# The command is scripts/run-velmora.sh, as run.sh runs it, with a stand-in for Velmora
# that writes its process id and waits for ever.
# Time limits here only guard against a hang.
#   demo_session_lifetime_test.sh SOURCE_DIR SERVICE_PROGRAM GAMESIM_PROGRAM SCRATCH_DIR
set -euo pipefail
root=$1 service=$2 gamesim=$3 scratch=$4
rm -rf "$scratch"
mkdir -p "$scratch"
relative=lifetime-state  # the state folder, named relative to $scratch
state="$scratch/$relative"
leaked_in_checkout=0
[ -e "$root/$relative" ] || leaked_in_checkout=1

watched=()  # every process of a session seen so far, ended at the end whatever happened
sim_root=""
cleanup() {
  local pid
  for pid in "${watched[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  [ -z "$sim_root" ] || rm -rf "$sim_root"
  # A second start that wrongly took the folder from the checkout made it there.
  [ "$leaked_in_checkout" = 0 ] || rm -rf "${root:?}/$relative"
}
trap cleanup EXIT

# A failed case is told and the next one still runs; a failure that leaves nothing to
# test ends the test at once.
failed=0
fail() { echo "FAIL: $*" >&2; failed=$((failed + 1)); }
fatal() { echo "FAIL: $*" >&2; exit 1; }

# Waits up to $2 seconds for the condition $1 (a shell text) to hold.
wait_until() {
  local tries=$(($2 * 10))
  until eval "$1"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

# Starts a session in a process group of its own, as a terminal starts a command, and
# waits until its command runs. Sets session_pid and watched.
start_session() {
  rm -f "$state.command-pid"
  set -m
  bash "$root/scripts/demo-session.sh" --state "$state" --port 0 --instances 1 \
    --service "$service" --gamesim "$gamesim" \
    -- bash "$root/scripts/run-velmora.sh" \
       bash -c 'echo $$ >"$1.partial" && mv "$1.partial" "$1" && exec sleep 100000' \
       _ "$state.command-pid" >"$scratch/session.out" 2>&1 &
  session_pid=$!
  set +m
  wait_until '[ -s "$state.command-pid" ] || ! kill -0 "$session_pid" 2>/dev/null' 120 ||
    fatal "the session did not start its command"
  [ -s "$state.command-pid" ] || { cat "$scratch/session.out" >&2; fatal "the session ended at start"; }
  session_pids=("$session_pid" $(ps -o pid= --ppid "$session_pid") "$(cat "$state.command-pid")")
  watched+=("${session_pids[@]}")
  sim_root=$(dirname "$(sed -n 's/^FAKEPROG_DIR=//p' "$state/run/gamesim.out")")
  [ -d "$sim_root" ] || fatal "no simulator folder $sim_root"
}

alive() {  # true when any of the given processes still runs
  local pid
  for pid in "$@"; do
    # A zombie has ended; only its parent has not looked yet.
    if kill -0 "$pid" 2>/dev/null && [ "$(ps -o stat= -p "$pid" | cut -c1)" != Z ]; then
      return 0
    fi
  done
  return 1
}

snapshot() {  # every file of the state folder with its size, time and content
  (cd "$state" && find . -printf '%p %y %s %T@\n' | sort &&
     find . -type f -exec md5sum {} + | sort)
}

# --- a second start refuses and touches nothing --------------------------------------
start_session
before=$(snapshot)
second_starts=(
  "demo-session.sh|cd '$scratch' && bash '$root/scripts/demo-session.sh' --state '$relative' --port 0 --instances 1 --service '$service' --gamesim '$gamesim' -- true"
  "run.sh|cd '$scratch' && VELMORA_DEMO_DIR='$relative' JOBS=1 bash '$root/scripts/run.sh'"
)
for row in "${second_starts[@]}"; do
  name=${row%%|*}
  failed_before=$failed
  status=0
  timeout 60 bash -c "${row#*|}" </dev/null >"$scratch/second.out" 2>&1 || status=$?
  [ "$status" -ne 0 ] || fail "a second $name started beside the running session"
  [ "$status" -ne 124 ] || fail "a second $name did not refuse at once"
  grep -q "already runs" "$scratch/second.out" ||
    { cat "$scratch/second.out" >&2; fail "a second $name did not say why it refused"; }
  [ "$(snapshot)" = "$before" ] || fail "a second $name changed the running session's folder"
  [ ! -e "$root/$relative" ] || fail "a second $name took its relative folder from the checkout"
  alive "${session_pids[@]}" || fatal "a second $name ended the running session"
  [ "$failed" != "$failed_before" ] || echo "second start of $name: refused and changed nothing"
done

# --- however the script ends, its session ends with it -------------------------------
# KILL and TERM go to the script alone, HUP to its whole process group.
for how in KILL TERM -HUP; do
  failed_before=$failed
  [ "$how" = KILL ] || start_session
  if [ "${how#-}" != "$how" ]; then kill "$how" -- "-$session_pid"; else kill "-$how" "$session_pid"; fi
  wait_until '! alive "${session_pids[@]}"' 30 ||
    fail "after SIG${how#-} of the session script these still run: $(ps -o pid=,args= -p "$(IFS=,; echo "${session_pids[*]}")")"
  [ ! -e "$sim_root" ] || fail "after SIG${how#-} the simulator's folder $sim_root stays"
  [ "$failed" != "$failed_before" ] ||
    echo "SIG${how#-}: the script, the service, the simulator and the command ended"
  for pid in "${session_pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$sim_root"
done
# A last session in the same folder: nothing of the earlier ones holds it.
start_session
kill -TERM "$session_pid"
wait_until '! alive "${session_pids[@]}"' 30 || fail "the last session did not end"
[ "$failed" = 0 ] || exit 1
echo "demo sessions: every case as expected"
