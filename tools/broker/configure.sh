#!/bin/bash
# configure.sh STATE_DIR PKI_DIR TCP_PORT WSS_PORT: writes STATE_DIR/mosquitto.conf for a broker
# on 127.0.0.1 with a plain TCP listener (needed by mosquitto beside a WebSocket listener) and
# MQTT over secure WebSocket (path /mqtt) with the server certificate of PKI_DIR (made when
# missing). Retained messages persist in STATE_DIR/persist; the log goes to STATE_DIR/mosquitto.log.
# MQTT_EXTRA_CONF in the environment: further lines for the end of the file (a password file, a
# max_keepalive, ...).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
state=${1:?state dir}; pki=${2:?pki dir}; tcp=${3:?tcp port}; wss=${4:?wss port}
mkdir -p "$state/persist"
state=$(cd "$state" && pwd)
bash "$here/../pki/gen-ca.sh" "$pki"
pki=$(cd "$pki" && pwd)
cat > "$state/mosquitto.conf" <<CONF
per_listener_settings false
user $(id -un)
allow_anonymous true
persistence true
persistence_location $state/persist/
autosave_interval 1
max_packet_size 268435455
max_inflight_messages 100
max_queued_messages 10000
log_dest file $state/mosquitto.log
log_type error
log_type warning
log_type notice
log_type information
connection_messages true

listener $tcp 127.0.0.1

listener $wss 127.0.0.1
socket_domain ipv4
protocol websockets
certfile $pki/server.crt
keyfile $pki/server.key
CONF
if [ -n "${MQTT_EXTRA_CONF:-}" ]; then printf '\n%s\n' "$MQTT_EXTRA_CONF" >> "$state/mosquitto.conf"; fi
