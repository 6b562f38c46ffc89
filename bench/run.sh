#!/bin/bash
# The benchmarks of the main road, printed as one table (not part of CI's pass/fail):
# start-up to first frame, publish_campaign to first frame with cached media, and CPU and
# resident memory of a static image campaign and of a 1080p H.264 zone beside mpv playing the
# same file, the web processes a rotating web page zone and playlist start and how soon the
# page shown again shows, and the web processes a zone of twelve different pages keeps alive. Runs the real
# player against the local CMS and broker, on the current display or, without one, on its own
# Xvfb. Then the smaller benchmarks, each with its ratio and target: zone transitions, campaign
# parsing, MQTT throughput, a fleet of players reconnecting to its broker after an outage, media
# cache throughput (256 MiB), and the longest main-loop gap of: large content, trigger calls
# against catastrophic patterns, a page flooding attribute calls, a list of 50 hidden plugins
# (with the web processes it starts), a 32 MiB message, messages of costly shapes, long texts,
# bursts and a campaign of 100 x 100 items, messages of many records, a start with a 60 MB stored
# campaign, and a data feed of a million rows (with the memory while answers too long to hold
# arrive); then the memory (PSS) and CPU of 4K (plain and tagged as turned) and 1080p clips and
# the processor time of a 20 MB animated GIF beside mpv, and the frames per second painted of
# 10-bit 1080p clips beside mpv. Ends with one table of every target and its verdict. Takes about
# 35 minutes.
#   bash bench/run.sh [--seconds N] [--startup-runs N] [--switches N] [--rotation-seconds N] [--player PATH]
#                     [--publish-only 1]  (only the start-up and publish rows; any --*-only option leaves
#                                      the smaller benchmarks out)
#                     [--web-only 1]  (only the rotating web page rows: zone, playlist, twelve pages)
#                     [--video-only 1]  (only the 1080p H.264 rows beside mpv)
#                     [--memory-only 1] [--smaps DIR]  (only the static image and 1080p rows; the player's and mpv's
#                                                     memory maps at the end of each window)
#                     [--startup-only 1] [--startup-logs DIR]  (the table holds the start-up row alone; each run's
#                                                             debug log, "Startup" stage marks included)
#                     [--web-growth-only] [--hours H] [--growth-samples PATH]  (only the web process memory
#                                      while a page and a picture take turns every 5 s; 3 minutes unless
#                                      --hours says otherwise (0.5: the half-hour row), every sample and the figures so far
#                                      written to PATH as the run goes; build/bench/bench_main_road
#                                      --growth-figures PATH prints them for a run going on or ended)
# BUILD_DIR picks the build folder (default build), so that a long run can go on while another
# folder is rebuilt.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v mpv >/dev/null || { echo "mpv is missing: run scripts/install-deps.sh" >&2; exit 2; }
build="${BUILD_DIR:-build}"
BUILD_DIR="$build" bash scripts/build.sh >/dev/null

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

"$build"/bench/bench_main_road --media "$work/media" "${xargs[@]}" "$@" >"$work/main-road.txt" &
bench=$!
wait "$bench"
rc=$?
bench=""
cat "$work/main-road.txt"
targets="$work/targets"
# The main road's rows with a verdict open the closing table.
awk -F'|' 'NF >= 6 && $5 ~ /^ *(pass|FAIL) *$/ {
  for (i = 2; i <= 5; i++) gsub(/^ +| +$/, "", $i)
  printf "target-row\t%s\t%s\t%s\t%s\n", $2, $3, $4, $5
}' "$work/main-road.txt" >"$targets"
# Shows a benchmark's lines and keeps its target rows for the closing table.
keep_targets() {
  while IFS= read -r line; do
    case "$line" in
      target-row*) printf '%s\n' "$line" >>"$targets" ;;
      *) printf '%s\n' "$line" ;;
    esac
  done
}
# A run of some rows only (--startup-only 1 and the like) leaves the smaller benchmarks out.
only=0
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in --*-only) [ "${args[i + 1]:-1}" = 0 ] || only=1 ;; esac
done
if [ "$only" = 0 ]; then
  echo
  echo "Zone transitions (frame times while a full-screen zone changes between two 1080p images):"
  for kind in fade slide; do
    "$build"/bench/bench_zone_transitions "$kind" 2>&1 >/dev/null | grep -E "^(fade|slide) |^target-row" | keep_targets ||
      rc=$?
  done
  echo
  "$build"/bench/bench_campaign_parse 2>/dev/null | keep_targets || rc=$?
  echo
  "$build"/bench/bench_mqtt_throughput 2>/dev/null | keep_targets || rc=$?
  # Twenty players started together, their broker stopped for 10 s and for 120 s (5 minutes).
  echo
  "$build"/bench/bench_fleet_reconnect 2>/dev/null | keep_targets || rc=$?
  "$build"/bench/bench_asset_cache_throughput 256 2>/dev/null | keep_targets || rc=$?
  # How long large zone content (HTML text, big SVG stickers) holds the main loop up (its
  # target row alone: the rest is the player's log).
  "$build"/bench/bench_large_content_loop_gap 2>/dev/null | grep '^target-row' | keep_targets || rc=$?
  # How long calls to the compatibility endpoint hold the main loop up while the CMS's trigger
  # names are catastrophic patterns.
  "$build"/bench/bench_trigger_pattern_loop_gap 2>/dev/null | keep_targets || rc=$?
  # How long a page sending 8,000 attribute calls at once holds the main loop up.
  "$build"/bench/bench_attribute_flood_loop_gap 2>/dev/null | keep_targets || rc=$?
  # How long a list of 50 hidden plugins holds the main loop up, and the web processes it starts.
  "$build"/bench/bench_plugin_list_loop_gap 2>/dev/null | keep_targets || rc=$?
  # How long a 32 MiB command message holds the real player's main loop up.
  "$build"/bench/bench_large_message_loop_gap 2>/dev/null | grep '^target-row' | keep_targets || rc=$?
  # How long messages of costly shapes (many keys, large known commands, a burst) hold the real
  # player's main loop up, and the start after a campaign of many keys was stored.
  "$build"/bench/bench_outside_shapes_loop_gap 2>/dev/null | grep '^target-row' | keep_targets || rc=$?
  # How long long texts in known fields (a 10 MiB picture address, a 50 MiB campaign name), 100
  # campaigns of 5 MiB back to back and a cached campaign of 100 zones x 100 pictures hold the
  # real player's main loop up, and how soon that campaign's first frame is drawn.
  "$build"/bench/bench_long_text_and_campaign_loop_gap 2>/dev/null | grep '^target-row' | keep_targets || rc=$?
  # How long messages of many well-formed records (attributes, a kiosk schedule, triggers, a
  # working schedule) hold the real player's main loop up, and the start with the schedule stored.
  "$build"/bench/bench_many_records_loop_gap 2>/dev/null | grep '^target-row' | keep_targets || rc=$?
  # How long a data feed of a million rows on a one-second cycle holds the real player's main
  # loop up, its memory while feed answers too long to hold arrive, and after the feed shrank.
  "$build"/bench/bench_feed_and_http_loop_gap 2>/dev/null | grep '^target-row' | keep_targets || rc=$?
  # How long the start with a 60 MB stored campaign holds the real player's main loop up.
  "$build"/bench/bench_stored_campaign_start_gap 2>/dev/null | grep '^target-row' | keep_targets || rc=$?
  echo
  echo "Real media beside mpv (4K, 4K tagged as turned and 1080p H.264 memory, CPU and frames painted, a 20 MB animated GIF's processor time):"
  "$build"/bench/bench_real_media 2>/dev/null | keep_targets || rc=$?
  echo
  echo "10-bit 1080p video, frames painted per second beside mpv:"
  "$build"/bench/bench_high_bit_depth_video 2>/dev/null | grep '^|' || rc=$?
fi

echo
echo "Every target:"
awk -F'\t' '
  { for (i = 2; i <= 5; i++) { cell[NR, i] = $i; if (length($i) > width[i]) width[i] = length($i) } }
  END {
    split("measurement|value|target|pass/fail", head, "|")
    for (i = 2; i <= 5; i++) if (length(head[i - 1]) > width[i]) width[i] = length(head[i - 1])
    line = "|"; rule = "|"
    for (i = 2; i <= 5; i++) {
      line = line sprintf(" %-*s |", width[i], head[i - 1])
      rule = rule sprintf("%s|", sprintf("%*s", width[i] + 2, "")); gsub(/ /, "-", rule)
    }
    print line; print rule
    for (r = 1; r <= NR; r++) {
      line = "|"
      for (i = 2; i <= 5; i++) line = line sprintf(" %-*s |", width[i], cell[r, i])
      print line
    }
  }' "$targets"
exit $rc
