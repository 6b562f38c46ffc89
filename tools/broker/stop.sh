#!/bin/bash
# stop.sh STATE_DIR: stops the broker started by start.sh by its PID: SIGTERM (it saves its
# retained messages first), SIGKILL after 5 s. A process that has exited but is not yet
# reaped (a zombie) counts as stopped.
state=${1:?state dir}; pid=$(cat "$state/mosquitto.pid" 2>/dev/null) || exit 0
running() { kill -0 "$pid" 2>/dev/null && ! grep -q '^State:[[:space:]]*Z' "/proc/$pid/status" 2>/dev/null; }
kill -TERM "$pid" 2>/dev/null || { rm -f "$state/mosquitto.pid"; exit 0; }
for _ in $(seq 250); do running || { rm -f "$state/mosquitto.pid"; exit 0; }; sleep 0.02; done
kill -KILL "$pid" 2>/dev/null; rm -f "$state/mosquitto.pid"
