# Sourced by run.sh and demo-session.sh: one demo session per state folder.
# The lock is flock(1)'s on "session.lock" in the state folder, held by the session script's
# own open file, so the system drops it when the script ends, however it ends. run.sh takes
# it before it builds and hands the same open file to demo-session.sh, which it becomes.

# Takes the lock of the state folder $1 (which exists) into the descriptor demo_lock_fd, or
# says that a session holds it and fails. VELMORA_DEMO_LOCK_FD names a descriptor of that
# file already locked by this process (run.sh's).
take_demo_lock() {
  local file="$1/session.lock"
  if [ -n "${VELMORA_DEMO_LOCK_FD:-}" ] && [ "/dev/fd/$VELMORA_DEMO_LOCK_FD" -ef "$file" ]; then
    demo_lock_fd=$VELMORA_DEMO_LOCK_FD
  else
    exec {demo_lock_fd}>>"$file"
  fi
  if ! flock -n "$demo_lock_fd"; then
    echo "$(basename "$0"): a demo session already runs in $1; it is left as it is." \
         "Close its Velmora (or end its script) first, or set VELMORA_DEMO_DIR to another folder." >&2
    return 1
  fi
}
