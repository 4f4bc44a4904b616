#!/usr/bin/env bash
# The sample application's memory under visits: every GET "/" makes an
# application context (the default context's index command), which lives
# until its time-out, a close, or the bound on living contexts retires it.
# Sends the requests one after the other over one kept-alive connection
# (curl's URL ranges) and prints the server's RSS (VmRSS) and peak RSS
# (VmHWM) after every tenth of them, then checks that it still answers.
#
#   bench/context_memory.sh [requests, default 20000] [steps, default 10]
#
# PEXO_APP names another build of pexo_sample_app to compare (default
# build/plain/examples/pexo_sample_app, which scripts/test builds).
set -euo pipefail
cd "$(dirname "$0")/.."

requests=${1:-20000}
steps=${2:-10}
app=${PEXO_APP:-build/plain/examples/pexo_sample_app}
command -v curl >/dev/null || { echo "curl is missing: scripts/deps" >&2; exit 2; }
[ -x "$app" ] || { echo "$app is missing: scripts/test builds it" >&2; exit 2; }

work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The sample application on a port the system chooses, kept running by an
# input that never ends; it prints the address it serves.
mkfifo "$work/input"
"$app" 0 <"$work/input" >"$work/app.out" 2>&1 &
pid=$!
exec 3>"$work/input"
url=
for _ in $(seq 100); do
    url=$(grep -o 'http://127\.0\.0\.1:[0-9]*/' "$work/app.out" | head -1 || true)
    [ -n "$url" ] && break
    sleep 0.1
done
[ -n "$url" ] || { echo "the sample application printed no address" >&2; exit 1; }

rss() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$pid/status"; }
mib() { awk -v kb="$1" 'BEGIN { printf "%.1f", kb / 1024 }'; }

curl -s -o /dev/null "$url"
base=$(rss VmRSS)
printf '%-10s %12s %12s %14s\n' requests "RSS MiB" "peak MiB" "KiB/request"
printf '%-10s %12s %12s %14s\n' 1 "$(mib "$base")" "$(mib "$(rss VmHWM)")" -
done_count=0
for step in $(seq "$steps"); do
    upto=$((requests * step / steps))
    [ "$upto" -gt "$done_count" ] || continue
    start=$((done_count + 1))
    begin=$(date +%s%N)
    curl -s "$url?visit=[$start-$upto]" >/dev/null
    end=$(date +%s%N)
    done_count=$upto
    now=$(rss VmRSS)
    printf '%-10s %12s %12s %14s   (%.0f requests/s)\n' "$done_count" "$(mib "$now")" \
        "$(mib "$(rss VmHWM)")" "$(awk -v a="$now" -v b="$base" -v n="$done_count" \
        'BEGIN { printf "%.2f", (a - b) / n }')" \
        "$(awk -v n=$((upto - start + 1)) -v ns=$((end - begin)) 'BEGIN { print n * 1e9 / ns }')"
done

code=$(curl -s -o /dev/null -w '%{http_code}' "$url")
echo "GET / afterwards: $code (201: forwarded to a new context)"
[ "$code" = 201 ]
