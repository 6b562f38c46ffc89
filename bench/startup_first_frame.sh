#!/bin/bash
# Start-up benchmark: runs the player under Xvfb and prints the time from process start to its
# first frame (the window shows with it) and the resident memory 10 s after start.
#   bash bench/startup_first_frame.sh [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
export NO_AT_BRIDGE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  build/bench/bench_startup_first_frame build/lumenvia-player "$@"
