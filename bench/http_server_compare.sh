#!/usr/bin/env bash
# A context's page (1,582 bytes, rendered from its element tree on every
# request) served by libpexo beside the same bytes served by civetweb (a static
# file), nginx (a static file: the ceiling), libmicrohttpd with a thread per
# connection and with its epoll pool of 8 threads, and POCO's HTTPServer (the
# last three: small servers of the benchmark's own, bench/mhd_page_server.cpp
# and bench/poco_page_server.cpp), measured in one run, side by side.
#
#   bench/http_server_compare.sh [seconds per run, default 5] [stability seconds, default 20]
#
# Needs build/plain/bench/{page_server,http_load,mhd_page_server,
# poco_page_server} (scripts/test builds them), wrk, civetweb and nginx
# (scripts/deps bench installs them and the two libraries). A yardstick whose
# program is missing is left out.
#
# Loads (wrk -t 2 --latency): 10 and 100 kept-alive connections, and 10 and
# 100 connections with a new one per request ("Connection: close"). Each load
# runs twice, the servers taking turns, and the better run by requests/s
# counts. Then libpexo alone, with the benchmark's own client (http_load, two
# threads like wrk): every request to one context, and a context per
# connection (each connection first visits "/" and then loads the context the
# server opened for it); and new visits of "/" (the page "/" answers, then the
# forward it makes a browser do: a POST of its form to the new context's
# page), counted as whole visits. Columns: requests (or visits) per second,
# p50 and p99, errors (socket errors, answers not complete in time, answers
# other than 2xx), the server's peak RSS during the run (VmHWM, reset before
# it; nginx's processes added up) and the most threads seen, and the rate as a share of civetweb's. Before
# the load, the RSS that 100 idle kept-alive connections add, per connection.
# Then one long keep-alive run against libpexo with its RSS and threads each
# second, and last the visits (their contexts stay until their time-out).
# About seven minutes with the defaults. The machine may be shared: compare
# the servers within one run.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh

seconds=${1:-5}
stability=${2:-20}
bin=${PEXO_BENCH_BIN:-build/plain/bench}
app=${PEXO_APP:-$bin/page_server} # another build of it to compare
load_client=$bin/http_load
for tool in wrk civetweb curl nginx python3; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/deps bench" >&2; exit 2; }
done
for program in "$app" "$load_client"; do
    [ -x "$program" ] || { echo "$program is missing: scripts/test builds it" >&2; exit 2; }
done

work=$(mktemp -d)
pids=()
inputs=()
cleanup() {
    for fd in "${inputs[@]}"; do eval "exec $fd>&-" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT



# Starts a program fed by a fifo this script holds open (the yardsticks end
# when it closes, libpexo's page server serves on until it is killed); sets
# started_pid.
start_fed() {
    local name=$1
    shift
    mkfifo "$work/$name.in"
    "$@" <"$work/$name.in" >"$work/$name.out" 2>&1 &
    started_pid=$!
    pids+=("$started_pid")
    local fd
    exec {fd}>"$work/$name.in"
    inputs+=("$fd")
}

names=()   # the servers, in the order of the table
declare -A pid_of url_of port_of

# libpexo: the page server.
port=$(free_port)
start_fed libpexo "$app" "$port"
wait_for "http://127.0.0.1:$port/narvocss.css" || true
# The page: "/" forwards to the application's context, whose identifier the
# page's URL carries.
id=$(curl -s "http://127.0.0.1:$port/" | grep -o 'narvoid0x[0-9a-f]*kjyde' | tail -1)
[ -n "$id" ] || { echo "no context identifier from the page server" >&2; exit 1; }
names+=(libpexo)
pid_of[libpexo]=$started_pid
port_of[libpexo]=$port
url_of[libpexo]="http://127.0.0.1:$port/page.html?narvoid=$id"
mkdir "$work/www"
curl -s -o "$work/www/page.html" "${url_of[libpexo]}"
page="$work/www/page.html"
bytes=$(stat -c %s "$page")

# Registers a server started meanwhile once it serves the page's bytes.
add_server() {
    local name=$1 pid=$2 port=$3
    local url="http://127.0.0.1:$port/page.html"
    wait_for "$url" || true
    if ! cmp -s <(curl -s "$url") "$page"; then
        echo "$name serves other bytes" >&2
        cat "$work/$name.out" "$work/$name.err" 2>/dev/null >&2 || true
        exit 1
    fi
    names+=("$name")
    pid_of[$name]=$pid
    port_of[$name]=$port
    url_of[$name]=$url
}

# civetweb: the same bytes as a static file.
port=$(free_port)
civetweb -document_root "$work/www" -listening_ports "$port" -tcp_nodelay 1 \
    -num_threads 50 -enable_keep_alive yes >"$work/civetweb.out" 2>&1 &
pids+=($!)
add_server civetweb $! "$port"

# nginx: the same bytes as a static file, two workers, run as this user with
# a prefix of its own.
port=$(free_port)
mkdir -p "$work/nginx/logs"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 2;
user $(id -un) $(id -gn);
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
daemon off;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    keepalive_requests 1000000;
    tcp_nodelay on;
    server {
        listen 127.0.0.1:$port;
        root $work/www;
    }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" 2>"$work/nginx.err" &
pids+=($!)
add_server nginx $! "$port"

# libmicrohttpd, thread per connection and epoll pool, and POCO: programs of
# the benchmark's own over the same bytes.
missing=()
if [ -x "$bin/mhd_page_server" ]; then
    port=$(free_port)
    start_fed mhd-thread "$bin/mhd_page_server" "$port" thread "$page"
    add_server "mhd-thread" "$started_pid" "$port"
    port=$(free_port)
    start_fed mhd-pool "$bin/mhd_page_server" "$port" pool "$page"
    add_server "mhd-pool" "$started_pid" "$port"
else
    missing+=(libmicrohttpd)
fi
if [ -x "$bin/poco_page_server" ]; then
    port=$(free_port)
    start_fed poco "$bin/poco_page_server" "$port" "$page"
    add_server poco "$started_pid" "$port"
else
    missing+=(POCO)
fi

# A field added up over the process and its children (nginx's workers).
status_sum() {
    local total=0 p
    for p in "$1" $(cat "/proc/$1/task/$1/children" 2>/dev/null); do
        total=$(( total + $(status_field "$p" "$2" || echo 0) ))
    done
    echo "$total"
}

# RSS per idle kept-alive connection: 100 connections opened, one request
# each, then held open without traffic; (RSS with them - RSS before) / 100.
idle_rss() {
    local pid=$1 port=$2 path=$3 before after
    before=$(status_sum "$pid" VmRSS)
    python3 bench/idle_connections.py "$port" "$path" "$work/idle" 100 3 &
    local holder=$!
    for _ in $(seq 100); do [ -e "$work/idle" ] && break; sleep 0.1; done
    sleep 1
    after=$(status_sum "$pid" VmRSS)
    wait "$holder" 2>/dev/null || true
    rm -f "$work/idle"
    echo $(( (after - before) * 10 ))
}

# Starts the peak RSS (VmHWM) of a process and its children afresh, so that
# each run shows its own peak.
reset_peak() {
    local p
    for p in "$1" $(cat "/proc/$1/task/$1/children" 2>/dev/null); do
        echo 5 >"/proc/$p/clear_refs" 2>/dev/null || true
    done
}

# Samples a process's threads every 0.2 s into a file until stopped.
watch_threads() {
    local pid=$1 file=$2
    : >"$file"
    while kill -0 "$pid" 2>/dev/null; do
        status_sum "$pid" Threads >>"$file" || true
        sleep 0.2
    done
}

# wrk's latency ("357.00us", "4.70ms", "1.02s") in microseconds.
to_us() {
    awk -v v="$1" 'BEGIN {
        n = v + 0
        if (v ~ /us$/) f = 1; else if (v ~ /ms$/) f = 1000; else if (v ~ /s$/) f = 1000000; else f = 0
        printf "%.0f", n * f }'
}

# One run of a server under a load; leaves "rate p50 p99 errors" (p50 and p99
# in µs) in $work/result. Loads: keep-alive and close (wrk), page, own,
# visit and page-close, own-close (http_load).
measure() {
    local name=$1 connections=$2 load=$3
    local pid=${pid_of[$name]} url=${url_of[$name]}
    case "$load" in
    keep-alive | close)
        local header=()
        [ "$load" = close ] && header=(-H "Connection: close")
        wrk -t 2 -c "$connections" -d "${seconds}s" --latency "${header[@]}" "$url" >"$work/wrk.out" 2>&1 || true
        local rps p50 p99 errors non2xx
        rps=$(awk '/^Requests\/sec:/ { printf "%.0f", $2 }' "$work/wrk.out")
        p50=$(to_us "$(awk '$1 == "50%" { print $2 }' "$work/wrk.out")")
        p99=$(to_us "$(awk '$1 == "99%" { print $2 }' "$work/wrk.out")")
        errors=$(awk '/Socket errors:/ { s = 0; for (i = 3; i <= NF; i += 2) s += $(i + 1); print s }' "$work/wrk.out")
        non2xx=$(awk '/Non-2xx/ { print $NF }' "$work/wrk.out")
        echo "${rps:-0} ${p50:-0} ${p99:-0} $(( ${errors:-0} + ${non2xx:-0} ))" >"$work/result"
        ;;
    *)
        local mode=${load%-close} flags=()
        [ "$mode" != "$load" ] && flags=(--close)
        local path=/page.html
        [ "$mode" = page ] && path=${url#http://127.0.0.1:${port_of[$name]}}
        "$load_client" -t 2 -c "$connections" -d "$seconds" --mode "$mode" "${flags[@]}" \
            "${port_of[$name]}" "$path" >"$work/load.out" 2>&1 || true
        awk '{ print $2, $4, $6, $8 + $10 }' "$work/load.out" >"$work/result"
        ;;
    esac
}

# The page's context again when it has gone: the rows with a context per
# connection open more contexts than the server keeps (SetContextLimit), and
# the least recently used ones, the page's among them, are retired; every
# later request would then get the error page.
refresh_page_url() {
    local port=${port_of[libpexo]} code id
    code=$(curl -s -o /dev/null -w '%{http_code}' "${url_of[libpexo]}")
    [ "$code" = 200 ] && return
    id=$(curl -s "http://127.0.0.1:$port/" | grep -o 'narvoid0x[0-9a-f]*kjyde' | tail -1)
    [ -n "$id" ] || { echo "no context identifier from the page server" >&2; exit 1; }
    url_of[libpexo]="http://127.0.0.1:$port/page.html?narvoid=$id"
}

# A row: the better of two runs by rate; the servers take turns between the
# two (the caller runs round 1 for all, then round 2).
declare -A best
run() {
    local name=$1 connections=$2 load=$3 key="$1|$2|$3"
    [ "$name" = libpexo ] && refresh_page_url
    reset_peak "${pid_of[$name]}"
    watch_threads "${pid_of[$name]}" "$work/threads" &
    local watcher=$!
    measure "$name" "$connections" "$load"
    kill "$watcher" 2>/dev/null || true
    wait "$watcher" 2>/dev/null || true
    local threads hwm
    threads=$(sort -n "$work/threads" | tail -1)
    hwm=$(( $(status_sum "${pid_of[$name]}" VmHWM) / 1024 ))
    local result
    read -r -a result <"$work/result"
    local previous=(${best[$key]:-0})
    if [ "${result[0]:-0}" -ge "${previous[0]}" ]; then
        best[$key]="${result[*]} $hwm ${threads:-?}"
    fi
}

row() {
    local label=$1 name=$2 connections=$3 load=$4 key="$2|$3|$4"
    local r=(${best[$key]:-0 0 0 0 0 ?}) c=(${best[civetweb|$connections|$load]:-0})
    local share="-"
    [ "${c[0]}" -gt 0 ] && share=$(awk -v a="${r[0]}" -v b="${c[0]}" 'BEGIN { printf "%.2fx", a / b }')
    printf '| %s | %s | %s | %s | %s µs | %s µs | %s | %s MB | %s | %s |\n' "$label" "$name" \
        "$connections" "${r[0]}" "${r[1]}" "${r[2]}" "${r[3]}" "${r[4]}" "${r[5]}" "$share"
}

# Measured first, before the load has grown the servers' heaps.
idle="RSS per idle kept-alive connection (100 held open, before the load):"
for name in "${names[@]}"; do
    path=${url_of[$name]#http://127.0.0.1:${port_of[$name]}}
    idle+=" $name $(idle_rss "${pid_of[$name]}" "${port_of[$name]}" "$path") bytes,"
done

echo "page: $bytes bytes; $seconds s per run, best of two rounds; wrk -t 2; $(nproc) cores;" \
    "load average before $(cut -d' ' -f1-3 /proc/loadavg)"
echo "${idle%,}"
[ ${#missing[@]} -eq 0 ] || echo "left out (not built): ${missing[*]}"

loads=("10 keep-alive" "100 keep-alive" "10 close" "100 close")
for round in 1 2; do
    for entry in "${loads[@]}"; do
        read -r connections load <<<"$entry"
        for name in "${names[@]}"; do run "$name" "$connections" "$load"; done
    done
    # libpexo with the benchmark's own client.
    run libpexo 10 page
    run libpexo 10 own
    run libpexo 100 page
    run libpexo 100 own
    run libpexo 10 own-close
done

if [ "$stability" -gt 0 ]; then
    # Stability: a long keep-alive run against libpexo, RSS and threads each
    # second; the first samples after the warm-up against the last.
    pexo_pid=${pid_of[libpexo]}
    refresh_page_url
    {
        echo
        echo "libpexo, 100 connections kept alive for ${stability} s:"
    } >"$work/stability"
    wrk -t 2 -c 100 -d "${stability}s" --latency "${url_of[libpexo]}" >"$work/long.out" 2>&1 &
    long=$!
    : >"$work/samples"
    for second in $(seq "$stability"); do
        sleep 1
        echo "$second $(status_field "$pexo_pid" VmRSS) $(status_field "$pexo_pid" Threads)" >>"$work/samples"
    done
    wait "$long" || true
    {
        awk 'NR == 5 { r5 = $2; t5 = $3 } { r = $2; t = $3; if ($3 > tmax) tmax = $3 }
             END { printf "  RSS after 5 s %d KB, at the end %d KB; threads after 5 s %d, at the end %d, at most %d\n", r5, r, t5, t, tmax }' \
            "$work/samples"
        awk '/^Requests\/sec:/ { rps = $2 } $1 == "99%" { p99 = $2 } /Socket errors:/ { errors = $0 }
             /Non-2xx/ { non2xx = $NF }
             END { printf "  requests/s %s, p99 %s, errors: %s, non-2xx answers: %s\n", rps, p99,
                   errors == "" ? "none" : errors, non2xx == "" ? 0 : non2xx }' "$work/long.out"
        echo "  after the run: $(status_field "$pexo_pid" Threads) threads, $(( $(status_field "$pexo_pid" VmRSS) / 1024 )) MB"
    } >>"$work/stability"
fi

# Visits last: every visit opens a context that lives until its time-out,
# and their memory would show in every row measured after them.
run libpexo 10 visit
run libpexo 10 visit
echo "load average after $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "| load | server | connections | requests/s | p50 | p99 | errors | peak RSS | peak threads | x civetweb |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|"
for entry in "${loads[@]}"; do
    read -r connections load <<<"$entry"
    for name in "${names[@]}"; do row "$load (wrk)" "$name" "$connections" "$load"; done
done
row "keep-alive, one context (http_load)" libpexo 10 page
row "keep-alive, a context per connection (http_load)" libpexo 10 own
row "keep-alive, one context (http_load)" libpexo 100 page
row "keep-alive, a context per connection (http_load)" libpexo 100 own
row "close, a context per connection (http_load)" libpexo 10 own-close
row "new visits of / (visits/s, http_load)" libpexo 10 visit

if [ -s "$work/stability" ]; then cat "$work/stability"; fi
