#!/usr/bin/env bash
# Times CI as a two-core machine runs it: a clean clone of HEAD (or the commit given), ./test.sh pinned to two cores,
# the wall time of each build and test pass as ./test.sh prints them. Keep other work off the two cores while it runs.
#   scripts/time-ci.sh [commit] [cores]      e.g. scripts/time-ci.sh HEAD 6,7
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
commit=${1:-HEAD}
cores=${2:-0,1}
work=$(mktemp -d /tmp/mirvel-ci.XXXXXX)
git clone -q "$repo" "$work/clone"
git -C "$work/clone" checkout -q "$(git -C "$repo" rev-parse "$commit")"
echo "clean clone of $(git -C "$work/clone" log --oneline -1) in $work, cores $cores"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
start=$SECONDS
status=0
taskset -c "$cores" "$work/clone/test.sh" > "$work/test.log" 2>&1 || status=$?
grep -E '^== .* ==$' "$work/test.log" || true
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "all: $(( (SECONDS - start) / 60 )) min $(( (SECONDS - start) % 60 )) s, exit $status (log: $work/test.log)"
exit $status
