#!/usr/bin/env bash
# What one kept-alive request costs the server in the kernel's terms: context
# switches, wake-ups, futex calls, polls, reads and sends per request, counted
# by perf's tracepoints (no hardware counters needed; a wake-up is counted
# where it is made, so the client's wake-ups of the server are not in it) for libpexo's page
# server and, beside it, libmicrohttpd with a thread per connection (the same
# architecture) under the same load from http_load. As root, also counts
# library events through uprobes: job runs, the answering job's looks at the
# answer, its spins, and its 1 ms retry waits.
#
#   bench/server_counts.sh [connections, default 10] [own: a context per connection]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh

connections=${1:-10}
mode=${2:-page}
bin=${PEXO_BENCH_BIN:-build/plain/bench}
lib=$(dirname "$bin")/libpexo.so.1
command -v perf >/dev/null || { echo "perf is missing (linux-perf)" >&2; exit 2; }

work=$(mktemp -d)
served_pid=
cleanup() {
    [ -n "$served_pid" ] && kill "$served_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

events=task-clock,sched:sched_switch,sched:sched_wakeup,sched:sched_process_fork
events+=,syscalls:sys_enter_futex,syscalls:sys_enter_poll,syscalls:sys_enter_read
events+=,syscalls:sys_enter_recvfrom,syscalls:sys_enter_sendto,syscalls:sys_enter_sendmsg
probes=()
if [ "$(id -u)" = 0 ] && [ -r "$lib" ]; then
    # The line of the answering job's 1 ms wait, found by its text.
    retry=$(grep -n 'wait_for(lock, kAnswerRetry)' server/server_jobs.cpp | cut -d: -f1)
    perf probe -q -d 'probe_libpexo:*' 2>/dev/null || true
    perf probe -q -x "$lib" --add "retry=server_jobs.cpp:$retry" 2>/dev/null &&
        probes+=(probe_libpexo:retry)
    perf probe -q -x "$lib" --add 'runjob=_ZN18TQVizuveScheduler26RunJobEP20TQVizuveJobAndParams' \
        2>/dev/null && probes+=(probe_libpexo:runjob)
    perf probe -q -x "$lib" --add 'look=_ZN26TQStandardWorkerObjectHTTP15dispatch_local0ERSt18condition_variable' \
        2>/dev/null && probes+=(probe_libpexo:look)
    perf probe -q -x "$lib" --add 'spin=_ZN26TQStandardWorkerObjectHTTP13SpinForAnswerEv' \
        2>/dev/null && probes+=(probe_libpexo:spin)
fi

# The server runs under perf stat from start to end (attaching to a running
# server fails when one of its job threads ends meanwhile); its whole life is
# counted, the load making nearly all of it.
# serve NAME PROGRAM ARGS...: starts it with its input on fd 3; sets served_pid.
serve() {
    local name=$1
    shift
    rm -f "$work/in"
    mkfifo "$work/in"
    perf stat -x, -o "$work/$name.stat" -e "$events$extra" -- "$@" <"$work/in" >"$work/$name.out" 2>&1 &
    served_pid=$!
    exec 3>"$work/in"
}

# finish NAME TITLE: ends the server and prints its counts per request.
finish() {
    local name=$1 title=$2
    echo quit >&3
    exec 3>&-
    wait "$served_pid" || true
    echo "$title: $(cat "$work/load")"
    # Each answer goes out in one send: the sends count the requests.
    awk -F, '$1 ~ /^[0-9.]+$/ { n[$3] = $1; order[++k] = $3 }
        END { r = n["syscalls:sys_enter_sendto"] + n["syscalls:sys_enter_sendmsg"]
              for (i = 1; i <= k; i++)
                  if (order[i] == "task-clock")
                      printf "  %-34s %6.1f µs of processor time per request\n", order[i], n[order[i]] * 1000 / r
                  else
                      printf "  %-34s %6.2f per request\n", order[i], n[order[i]] / r }' \
        "$work/$name.stat"
}

echo "load average $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores; $connections connections, $mode"
extra=""
[ ${#probes[@]} -gt 0 ] && extra=,$(IFS=,; echo "${probes[*]}")
p=$(free_port)
serve libpexo "$bin/page_server" "$p"
wait_for "http://127.0.0.1:$p/narvocss.css" || true
id=$(curl -s "http://127.0.0.1:$p/" | grep -o 'narvoid0x[0-9a-f]*kjyde' | tail -1)
curl -s -o "$work/page.html" "http://127.0.0.1:$p/page.html?narvoid=$id"
path="/page.html?narvoid=$id"
[ "$mode" = own ] && path=/page.html
"$bin/http_load" -t 2 -c "$connections" -d 5 --mode "$mode" "$p" "$path" >"$work/load"
finish libpexo libpexo
if [ -x "$bin/mhd_page_server" ]; then
    extra=""
    q=$(free_port)
    serve mhd "$bin/mhd_page_server" "$q" thread "$work/page.html"
    wait_for "http://127.0.0.1:$q/page.html" || true
    "$bin/http_load" -t 2 -c "$connections" -d 5 "$q" /page.html >"$work/load"
    finish mhd "libmicrohttpd, thread per connection"
fi
[ ${#probes[@]} -gt 0 ] && perf probe -q -d 'probe_libpexo:*' 2>/dev/null || true
