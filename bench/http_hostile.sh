#!/usr/bin/env bash
# libpexo's server (bench/page_server) against peers it must survive, with
# bench/http_hostile as the peers and as the normal client whose answer time
# counts:
#   1. 600 connections that send nothing, held open while a normal client
#      asks every half second for 10 s;
#   2. 300 slowloris connections (a byte of a head every 3 s, connecting
#      again when closed) while the normal client asks for 15 s;
#   3. 20 pipelined requests in one write, 5 runs;
#   4. "quit" while 3 peers that asked for a 64 MB file read nothing: the
#      time until the process has ended.
# Threads and RSS (VmRSS) of the server before each load, during it (at its
# end) and 12 s after it (parked job threads end after 10 s idle).
#
#   bench/http_hostile.sh
#   PEXO_APP=/other/build/bench/page_server bench/http_hostile.sh   # another build
#
# Needs build/plain/bench/{page_server,http_hostile} (scripts/test builds
# them). About two minutes when the server copes, three when quitting hangs.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh

bin=${PEXO_BENCH_BIN:-build/plain/bench}
app=$(readlink -f "${PEXO_APP:-$bin/page_server}")
peers=$(readlink -f "$bin/http_hostile")
for program in "$app" "$peers"; do
    [ -x "$program" ] || { echo "$program is missing: scripts/test builds it" >&2; exit 2; }
done
command -v python3 >/dev/null || { echo "python3 is missing" >&2; exit 2; }
ulimit -n 4096

work=$(mktemp -d)
trap fed_cleanup EXIT

# The server runs in the work directory (its start path "nix" holds the
# large file), fed by a fifo that this script holds open (bench/common.sh).
start_server() { start_fed_server "$app"; }

# Sends "quit" and prints how long the server took to end.
quit_server() {
    local start end
    start=$(date +%s.%N)
    quit_fed_server
    end=$(date +%s.%N)
    python3 -c "print(f'quit took {$end - $start:.2f} s')"
}

# "threads N, RSS M MiB" of the server now.
usage() {
    awk '/^Threads:/ {t=$2} /^VmRSS:/ {r=$2} END {printf "threads %d, RSS %.1f MiB", t, r/1024}' \
        "/proc/$server_pid/status"
}

# Runs a load in the background, reads the server's usage just before it ends
# (at `during` seconds), and 12 s after it.
measure() {
    local during=$1
    shift
    local before
    before=$(usage)
    "$peers" "$@" >"$work/load" &
    local load=$!
    sleep "$during"
    local mid
    mid=$(usage)
    wait "$load"
    cat "$work/load"
    sleep 12
    echo "  before: $before; during: $mid; after: $(usage)"
}

mkdir -p "$work/nix"
head -c $((64 << 20)) /dev/zero >"$work/nix/big.bin"

echo "== $app"
start_server
measure 10 silent "$port" 600 10
measure 17 slowloris "$port" 300 15
"$peers" pipeline "$port" 20 5
quit_server

start_server
exec {hold}> >("$peers" nonreading "$port" 3 /big.bin >"$work/hold")
for _ in $(seq 50); do
    grep -q holding "$work/hold" 2>/dev/null && break
    sleep 0.1
done
cat "$work/hold"
sleep 2 # the server's sends stall on the peers' full windows
echo "  holding: $(usage)"
quit_server
eval "exec $hold>&-"
