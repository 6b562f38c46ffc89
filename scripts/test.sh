#!/bin/bash
# Sets up, builds and runs every test (headless: under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
export NO_AT_BRIDGE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
JOBS="${TEST_JOBS:-$(nproc)}"
XVFB=(xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp")
# The end-to-end test runs on its own afterwards: it watches real time on screen.
"${XVFB[@]}" ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 600 -E '^MainRoadTest' "$@"
"${XVFB[@]}" ctest --test-dir build --output-on-failure --timeout 600 -R '^MainRoadTest' "$@"
