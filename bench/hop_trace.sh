#!/usr/bin/env bash
# Where a kept-alive request's time goes in libpexo, hop by hop: the page
# server of a build that time-stamps the server's hand-overs (PEXO_TRACE_HOPS)
# under http_load with its own time stamps, at 10 and 100 connections, every
# request to one context and a context per connection; bench/hop_table.py
# joins the two traces and prints the table (median and p90 per hop, µs).
#
#   cmake -S . -B build/trace -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
#       -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g -DNDEBUG" -DPEXO_BUILD_TESTS=OFF \
#       -DPEXO_BUILD_BENCH=ON -DPEXO_TRACE_HOPS=ON
#   cmake --build build/trace --target page_server http_load
#   bench/hop_trace.sh [seconds per run, default 5]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh

seconds=${1:-5}
app=${PEXO_TRACE_APP:-build/trace/bench/page_server}
plain=${PEXO_APP:-build/plain/bench/page_server} # untraced, for the trace's own cost
client=${PEXO_LOAD_CLIENT:-build/trace/bench/http_load}
for program in "$app" "$client"; do
    [ -x "$program" ] || { echo "$program is missing (see the head of $0)" >&2; exit 2; }
done

work=$(mktemp -d)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT


# One run: a fresh server (its trace is written when it ends), the load, the
# server's end.
trace() {
    local name=$1 connections=$2 mode=$3 server=${4:-$app} p
    p=$(free_port)
    rm -f "$work/in"
    mkfifo "$work/in"
    PEXO_TRACE_HOPS_FILE="$work/$name.server" "$server" "$p" <"$work/in" >"$work/$name.out" 2>&1 &
    server_pid=$!
    exec 3>"$work/in"
    wait_for "http://127.0.0.1:$p/narvocss.css" || true
    local path=/page.html
    if [ "$mode" = page ]; then
        local id
        id=$(curl -s "http://127.0.0.1:$p/" | grep -o 'narvoid0x[0-9a-f]*kjyde' | tail -1)
        path="/page.html?narvoid=$id"
    fi
    echo "$name: $("$client" -t 2 -c "$connections" -d "$seconds" --mode "$mode" \
        --trace "$work/$name.client" "$p" "$path")" >&2
    echo quit >&3
    exec 3>&-
    wait "$server_pid" || true
    server_pid=
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores" >&2
trace one10 10 page
trace own10 10 own
trace one100 100 page
trace own100 100 own
# The same load on a build without the trace: what the time stamps cost.
[ -x "$plain" ] && trace untraced10 10 page "$plain"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
python3 bench/hop_table.py \
    "10, one context=$work/one10.server,$work/one10.client" \
    "10, a context each=$work/own10.server,$work/own10.client" \
    "100, one context=$work/one100.server,$work/one100.client" \
    "100, a context each=$work/own100.server,$work/own100.client"
