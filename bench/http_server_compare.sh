#!/usr/bin/env bash
# A context's page (about 1.5 KB, rendered from its element tree on every
# request) served by libpexo beside the same bytes served as a static file by
# civetweb (the yardstick) and nginx (the ceiling), measured by wrk in one
# run, side by side.
#
#   bench/http_server_compare.sh [seconds per run, default 10] [stability seconds, default 60]
#
# Needs build/plain/bench/page_server (scripts/test builds it), wrk, civetweb
# and nginx (scripts/deps bench installs them). For each server, 10 and 100
# connections, kept alive and a new connection per request ("Connection:
# close"): requests/s, p50 and p99 latency, wrk's errors and non-2xx answers,
# the server's peak RSS (VmHWM, all nginx processes added up) and threads, and
# its RSS per idle kept-alive connection (100 idle connections held open).
# Then one long keep-alive run against libpexo, with its RSS and threads
# sampled every second, to show that neither grows. The machine is shared:
# compare the servers within one run, not runs with each other.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-10}
stability=${2:-60}
app=${PEXO_APP:-build/plain/bench/page_server} # another build of it to compare
for tool in wrk civetweb curl nginx python3; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/deps bench" >&2; exit 2; }
done
[ -x "$app" ] || { echo "$app is missing: scripts/test builds it" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# Waits up to ten seconds for a server just started to answer the URL.
wait_for() {
    for _ in $(seq 100); do
        curl -s -o /dev/null "$1" && break
        sleep 0.1
    done
}

# libpexo: the page server, kept running by an input that never ends.
pexo_port=$(free_port)
mkfifo "$work/input"
"$app" "$pexo_port" <"$work/input" >"$work/pexo.out" 2>&1 &
pexo_pid=$!
pids+=("$pexo_pid")
exec 3>"$work/input" # holds the console's input open
wait_for "http://127.0.0.1:$pexo_port/narvocss.css"
# The page: "/" forwards to the application's context, whose identifier the
# page's URL carries.
id=$(curl -s "http://127.0.0.1:$pexo_port/" | grep -o 'narvoid0x[0-9a-f]*kjyde' | tail -1)
[ -n "$id" ] || { echo "no context identifier from the page server" >&2; exit 1; }
pexo_url="http://127.0.0.1:$pexo_port/page.html?narvoid=$id"
mkdir "$work/www"
curl -s -o "$work/www/page.html" "$pexo_url"
bytes=$(stat -c %s "$work/www/page.html")

# civetweb: the same bytes as a static file.
civet_port=$(free_port)
civetweb -document_root "$work/www" -listening_ports "$civet_port" -tcp_nodelay 1 \
    -num_threads 50 -enable_keep_alive yes >"$work/civetweb.out" 2>&1 &
civet_pid=$!
pids+=("$civet_pid")
wait_for "http://127.0.0.1:$civet_port/page.html"
civet_url="http://127.0.0.1:$civet_port/page.html"
cmp -s <(curl -s "$civet_url") "$work/www/page.html" || { echo "civetweb serves other bytes" >&2; exit 1; }

# nginx: the same bytes as a static file, two workers, run as this user with
# a prefix of its own.
nginx_port=$(free_port)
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
        listen 127.0.0.1:$nginx_port;
        root $work/www;
    }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" 2>"$work/nginx.err" &
nginx_pid=$!
pids+=("$nginx_pid")
wait_for "http://127.0.0.1:$nginx_port/page.html"
nginx_url="http://127.0.0.1:$nginx_port/page.html"
cmp -s <(curl -s "$nginx_url") "$work/www/page.html" || { echo "nginx serves other bytes" >&2; cat "$work/nginx.err" "$work/nginx/logs/error.log" >&2; curl -si "$nginx_url" | head -5 >&2; exit 1; }

status_field() { awk -v f="$2:" '$1 == f { print $2 }' "/proc/$1/status"; }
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
    python3 - "$port" "$path" "$pid" "$work/idle" <<'PY' &
import socket, sys, time
port, path, pid, flag = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
conns = []
for _ in range(100):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(("GET %s HTTP/1.1\r\nHost: x\r\n\r\n" % path).encode())
    conns.append(s)
for s in conns:
    got = b""
    while b"\r\n\r\n" not in got:
        got += s.recv(65536)
open(flag, "w").close()
time.sleep(3)
PY
    local holder=$!
    for _ in $(seq 100); do [ -e "$work/idle" ] && break; sleep 0.1; done
    sleep 1
    after=$(status_sum "$pid" VmRSS)
    wait "$holder" 2>/dev/null || true
    rm -f "$work/idle"
    echo $(( (after - before) * 10 ))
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

# One wrk run: prints a table row.
run() {
    local name=$1 pid=$2 url=$3 connections=$4 mode=$5
    local header=()
    [ "$mode" = close ] && header=(-H "Connection: close")
    watch_threads "$pid" "$work/threads" &
    local watcher=$!
    wrk -t 4 -c "$connections" -d "${seconds}s" --latency "${header[@]}" "$url" >"$work/wrk.out" 2>&1 || true
    kill "$watcher" 2>/dev/null || true
    wait "$watcher" 2>/dev/null || true
    local rps p50 p99 errors non2xx hwm threads
    rps=$(awk '/^Requests\/sec:/ { print $2 }' "$work/wrk.out")
    p50=$(awk '$1 == "50%" { print $2 }' "$work/wrk.out")
    p99=$(awk '$1 == "99%" { print $2 }' "$work/wrk.out")
    errors=$(awk '/Socket errors:/ { s = 0; for (i = 3; i <= NF; i += 2) s += $(i + 1); print s }' "$work/wrk.out")
    if [ "${errors:-0}" != 0 ]; then
        grep "Socket errors" "$work/wrk.out" >>"$work/errors"
        echo "  ($name, $connections, $mode)" >>"$work/errors"
    fi
    non2xx=$(awk '/Non-2xx/ { print $NF }' "$work/wrk.out")
    hwm=$(status_sum "$pid" VmHWM)
    threads=$(sort -n "$work/threads" | tail -1)
    printf '| %s | %s | %s | %s | %s | %s | %s | %s MB | %s |\n' "$name" "$connections" "$mode" \
        "${rps:-?}" "${p50:-?}" "${p99:-?}" "$(( ${errors:-0} + ${non2xx:-0} ))" \
        "$(( ${hwm:-0} / 1024 ))" "${threads:-?}"
}

# Measured first, before the load has grown the servers' heaps.
idle="RSS per idle kept-alive connection (100 held open, before the load): libpexo"
idle+=" $(idle_rss "$pexo_pid" "$pexo_port" "${pexo_url#http://127.0.0.1:$pexo_port}") bytes,"
idle+=" civetweb $(idle_rss "$civet_pid" "$civet_port" /page.html) bytes,"
idle+=" nginx $(idle_rss "$nginx_pid" "$nginx_port" /page.html) bytes"

echo "page: $bytes bytes; $seconds s per run, wrk -t 4; $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$idle"
echo
echo "| server | connections | mode | requests/s | p50 | p99 | errors | peak RSS | peak threads |"
echo "|---|---:|---|---:|---:|---:|---:|---:|---:|"
for connections in 10 100; do
    for mode in keep-alive close; do
        run libpexo "$pexo_pid" "$pexo_url" "$connections" "$mode"
        run civetweb "$civet_pid" "$civet_url" "$connections" "$mode"
        run nginx "$nginx_pid" "$nginx_url" "$connections" "$mode"
    done
done


if [ -s "$work/errors" ]; then
    echo
    echo "wrk's socket errors:"
    cat "$work/errors"
fi

# Stability: a long keep-alive run against libpexo, RSS and threads each
# second; the first samples after the warm-up against the last.
echo
echo "libpexo, 100 connections kept alive for ${stability} s:"
wrk -t 4 -c 100 -d "${stability}s" --latency "$pexo_url" >"$work/long.out" 2>&1 &
long=$!
: >"$work/samples"
for second in $(seq "$stability"); do
    sleep 1
    echo "$second $(status_field "$pexo_pid" VmRSS) $(status_field "$pexo_pid" Threads)" >>"$work/samples"
done
wait "$long" || true
awk 'NR == 5 { r5 = $2; t5 = $3 } { r = $2; t = $3; if ($3 > tmax) tmax = $3 }
     END { printf "  RSS after 5 s %d KB, at the end %d KB; threads after 5 s %d, at the end %d, at most %d\n", r5, r, t5, t, tmax }' \
    "$work/samples"
awk '/^Requests\/sec:/ { rps = $2 } $1 == "99%" { p99 = $2 } /Socket errors:/ { errors = $0 }
     /Non-2xx/ { non2xx = $NF }
     END { printf "  requests/s %s, p99 %s, errors: %s, non-2xx answers: %s\n", rps, p99,
           errors == "" ? "none" : errors, non2xx == "" ? 0 : non2xx }' "$work/long.out"
echo "  after the run: $(status_field "$pexo_pid" Threads) threads, $(( $(status_field "$pexo_pid" VmRSS) / 1024 )) MB"

echo quit >&3
exec 3>&-
