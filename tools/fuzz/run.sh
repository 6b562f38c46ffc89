#!/bin/bash
# Builds the content-model fuzzer with clang (libFuzzer, AddressSanitizer, UndefinedBehavior-
# Sanitizer) and runs it for a bounded time.
#   tools/fuzz/run.sh [WORK_DIR]     FUZZ_SECONDS (default 60)
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
WORK="${1:-$ROOT/build/fuzz}"
SECONDS_TO_RUN="${FUZZ_SECONDS:-60}"
CXX="${FUZZ_CXX:-clang++}"
command -v "$CXX" >/dev/null || { echo "fuzz: $CXX not found" >&2; exit 1; }
LAUNCHER=""
command -v ccache >/dev/null && LAUNCHER=ccache
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/lumenvia-ccache}"

SOURCES=(
  "$HERE/content_model_fuzzer.cpp"
  "$ROOT"/app/models/compaign_*.cpp
  "$ROOT/app/models/ad_proof_of_play_model.cpp"
  "$ROOT/app/core/clock.cpp"
  "$ROOT/app/core/json.cpp"
  "$ROOT/app/core/paths.cpp"
  "$ROOT/app/core/task.cpp"
  "$ROOT/app/core/time_format.cpp"
  "$ROOT/app/core/text.cpp"
  "$ROOT/app/utils/constants.cpp"
  "$ROOT/app/utils/media_items.cpp"
  "$ROOT/app/services/content_resend.cpp"
)
FLAGS=(-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -I"$ROOT/app" $(pkg-config --cflags glib-2.0))

mkdir -p "$WORK/obj" "$WORK/corpus" "$WORK/artifacts"
objects=()
pids=()
for src in "${SOURCES[@]}"; do
  obj="$WORK/obj/$(basename "${src%.cpp}").o"
  objects+=("$obj")
  $LAUNCHER "$CXX" "${FLAGS[@]}" -c "$src" -o "$obj" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
"$CXX" "${FLAGS[@]}" "${objects[@]}" $(pkg-config --libs glib-2.0) -o "$WORK/content_model_fuzzer"

cp -n "$HERE"/corpus/* "$WORK/corpus/" 2>/dev/null || true
cp -n "$ROOT/tests/content_model/data/realistic_message.json" "$WORK/corpus/" 2>/dev/null || true
# Console lines of the model go to stdout; keep the fuzzer's own report on stderr.
"$WORK/content_model_fuzzer" "$WORK/corpus" -dict="$HERE/content_model.dict" \
  -max_total_time="$SECONDS_TO_RUN" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -close_fd_mask=1 -artifact_prefix="$WORK/artifacts/" -print_final_stats=1
