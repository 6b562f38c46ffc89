#!/bin/bash
# Sets up, builds and runs the player against a local CMS and broker: the CMS pairs the
# player a few seconds after it asks and then publishes the sample campaign.
# With a display ($DISPLAY) the player opens there in a window; without one it runs under Xvfb
# full screen, as on a signage screen, and a screenshot is written to $DEMO_DIR/screenshot.png
# every 10 s. Ctrl+C stops everything.
#   BUILD_DIR    the build folder (default ./build)
#   DEMO_BUILT=1 use the build folder as it is: no package installation, no build
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
if [ "${DEMO_BUILT:-0}" != 1 ]; then
  bash scripts/install-deps.sh
  BUILD_DIR=$BUILD_DIR bash scripts/build.sh
fi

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
"$BUILD_DIR/lumenvia-cms-sim" --state "$DEMO_DIR/state" --media "$DEMO_DIR/media" --auto-pair-after 5 \
  > "$DEMO_DIR/cms.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -s "$DEMO_DIR/state/env" ] && break; sleep 0.1; done
[ -s "$DEMO_DIR/state/env" ] || { echo "the local CMS did not start; see $DEMO_DIR/cms.log" >&2; exit 1; }
set -a; . "$DEMO_DIR/state/env"; set +a
echo "local CMS: $LUMENVIA_API_BASE  broker: $LUMENVIA_MQTT_URL  (log: $DEMO_DIR/cms.log)"

export HOME="$DEMO_DIR/home" NO_AT_BRIDGE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
if [ -n "${DISPLAY:-}" ]; then
  "$BUILD_DIR/lumenvia-player" &
  pids+=($!)
  wait "${pids[-1]}"
else
  # The server picks a free display and writes its number once it accepts clients.
  rm -f "$DEMO_DIR/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$DEMO_DIR/display" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$DEMO_DIR/display" ] && break; sleep 0.1; done
  [ -s "$DEMO_DIR/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
  display=:$(head -n 1 "$DEMO_DIR/display")
  export DISPLAY=$display
  # A screen of its own, filled as a signage screen is: the kiosk switch makes the window full
  # screen also without a window manager.
  LUMENVIA_KIOSK=1 "$BUILD_DIR/lumenvia-player" > "$DEMO_DIR/player.log" 2>&1 &
  player=$!
  pids+=($player)
  echo "no display: the player runs under Xvfb $display; screenshots go to $DEMO_DIR/screenshot.png"
  while kill -0 "$player" 2>/dev/null; do
    sleep 10 &
    wait $! || true  # a signal ends the wait at once, and the trap stops everything
    import -display "$display" -window root "$DEMO_DIR/screenshot.png.part.png" 2>/dev/null &&
      mv "$DEMO_DIR/screenshot.png.part.png" "$DEMO_DIR/screenshot.png" || true
  done
fi
