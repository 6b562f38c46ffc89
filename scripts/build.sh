#!/bin/bash
# Configures and builds everything (ccache outside the clone keeps rebuilds fast).
#   BUILD_DIR   the build folder (default ./build)
#   BUILD_TYPE  CMake build type (default RelWithDebInfo)
#   SANITIZE=1  AddressSanitizer and UndefinedBehaviorSanitizer (give it a folder of its own)
#   BUILD_JOBS  compile jobs at once (default: ninja's choice)
#   BUILD_TARGETS  only these ninja targets, space-separated (default: everything)
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/lumenvia-ccache}"
# Paths relative to the clone, so every clone and work tree shares one cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
BUILD_DIR="${BUILD_DIR:-build}"
SANITIZE_OPTION=OFF
[ "${SANITIZE:-0}" = 1 ] && SANITIZE_OPTION=ON
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DLUMENVIA_SANITIZE="$SANITIZE_OPTION" >/dev/null
# shellcheck disable=SC2086  # BUILD_TARGETS is a list of target names
ninja -C "$BUILD_DIR" ${BUILD_JOBS:+-j "$BUILD_JOBS"} ${BUILD_TARGETS:-}
