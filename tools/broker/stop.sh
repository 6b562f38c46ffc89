#!/bin/bash
# stop.sh STATE_DIR: stops the broker started by start.sh (SIGTERM by PID, SIGKILL after 5 s).
state=${1:?state dir}; pid=$(cat "$state/mosquitto.pid" 2>/dev/null) || exit 0
kill -TERM "$pid" 2>/dev/null || { rm -f "$state/mosquitto.pid"; exit 0; }
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || { rm -f "$state/mosquitto.pid"; exit 0; }; sleep 0.05; done
kill -KILL "$pid" 2>/dev/null; rm -f "$state/mosquitto.pid"
