#!/bin/bash
# Sets up, builds and runs the player against a local CMS and broker: the CMS pairs the
# player a few seconds after it asks and then publishes the sample campaign.
# With a display ($DISPLAY) the player opens there; without one it runs under Xvfb and a
# screenshot is written to $DEMO_DIR/screenshot.png every 10 s. Ctrl+C stops everything.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh

DEMO_DIR=${DEMO_DIR:-/tmp/lumenvia-demo}
mkdir -p "$DEMO_DIR/home" "$DEMO_DIR/state"
bash tools/sample_content/make.sh "$DEMO_DIR/media" >/dev/null

pids=()
cleanup() {
  trap - INT TERM EXIT
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup INT TERM EXIT

rm -f "$DEMO_DIR/state/env"
build/lumenvia-cms-sim --state "$DEMO_DIR/state" --media "$DEMO_DIR/media" --auto-pair-after 5 \
  > "$DEMO_DIR/cms.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -s "$DEMO_DIR/state/env" ] && break; sleep 0.1; done
[ -s "$DEMO_DIR/state/env" ] || { echo "the local CMS did not start; see $DEMO_DIR/cms.log" >&2; exit 1; }
set -a; . "$DEMO_DIR/state/env"; set +a
echo "local CMS: $LUMENVIA_API_BASE  broker: $LUMENVIA_MQTT_URL  (log: $DEMO_DIR/cms.log)"

export HOME="$DEMO_DIR/home" NO_AT_BRIDGE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
if [ -n "${DISPLAY:-}" ]; then
  build/lumenvia-player &
  pids+=($!)
  wait "${pids[-1]}"
else
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
  export DISPLAY=$display
  build/lumenvia-player > "$DEMO_DIR/player.log" 2>&1 &
  player=$!
  pids+=($player)
  echo "no display: the player runs under Xvfb $display; screenshots go to $DEMO_DIR/screenshot.png"
  while kill -0 "$player" 2>/dev/null; do
    sleep 10
    import -display "$display" -window root "$DEMO_DIR/screenshot.png" 2>/dev/null || true
  done
fi
