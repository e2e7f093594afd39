#!/bin/sh
# Starts or stops the Linux stand-in's control server for tests built for Windows.
#   control.sh start PROGRAM DIR   serves in the background; DIR/port holds its port
#   control.sh stop DIR
set -eu
action=$1
dir=$2
program=${3:-}

stop() {
  [ -f "$dir/pid" ] || return 0
  pid=$(cat "$dir/pid")
  # Only our own server, should the number have been reused meanwhile.
  if grep -q velmora_webservice "/proc/$pid/cmdline" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    i=0
    while kill -0 "$pid" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
  fi
  rm -f "$dir/pid" "$dir/port"
}

case $action in
  start)
    stop
    mkdir -p "$dir"
    rm -f "$dir/port"
    # Its own session and no pipe of ours: ctest must not wait for it.
    setsid "$program" --control "$dir/port" </dev/null >"$dir/log" 2>&1 &
    echo $! >"$dir/pid"
    i=0
    while [ ! -f "$dir/port" ]; do
      if [ $i -ge 100 ] || ! kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
        echo "the stand-in control server did not start:" >&2
        cat "$dir/log" >&2
        exit 1
      fi
      sleep 0.1
      i=$((i + 1))
    done
    echo "stand-in control server on 127.0.0.1:$(cat "$dir/port")" ;;
  stop)
    stop ;;
  *)
    echo "usage: $0 start DIR PROGRAM | stop DIR" >&2
    exit 2 ;;
esac
