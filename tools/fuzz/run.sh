#!/bin/bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for a bounded time, one after another.
#   tools/fuzz/run.sh [--build-only|--run-only] [WORK_DIR] [TARGET...]
#                                                FUZZ_SECONDS per target (default 60)
# --build-only builds the targets and runs none (the build step does this); --run-only runs
# targets built before (CTest does this, one target per test).
# The content-model target is built from its own sources; the others instrument the readers
# they drive and take the rest of the player from the build's library (BUILD_DIR, default
# <root>/build). Prints one line per target: runs, seconds, crashes. Exits non-zero when any
# target found a crash (the input is kept in WORK_DIR/<target>/artifacts).
set -uo pipefail
MODE=all
case "${1:-}" in
  --build-only) MODE=build; shift ;;
  --run-only) MODE=run; shift ;;
esac
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
WORK="${1:-$ROOT/build/fuzz}"
shift || true
SECONDS_TO_RUN="${FUZZ_SECONDS:-60}"
BUILD="${BUILD_DIR:-$ROOT/build}"
CXX="${FUZZ_CXX:-clang++}"
command -v "$CXX" >/dev/null || { echo "fuzz: $CXX not found" >&2; exit 1; }
LAUNCHER=""
command -v ccache >/dev/null && LAUNCHER=ccache
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/lumenvia-ccache}"

ALL_TARGETS=(content_model mqtt_messages playlist kiosk triggers settings attributes page_messages local_api data_feed)
TARGETS=("$@")
[ ${#TARGETS[@]} -eq 0 ] && TARGETS=("${ALL_TARGETS[@]}")

CONTENT_MODEL_SOURCES=(
  "$ROOT"/app/models/compaign_*.cpp
  "$ROOT/app/models/ad_proof_of_play_model.cpp"
  "$ROOT/app/core/clock.cpp"
  "$ROOT/app/core/json.cpp"
  "$ROOT/app/core/json_decoding.cpp"
  "$ROOT/app/core/json_fields.cpp"
  "$ROOT/app/core/json_scan.cpp"
  "$ROOT/app/core/json_text.cpp"
  "$ROOT/app/core/memory_return.cpp"
  "$ROOT/app/core/ordered_text_work.cpp"
  "$ROOT/app/core/shared_text.cpp"
  "$ROOT/app/core/paths.cpp"
  "$ROOT/app/core/task.cpp"
  "$ROOT/app/core/time_format.cpp"
  "$ROOT/app/core/text.cpp"
  "$ROOT/app/utils/constants.cpp"
  "$ROOT/app/utils/media_items.cpp"
  "$ROOT/app/services/content_resend.cpp"
)
# The readers of outside input, instrumented for the targets that link the player library.
READER_SOURCES=(
  "$ROOT/app/core/json.cpp"
  "$ROOT/app/core/json_scan.cpp"
  "$ROOT/app/services/content_resend.cpp"
  "$ROOT/app/models/play_list_model.cpp"
  "$ROOT/app/services/linux_kiosk_model.cpp"
  "$ROOT/app/services/linux_kiosk_schedule.cpp"
  "$ROOT/app/services/linux_interactivity.cpp"
  "$ROOT/app/services/linux_interactivity_sources.cpp"
  "$ROOT"/app/services/linux_configuration*.cpp
  "$ROOT/app/utils/configuration_policy.cpp"
  "$ROOT/app/services/player_attributes.cpp"
  "$ROOT/app/services/app_sdk.cpp"
  "$ROOT/app/services/app_sdk_title.cpp"
  "$ROOT/app/services/linux_plugins.cpp"
  "$ROOT/app/utils/outside_json.cpp"
  "$ROOT/app/services/data_feed_binding.cpp"
)
PACKAGES="glib-2.0 gio-2.0 gio-unix-2.0 gtk+-3.0 webkit2gtk-4.1 libsoup-3.0 gstreamer-1.0 librsvg-2.0 gdk-pixbuf-2.0 libqrencode libpcre2-8 libcrypto"
# clang 14 cannot assemble coroutines instrumented by UndefinedBehaviorSanitizer ("Cannot represent a
# difference across sections"), so the targets over the (coroutine-based) services run under
# AddressSanitizer alone; the content model keeps both.
SANITIZE="${FUZZ_SANITIZE:-address}"
FLAGS=(-std=c++20 -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,$SANITIZE -I"$ROOT/app"
       $(pkg-config --cflags $PACKAGES))
LINK=(-fsanitize=fuzzer,$SANITIZE)
MODEL_FLAGS=(-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
             -fno-sanitize-recover=undefined -I"$ROOT/app" $(pkg-config --cflags glib-2.0 gio-2.0))
MODEL_LINK=(-fsanitize=fuzzer,address,undefined)
JOBS="${FUZZ_JOBS:-$(nproc)}"
# Units over a precompiled header are cached only when the cache may leave out its build time.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

# Builds a precompiled header with the flags named by the first argument and adds it to them:
# the standard library, nlohmann/json and GLib are then parsed once, not once per source.
precompile() {
  local -n pflags="$1"
  local header="$2" out="$WORK/pch/$(basename "${2%.hpp}").pch"
  mkdir -p "$WORK/pch"
  # The header keeps the absolute path of what it was made from, and the compiler refuses it once
  # that file is gone: it is cached only for the clone at this path (relative paths would let a
  # clone take the header of another clone, removed since).
  CCACHE_BASEDIR="" $LAUNCHER "$CXX" "${pflags[@]}" -Xclang -fno-pch-timestamp -x c++-header "$header" -o "$out" || return 1
  pflags+=(-include-pch "$out")
}

# Writes the sources into batches of BATCH files, each one unit that includes them, into dir;
# prints the batches' paths. A batch is parsed once, as the player library's own batches are.
BATCH="${FUZZ_BATCH:-8}"
batches() {
  local dir="$1"; shift
  mkdir -p "$dir"
  local i=0 batch=""
  for src in "$@"; do
    if [ $((i % BATCH)) -eq 0 ]; then
      [ -n "$batch" ] && echo "$batch"
      batch="$dir/batch_$((i / BATCH)).cpp"
      : >"$batch"
    fi
    printf '#include "%s"\n' "$src" >>"$batch"
    i=$((i + 1))
  done
  [ -n "$batch" ] && echo "$batch"
}

# Compiles the sources into objDir (in parallel) with the flags named by the first argument;
# prints the object paths.
compile() {
  local -n flags="$1"; shift
  local objDir="$1"; shift
  mkdir -p "$objDir"
  local pids=() objects=()
  for src in "$@"; do
    local obj="$objDir/$(basename "${src%.cpp}").o"
    objects+=("$obj")
    $LAUNCHER "$CXX" "${flags[@]}" -c "$src" -o "$obj" >&2 &
    pids+=($!)
    if [ ${#pids[@]} -ge "$JOBS" ]; then wait "${pids[0]}" || return 1; pids=("${pids[@]:1}"); fi
  done
  for pid in "${pids[@]}"; do wait "$pid" || return 1; done
  printf '%s\n' "${objects[@]}"
}

build() {
  local target="$1" exe="$WORK/$1/$1_fuzzer"
  mkdir -p "$WORK/$target"
  local harness
  if [ "$target" = content_model ]; then
    local objects
    harness=$(compile MODEL_FLAGS "$WORK/$target/obj" "$HERE/${target}_fuzzer.cpp") || return 1
    objects=$(compile MODEL_FLAGS "$WORK/content_model/obj" \
      $(batches "$WORK/content_model/batches" "${CONTENT_MODEL_SOURCES[@]}")) || return 1
    "$CXX" "${MODEL_FLAGS[@]}" "${MODEL_LINK[@]}" $harness $objects $(pkg-config --libs glib-2.0 gio-2.0) -o "$exe"
  else
    harness=$(compile FLAGS "$WORK/$target/obj" "$HERE/${target}_fuzzer.cpp") || return 1
    [ -f "$BUILD/libplayer-app.so" ] || { echo "fuzz: $BUILD/libplayer-app.so not built" >&2; return 1; }
    "$CXX" "${FLAGS[@]}" "${LINK[@]}" $harness $READERS -L"$BUILD" -lplayer-app -Wl,-rpath,"$BUILD" \
      $(pkg-config --libs $PACKAGES) -lpaho-mqtt3as -o "$exe"
  fi
}

mkdir -p "$WORK"
if [ "$MODE" != run ]; then
  precompile FLAGS "$HERE/precompiled_gtk.hpp" || { echo "fuzz: the precompiled header failed" >&2; exit 1; }
  precompile MODEL_FLAGS "$HERE/precompiled.hpp" || { echo "fuzz: the precompiled header failed" >&2; exit 1; }
fi
READERS=""
for target in "${TARGETS[@]}"; do
  if [ "$MODE" != run ] && [ "$target" != content_model ]; then
    READERS=$(compile FLAGS "$WORK/readers" $(batches "$WORK/readers/batches" "${READER_SOURCES[@]}")) ||
      { echo "fuzz: building the readers failed" >&2; exit 1; }
    break
  fi
done

failed=0
summary=()
if [ "$MODE" = build ]; then
  # Each target's harness and link are steps of their own: they run side by side.
  pids=()
  for target in "${TARGETS[@]}"; do
    build "$target" &
    pids+=($!)
  done
  for i in "${!TARGETS[@]}"; do
    if wait "${pids[$i]}"; then
      summary+=("${TARGETS[$i]}: built")
    else
      echo "fuzz: building ${TARGETS[$i]} failed" >&2
      failed=1
      summary+=("${TARGETS[$i]}: build failed")
    fi
  done
  printf 'fuzz %s\n' "${summary[@]}"
  exit $failed
fi
for target in "${TARGETS[@]}"; do
  if [ "$MODE" = run ]; then
    if [ ! -x "$WORK/$target/${target}_fuzzer" ]; then
      echo "fuzz: $WORK/$target/${target}_fuzzer is not built" >&2
      failed=1
      summary+=("$target: not built")
      continue
    fi
  elif ! build "$target"; then
    echo "fuzz: building $target failed" >&2
    failed=1
    summary+=("$target: build failed")
    continue
  fi
  corpus="$WORK/$target/corpus"
  mkdir -p "$corpus" "$WORK/$target/artifacts"
  cp -n "$HERE/corpus/$target"/* "$corpus/" 2>/dev/null || true
  [ "$target" = content_model ] && cp -n "$ROOT/tests/content_model/data/realistic_message.json" "$corpus/" 2>/dev/null
  dict=()
  [ -f "$HERE/$target.dict" ] && dict=(-dict="$HERE/$target.dict")
  [ -f "$HERE/$target.dict" ] || dict=(-dict="$HERE/json.dict")
  log="$WORK/$target/last_run.log"
  # Console lines of the player go to stdout; the fuzzer's own report stays on stderr.
  "$WORK/$target/${target}_fuzzer" "$corpus" "${dict[@]}" -max_total_time="$SECONDS_TO_RUN" -max_len=262144 \
    -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 -artifact_prefix="$WORK/$target/artifacts/" \
    -print_final_stats=1 2>"$log"
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  secs=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  crashes=0
  if [ $status -ne 0 ]; then
    crashes=1
    failed=1
    tail -40 "$log" >&2
  fi
  summary+=("$target: ${runs:-0} runs in ${SECONDS_TO_RUN} s (${secs:-0}/s), $crashes crash(es)")
done
printf 'fuzz %s\n' "${summary[@]}"
exit $failed
