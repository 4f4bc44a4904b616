#!/usr/bin/env bash
# A soak of the hand-over between a connection's reading job and its
# answering job: two page servers share two cores (with a busy loop beside
# them unless --quiet), each under 48 kept-alive clients that load contexts
# of their own, open a new context with 5 % of their requests (the bound of 8
# living contexts retires others all the time) and send 30 % as POSTs naming
# earlier contexts, mostly retired. A request not answered within 20 s is
# counted as stalled; every line must end with "stalled 0".
#
#   bench/answer_soak.sh [SECONDS] [--quiet]     (default 600 s)
#
# Needs build/plain/bench/{page_server,http_load} (scripts/test builds them)
# and taskset (util-linux). Only 127.0.0.1 is loaded; everything it starts
# ends with it.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh

seconds=600
busy=true
for argument in "$@"; do
    case "$argument" in
        --quiet) busy=false ;;
        *) seconds=$argument ;;
    esac
done
bin=${PEXO_BENCH_BIN:-build/plain/bench}
cores=$(nproc)
[ "$cores" -ge 4 ] || { echo "answer_soak: needs 4 cores (2 for the servers, the rest for the clients)" >&2; exit 2; }
client_cores=2-$((cores - 1))

pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

if $busy; then
    taskset -c 0,1 bash -c 'while :; do :; done' &
    pids+=($!)
fi
ports=()
for _ in 1 2; do
    port=$(free_port)
    taskset -c 0,1 "$bin/page_server" "$port" 8 </dev/null >/dev/null 2>&1 &
    pids+=($!)
    wait_for "http://127.0.0.1:$port/" || { echo "answer_soak: server on $port did not start" >&2; exit 1; }
    ports+=("$port")
done

out=$(mktemp -d)
for port in "${ports[@]}"; do
    taskset -c "$client_cores" "$bin/http_load" -c 48 -t 2 -d "$seconds" --mode own \
        --fresh 5 --stale 30 --stall 20 "$port" /page.html >"$out/$port" &
done
wait $(jobs -p | tail -n 2)
status=0
for port in "${ports[@]}"; do
    echo "server $port: $(cat "$out/$port")"
    grep -q " stalled 0$" "$out/$port" || status=1
done
rm -rf "$out"
exit $status
