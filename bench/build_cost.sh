#!/bin/bash
# What a cold build costs: a fresh clone of a commit (default HEAD) configured and built from
# nothing with the compiler cache off. Prints the wall time, the CPU time of every process of
# the build (user and system) and the ten slowest build steps. Not part of the tests.
#   bash bench/build_cost.sh [--sanitize] [--fill-cache] [COMMIT]
# --sanitize    the sanitizer build of the headless tests, as the second half of .ci/run builds it
# --fill-cache  compile through the shared compiler cache instead (each miss then also pays the
#               cache's own work); the figures are then a cold build only when that cache is empty
# BUILD_JOBS    compile jobs at once (default: ninja's choice)
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=0
fill_cache=0
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) sanitize=1 ;;
    --fill-cache) fill_cache=1 ;;
    *) break ;;
  esac
  shift
done
commit="$(git rev-parse "${1:-HEAD}")"
work="$(mktemp -d "${TMPDIR:-/tmp}/build-cost-XXXXXX")"
trap 'rm -rf "$work"' EXIT
git clone -q --no-checkout . "$work/clone"
git -C "$work/clone" checkout -q "$commit"
[ "$fill_cache" = 1 ] || export CCACHE_DISABLE=1

build() {
  if [ "$sanitize" = 1 ]; then
    # The programs that `scripts/test.sh --sanitize --headless` runs.
    bash scripts/test.sh --build-only --sanitize --headless
  else
    bash scripts/build.sh
  fi
}
cd "$work/clone"
echo "cold build of $(git log -1 --format='%h %s' | cut -c1-70) on $(nproc) processors" \
     "($([ "$sanitize" = 1 ] && echo sanitizer headless || echo plain), cache $([ "$fill_cache" = 1 ] && echo filling || echo off))"
TIMEFORMAT='%R %U %S'
{ time build >"$work/build.log" 2>&1 || { tail -40 "$work/build.log"; exit 1; }; } 2>"$work/time"
read -r real user sys < "$work/time"
awk -v real="$real" -v user="$user" -v sys="$sys" 'BEGIN {
  printf "wall time   %6.1f min\n", real / 60
  printf "CPU time    %6.1f min (user %.1f, system %.1f)\n", (user + sys) / 60, user / 60, sys / 60 }'
dir=build
[ "$sanitize" = 1 ] && dir=build-asan
echo "slowest steps (seconds):"
# .ninja_log: start and end in milliseconds, then the output's mtime and path; a step with
# several outputs has one line per output, with the same start and end.
awk -F'\t' '!/^#/ { key = $1 " " $2; if (!(key in first)) { first[key] = $4; order[++n] = key } else more[key]++ }
  END { for (i = 1; i <= n; i++) { k = order[i]; split(k, t, " ")
        printf "%8.1f  %s%s\n", (t[2] - t[1]) / 1000, first[k], more[k] ? " (and " more[k] " more)" : "" } }' \
  "$dir/.ninja_log" | sort -rn | head -10
