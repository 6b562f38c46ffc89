#!/bin/bash
# start.sh STATE_DIR [PKI_DIR]: starts mosquitto on free loopback ports: plain TCP (needed by
# mosquitto beside a WebSocket listener) and MQTT over secure WebSocket (path /mqtt). Writes
# STATE_DIR/{mosquitto.conf,mosquitto.pid,mosquitto.log,env}; env holds MQTT_TCP_PORT,
# MQTT_WSS_PORT, MQTT_CA and MQTT_URL. Stop it with stop.sh STATE_DIR.
# Fixed ports: MQTT_TCP_PORT / MQTT_WSS_PORT in the environment (restarts on the same ports).
# MQTT_EXTRA_CONF in the environment: further configuration lines (see configure.sh).
# Retained messages persist in STATE_DIR/persist across restarts. The broker runs on after this
# script ends (for a demo by hand); the tests and the simulator start it as a child of their own
# instead (tools/cms_sim/broker_process.cpp), so that it ends with them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
state=${1:?state dir}; mkdir -p "$state/persist"
state=$(cd "$state" && pwd)
pki=${2:-$state/pki}
bash "$here/../pki/gen-ca.sh" "$pki"
pki=$(cd "$pki" && pwd)
free_port() { local p; for _ in $(seq 100); do p=$(shuf -i 20000-60999 -n 1)
  if ! (exec 3<>/dev/tcp/127.0.0.1/$p) 2>/dev/null; then echo $p; return; fi; done; return 1; }

# One attempt on the given ports: 0 when the broker runs, 1 when it exited (port taken).
try_start() {
  local tcp=$1 wss=$2
  bash "$here/configure.sh" "$state" "$pki" "$tcp" "$wss"
  : > "$state/mosquitto.log"
  mosquitto -c "$state/mosquitto.conf" > "$state/mosquitto.out" 2>&1 &
  local pid=$!
  echo $pid > "$state/mosquitto.pid"
  # mosquitto logs "... running" once every listener is open; it exits when a port is taken.
  for _ in $(seq 200); do
    if grep -q ' running$' "$state/mosquitto.log" 2>/dev/null; then
      printf 'MQTT_TCP_PORT=%s\nMQTT_WSS_PORT=%s\nMQTT_CA=%s\nMQTT_URL=wss://127.0.0.1:%s/mqtt\n' \
        "$tcp" "$wss" "$pki/ca.crt" "$wss" > "$state/env"
      return 0
    fi
    if ! kill -0 $pid 2>/dev/null; then wait $pid 2>/dev/null || true; rm -f "$state/mosquitto.pid"; return 1; fi
    sleep 0.02
  done
  kill -KILL $pid 2>/dev/null || true; rm -f "$state/mosquitto.pid"
  echo "broker did not come up" >&2; cat "$state/mosquitto.log" "$state/mosquitto.out" >&2; exit 1
}

for attempt in 1 2 3 4 5; do
  tcp=${MQTT_TCP_PORT:-$(free_port)}; wss=${MQTT_WSS_PORT:-$(free_port)}
  while [ "$wss" = "$tcp" ]; do wss=$(free_port); done
  if try_start "$tcp" "$wss"; then exit 0; fi
  # Fixed ports cannot be changed: give up at once.
  if [ -n "${MQTT_TCP_PORT:-}" ] && [ -n "${MQTT_WSS_PORT:-}" ]; then break; fi
done
echo "broker did not start" >&2; cat "$state/mosquitto.log" "$state/mosquitto.out" >&2; exit 1
