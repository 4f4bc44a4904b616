#!/usr/bin/env bash
# Newcomers at libpexo's connection limit (256 places, page_server's default),
# two builds side by side, taking turns, with bench/http_crowd as the clients:
#   1. burst: 256 kept-alive connections ask without a pause, then 2000
#      newcomers come, 200 at a time (and again 20 at a time), each with one
#      request: answers per second to the newcomers and the time from the
#      connect to the answer (503, or 200 where a place came free);
#   2. mixed: 1200 clients asking on kept-alive connections and 600 that open
#      a new connection for every request, for 15 s: how the requests on
#      fresh connections fare.
#
#   PEXO_BEFORE=/base/build/bench/page_server bench/http_crowd.sh [ROUNDS]
#   PEXO_APP=/other/build/bench/page_server ...     # the "after" build
#
# Needs build/plain/bench/{page_server,http_crowd}. "before" is optional (a
# build of the branch point: `git archive $(git merge-base HEAD main)`,
# configured with -DPEXO_BUILD_BENCH=ON, target page_server). About a
# minute per build and round. Only 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh

rounds=${1:-1}
bin=${PEXO_BENCH_BIN:-build/plain/bench}
after=$(readlink -f "${PEXO_APP:-$bin/page_server}")
clients=$(readlink -f "$bin/http_crowd")
builds=()
[ -n "${PEXO_BEFORE:-}" ] && builds+=("before=$(readlink -f "$PEXO_BEFORE")")
builds+=("after=$after")
for build in "${builds[@]}" "x=$clients"; do
    program=${build#*=}
    [ -x "$program" ] || { echo "$program is missing: scripts/test builds it" >&2; exit 2; }
done
ulimit -n 8192

work=$(mktemp -d)
trap fed_cleanup EXIT

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$rounds"); do
    for build in "${builds[@]}"; do
        name=${build%%=*}
        echo "== round $round, $name (${build#*=})"
        start_fed_server "${build#*=}"
        "$clients" burst "$port" 256 2000 200 | sed "s/^/$name burst, 200 at a time: /"
        quit_fed_server
        start_fed_server "${build#*=}"
        "$clients" burst "$port" 256 2000 20 | sed "s/^/$name burst, 20 at a time: /"
        quit_fed_server
        start_fed_server "${build#*=}"
        "$clients" mixed "$port" 1200 600 15 | sed "s/^/$name mixed: /"
        quit_fed_server
    done
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
