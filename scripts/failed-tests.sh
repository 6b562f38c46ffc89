#!/bin/bash
# Prints each test that did not pass in the last CTest run of a build folder: its assertion and
# sanitizer lines and the end of what it printed, so a run whose log is read from its end still
# shows what failed and why.
#   bash scripts/failed-tests.sh BUILD_DIR [SINCE]   (SINCE: seconds since 1970; an older log is
#                                                   from an earlier run and is not shown)
set -uo pipefail
log="$1/Testing/Temporary/LastTest.log"
since="${2:-0}"
if [ ! -f "$log" ] || [ "$(stat -c %Y "$log")" -lt "$since" ]; then
  echo "no test ran in $1 (see the build's output above)"
  exit 0
fi
awk '
  / Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); n = 0; k = 0; more = 0; inside = 0; next }
  /^Output:$/ { inside = 1; next }
  /^<end of output>$/ { inside = 0; next }
  inside {
    tail[n++ % 12] = $0
    # An assertion and the lines that say what it compared; sanitizer and time-out lines.
    if ($0 ~ /: Failure$/) more = 6
    if (k < 24 && (more > 0 || $0 ~ /ERROR: |runtime error|^SUMMARY: |Timeout|[Tt]imed out/)) key[k++] = $0
    if (more > 0) more--
    next
  }
  /^Test / && !/^Test Passed\.$/ && !/^Test time/ {
    printf "---- %s: %s\n", name, $0
    for (i = 0; i < k; i++) print "  | " key[i]
    print "  | ... last lines:"
    for (i = (n > 12 ? n - 12 : 0); i < n; i++) print "  | " tail[i % 12]
  }
' "$log"
