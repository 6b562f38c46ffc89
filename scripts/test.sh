#!/bin/bash
# Sets up, builds and runs every test (headless: under Xvfb).
#   bash scripts/test.sh [--sanitize] [--headless] [ctest options, e.g. -R Pairing]
# --sanitize  builds with AddressSanitizer and UndefinedBehaviorSanitizer into ./build-asan and
#             runs the tests there; any report fails its test.
# --headless  only the test folders that need neither a screen nor the web engine, and only the
#             programs they run are built; with --sanitize also the few screen folders named in
#             SANITIZED_SCREEN_AREAS.
# --build-only  builds what the run would run, and runs nothing.
# TEST_JOBS   tests at once (default: two more than the processors).
set -euo pipefail
cd "$(dirname "$0")/.."

# Test folders whose tests show windows, pages, video or the whole player on a display.
SCREEN_AREAS=(campaign_view e2e hostile hotspot_screen interact_gui kiosk_gui media_elements platform playback
  root screen_lifetime screens shell wayland web_view_host)
# Screen folders that the headless sanitizer run takes too: screens destroyed in the middle of
# their own calls, where a write into a freed screen shows only to the sanitizer. Each is one
# small program on windows of its own, without the web engine.
SANITIZED_SCREEN_AREAS=(screen_lifetime)

sanitize=0
headless=0
build_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) sanitize=1 ;;
    --headless) headless=1 ;;
    --build-only) build_only=1 ;;
    *) break ;;
  esac
  shift
done

bash scripts/install-deps.sh
if [ "$sanitize" = 1 ]; then
  export BUILD_DIR=build-asan SANITIZE=1
  suppressions="$PWD/tests/support/sanitizers"
  # The leak check at exit reads the dynamic thread-local blocks that it recorded; on this C
  # library it records some of them with sizes read from the wrong place and then crashes while
  # reading them ("Tracer caught signal 11"). Not recording them can only report more, never less.
  export ASAN_OPTIONS="detect_leaks=1:intercept_tls_get_addr=0"
  # GTK, GStreamer and WebKit are built without frame pointers: the quick unwinder stops at their
  # first frame, and a leak inside them would show only "g_malloc", which no narrow suppression
  # can tell from ours. The screen tests record whole stacks (slower, so not for the others).
  [ "$headless" = 1 ] || ASAN_OPTIONS+=":fast_unwind_on_malloc=0"
  export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$suppressions/ubsan.supp"
fi
BUILD_DIR="${BUILD_DIR:-build}"
selection=()
if [ "$headless" = 1 ]; then
  areas=()
  for dir in tests/*/; do
    area="$(basename "$dir")"
    case " ${SCREEN_AREAS[*]} support fixtures " in *" $area "*) continue ;; esac
    compgen -G "$dir*.cpp" >/dev/null && areas+=("$area")
  done
  if [ "$sanitize" = 1 ]; then areas+=("${SANITIZED_SCREEN_AREAS[@]}"); fi
  # Their programs, and the helper programs and images that tests start or read.
  targets="player-assets"
  for area in "${areas[@]}"; do targets+=" test_$area"; done
  for dir in tools/*/; do
    [ -f "$dir/CMakeLists.txt" ] || continue
    targets+=" $(sed -n 's/^add_executable(\([^ ]*\) .*/\1/p' "$dir/CMakeLists.txt" | tr '\n' ' ')"
  done
  export BUILD_TARGETS="$targets"
  selection=(-L "^($(IFS='|'; echo "${areas[*]}"))\$")
fi
if [ "$sanitize" = 1 ]; then
  # Messages of several MiB over the MQTT library's WebSocket transport: its receive thread grows
  # the message buffer a read at a time, and the sanitizer's allocator copies and maps it afresh on
  # every step, so one message takes minutes on a busy machine. Our side of those exchanges is the
  # same as for the smaller messages of the other MQTT tests, which do run here (and reading a text
  # of tens of MiB is run here in-process, without the broker, as are objects of many keys).
  selection+=(-E '^(MqttTest\.MessagesOfSeveralMiBPassBothWays|BrokerTest\.RetainedQos1MessagesOverWssReachALaterSubscriber|LargeMessageTest\.FortyMegabytesOfSmallObjectsAreReadAndTheMessagesAfterThemAnswered|OutsideShapesTest\.ACampaignOfAMillionKeysIsAnsweredAndTheNextStartKeepsTheLoopTurning|OutsideShapesTest\.ThirtyMegabytesUnderEachKnownCommandAreHandledWhileTheLoopTurns|OutsideShapesTest\.APublishCampaignTheDecoderRefusesIsAnsweredErrorWithItsSyncId|LargeMessageTest\.AMessageWhoseStoredTextWouldBeLongerThanTheStoreReadsIsRefusedAndTheLastContentKept)$')
fi
bash scripts/build.sh
[ "$build_only" = 1 ] && exit 0

export NO_AT_BRIDGE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
# Every temporary file of the run lives in one folder, removed at the end whatever happened.
TMPDIR="$(mktemp -d "${TMPDIR:-/tmp}/lumenvia-tests-XXXXXX")"
export TMPDIR
# The test compositor runs as an unprivileged user and must reach its folder in here.
chmod 755 "$TMPDIR"
trap 'rm -rf "$TMPDIR"' EXIT
# The player and the fake system programs start "python3" by name: that is the system's Python
# (installed above), not a per-user version manager's shim, which runs a shell and the manager
# before every start (seconds each on a busy machine).
if [ -x /usr/bin/python3 ]; then
  mkdir -p "$TMPDIR/system-bin"
  ln -s /usr/bin/python3 "$TMPDIR/system-bin/python3"
  export PATH="$TMPDIR/system-bin:$PATH"
fi

# The player refuses a download that would leave less than 512 MiB free on its disk, and many
# tests download at once: on a nearly full disk they fail with "Insufficient space for media".
free_mib=$(df -Pk "$TMPDIR" | awk 'END { print int($4 / 1024) }')
if [ "$free_mib" -lt 4096 ]; then
  echo "warning: only $free_mib MiB free for $TMPDIR; the tests need about 4 GiB" \
    "(downloads fail with \"Insufficient space for media\" below 512 MiB)" >&2
fi

# Most tests wait for a broker, a server or a page as much as they compute: two more than the
# processors keep them busy. On two processors, two at once left them idle for 40 % of the run
# and four for 15 %; on eight, sixteen at once took longer than ten (more time in the kernel).
JOBS="${TEST_JOBS:-$(($(nproc) + 2))}"
[ "$JOBS" -lt 2 ] && JOBS=2
# Each test has a HOME of its own, so GStreamer would scan every plugin again for each test that
# plays media (about a second of processor time each): the run keeps one plugin registry.
export GST_REGISTRY="$TMPDIR/gstreamer-registry.bin"
XVFB=(xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp")
start=$(date +%s)
status=0
# One run: the end-to-end tests, the longest, start first and run beside the others (their
# waits are for events on their own display, with bounds that allow for a busy machine).
"${XVFB[@]}" ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" "${selection[@]}" "$@" || status=$?
echo "tests took $(($(date +%s) - start)) s with $JOBS at once"
exit "$status"
