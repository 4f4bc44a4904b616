#!/usr/bin/env bash
# The connection limit's case on the 32-bit target: 256 kept-alive
# connections, every request to one context's page, against the page server
# of an armhf build run under qemu-arm. Two builds side by side (before and
# after a change), taking turns run by run; the ratio within a pair counts,
# qemu's own speed does not. Columns: requests per second, p50, p99, errors
# (http_load), the emulator's peak RSS (VmHWM, reset before each run) and the
# most threads seen; and the RSS that 256 idle kept-alive connections add,
# per connection.
#
# An armhf page server (the bench folder's Google Benchmark programs are not
# cross-built, so it is compiled by hand against a library-only build):
#   cmake -S . -B build/armhf-bench -G Ninja \
#       -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake \
#       -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
#       -DPEXO_BUILD_TESTS=OFF -DPEXO_BUILD_BENCH=OFF
#   cmake --build build/armhf-bench --target pexo
#   arm-linux-gnueabihf-g++ -std=c++17 -O2 -DNDEBUG -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64 \
#       -I. bench/page_server.cpp -Lbuild/armhf-bench -lpexo -pthread \
#       -Wl,-rpath,$PWD/build/armhf-bench -o build/armhf-bench/page_server
#
#   bench/arm_connections.sh NAME=PAGE_SERVER [NAME=PAGE_SERVER] [seconds, default 10] [rounds, default 2]
#
# Needs qemu-arm with the armhf libraries (scripts/deps test armhf) and
# build/plain/bench/http_load (scripts/test builds it).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh

servers=()
while [ $# -gt 0 ] && [[ "$1" == *=* ]]; do
    servers+=("$1")
    shift
done
seconds=${1:-10}
rounds=${2:-2}
connections=256
client=${PEXO_LOAD_CLIENT:-build/plain/bench/http_load}
[ ${#servers[@]} -gt 0 ] || { echo "usage: $0 NAME=PAGE_SERVER [NAME=PAGE_SERVER] [seconds] [rounds]" >&2; exit 2; }
[ -x "$client" ] || { echo "$client is missing: scripts/test builds it" >&2; exit 2; }
command -v qemu-arm >/dev/null || { echo "qemu-arm is missing: scripts/deps test armhf" >&2; exit 2; }

work=$(mktemp -d)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT


# RSS per idle kept-alive connection: the connections opened, one request
# each, then held open without traffic.
idle_rss() {
    local pid=$1 p=$2 path=$3 before after
    before=$(status_field "$pid" VmRSS)
    python3 bench/idle_connections.py "$p" "$path" "$work/idle" "$connections" 4 &
    local holder=$!
    for _ in $(seq 600); do [ -e "$work/idle" ] && break; sleep 0.1; done
    sleep 2
    after=$(status_field "$pid" VmRSS)
    wait "$holder" 2>/dev/null || true
    rm -f "$work/idle"
    echo $(( (after - before) * 1024 / connections ))
}

run() {
    local name=$1 program=$2 p path id threads=0 t
    p=$(free_port)
    rm -f "$work/in"
    mkfifo "$work/in"
    qemu-arm -L /usr/arm-linux-gnueabihf -E LD_LIBRARY_PATH=/usr/arm-linux-gnueabihf/lib "$program" "$p" <"$work/in" >"$work/$name.out" 2>&1 &
    server_pid=$!
    exec 3>"$work/in"
    wait_for "http://127.0.0.1:$p/narvocss.css" 300 || true
    id=$(curl -s "http://127.0.0.1:$p/" | grep -o 'narvoid0x[0-9a-f]*kjyde' | tail -1)
    path="/page.html?narvoid=$id"
    local idle
    idle=$(idle_rss "$server_pid" "$p" "$path")
    echo 5 >"/proc/$server_pid/clear_refs" 2>/dev/null || true
    (
        while kill -0 "$server_pid" 2>/dev/null; do
            status_field "$server_pid" Threads
            sleep 0.5
        done
    ) >"$work/threads" &
    local watcher=$!
    local result
    result=$("$client" -t 2 -c "$connections" -d "$seconds" --mode page "$p" "$path" 2>&1 | tail -1)
    local peak
    peak=$(status_field "$server_pid" VmHWM)
    kill "$watcher" 2>/dev/null || true
    wait "$watcher" 2>/dev/null || true
    threads=$(sort -n "$work/threads" | tail -1)
    echo quit >&3
    exec 3>&-
    wait "$server_pid" 2>/dev/null || true
    server_pid=
    # "rate R p50_us P p99_us Q errors E non2xx N count C"
    set -- $result
    echo "| $name | $connections | $2 | $4 µs | $6 µs | $(( $8 + ${10} )) | $(( peak / 1024 )) MB | $threads | $idle bytes |"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
echo
echo "| build | connections | requests/s | p50 | p99 | errors | peak RSS | peak threads | idle RSS per connection |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
for _ in $(seq "$rounds"); do
    for entry in "${servers[@]}"; do
        run "${entry%%=*}" "${entry#*=}"
    done
done
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
