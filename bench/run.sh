#!/bin/bash
# The benchmarks of the main road, printed as one table (not part of CI's pass/fail):
# start-up to first frame, publish_campaign to first frame with cached media, and CPU and
# resident memory of a static image campaign and of a 1080p H.264 zone beside mpv playing the
# same file, and the web processes a rotating web page zone and playlist start. Runs the real
# player against the local CMS and broker, on the current display or, without one, on its own
# Xvfb. Then the
# smaller benchmarks, each with its ratio and target: zone transitions, campaign parsing, MQTT
# throughput, media cache throughput (256 MiB) and the large-content main-loop gap. Takes about
# 10 minutes.
#   bash bench/run.sh [--seconds N] [--startup-runs N] [--switches N] [--rotation-seconds N] [--player PATH]
#                     [--web-only 1]  (only the rotating web page rows, zone and playlist)
#                     [--video-only 1]  (only the 1080p H.264 rows beside mpv)
#                     [--memory-only 1] [--smaps DIR]  (only the static image and 1080p rows; the player's and mpv's
#                                                     memory maps at the end of each window)
#                     [--startup-only 1] [--startup-logs DIR]  (the table holds the start-up row alone; each run's
#                                                             debug log, "Startup" stage marks included)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v mpv >/dev/null || { echo "mpv is missing: run scripts/install-deps.sh" >&2; exit 2; }
bash scripts/build.sh >/dev/null

work=$(mktemp -d /tmp/lumenvia-bench.XXXXXX)
xvfb=""
cleanup() {
  trap - INT TERM EXIT
  if [ -n "$bench" ]; then kill "$bench" 2>/dev/null || true; wait "$bench" 2>/dev/null || true; fi
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
bench=""
trap cleanup INT TERM EXIT

echo "making the sample media (with a 1080p H.264 clip) ..." >&2
bash tools/sample_content/make.sh --with-1080p "$work/media" >/dev/null

export NO_AT_BRIDGE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
xargs=()
if [ -z "${DISPLAY:-}" ]; then
  for _ in $(seq 20); do
    n=$((100 + RANDOM % 400))
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
  export DISPLAY=":$n"
  xargs=(--xserver-pid "$xvfb")
fi

build/bench/bench_main_road --media "$work/media" "${xargs[@]}" "$@" &
bench=$!
wait "$bench"
rc=$?
bench=""
# A run of some rows only (--publish-only, --video-only, --memory-only, ...) is the table alone.
only=0
prev=""
for arg in "$@"; do
  case "$prev" in --*-only) [ "$arg" != 0 ] && only=1 ;; esac
  prev=$arg
done
[ "$only" = 1 ] && exit $rc
echo
echo "Zone transitions (frame times while a full-screen zone changes between two 1080p images):"
build/bench/bench_zone_transitions fade 2>&1 >/dev/null | grep -E "^(fade|slide) " || rc=$?
build/bench/bench_zone_transitions slide 2>&1 >/dev/null | grep -E "^(fade|slide) " || rc=$?
echo
build/bench/bench_campaign_parse 2>/dev/null || rc=$?
echo
build/bench/bench_mqtt_throughput 2>/dev/null || rc=$?
build/bench/bench_asset_cache_throughput 256 2>/dev/null || rc=$?
echo
# How long large zone content (HTML text, big SVG stickers) holds the main loop up.
build/bench/bench_large_content_loop_gap 2>/dev/null | tail -2 || rc=$?
exit $rc
