#!/bin/bash
# Sets up, builds and runs every test (headless: under Xvfb).
#   bash scripts/test.sh [--sanitize] [ctest options, e.g. -R Pairing]
# --sanitize  builds with AddressSanitizer and UndefinedBehaviorSanitizer into ./build-asan and
#             runs the tests there; any report fails its test.
# TEST_JOBS   tests at once (default: the processor count, at least 2).
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=0
if [ "${1:-}" = "--sanitize" ]; then
  sanitize=1
  shift
fi

bash scripts/install-deps.sh
if [ "$sanitize" = 1 ]; then
  export BUILD_DIR=build-asan SANITIZE=1
  suppressions="$PWD/tests/support/sanitizers"
  export ASAN_OPTIONS="detect_leaks=1"
  export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$suppressions/ubsan.supp"
fi
BUILD_DIR="${BUILD_DIR:-build}"
bash scripts/build.sh

export NO_AT_BRIDGE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
# Every temporary file of the run lives in one folder, removed at the end whatever happened.
TMPDIR="$(mktemp -d "${TMPDIR:-/tmp}/lumenvia-tests-XXXXXX")"
export TMPDIR
# The test compositor runs as an unprivileged user and must reach its folder in here.
chmod 755 "$TMPDIR"
trap 'rm -rf "$TMPDIR"' EXIT

# Most tests wait for a broker, a server or a page rather than compute: one per processor.
JOBS="${TEST_JOBS:-$(nproc)}"
[ "$JOBS" -lt 2 ] && JOBS=2
XVFB=(xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp")
start=$(date +%s)
status=0
# One run: the end-to-end tests, the longest, start first and run beside the others (their
# waits are for events on their own display, with bounds that allow for a busy machine).
"${XVFB[@]}" ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" "$@" || status=$?
echo "tests took $(($(date +%s) - start)) s with $JOBS at once"
exit "$status"
