#!/usr/bin/env bash
# Uploads of 6, 24 and 48 MB to a CGI program of the library's server
# (bench/upload_server: the body limit raised to 128 MB; the program counts
# the body's bytes and answers their number), each sent by curl over
# 127.0.0.1 with a Content-Length, in chunks, and as a file in a form
# (multipart/form-data with a Content-Length, which the server also decodes
# into the request's form fields, as a browser uploads). For each upload:
# the time per MB (curl's time_total: from the connection to the answer,
# which comes after the program has read the whole body) and the server's
# peak memory meanwhile (its VmHWM, reset before the upload, less its RSS
# then), in MB and as a multiple of the body.
#
#   bench/upload_growth.sh [RUNS, default 3] [OLD_LIBRARY_DIR]
#
# With OLD_LIBRARY_DIR (a folder holding another build's libpexo.so.1), the
# same server runs on that library as well, the two taking turns run by run,
# and the table sets them side by side with the ratio of their medians. The
# machine may be shared: compare within one run. Needs
# build/plain/bench/upload_server (scripts/test builds it), curl and
# python3.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh

runs=${1:-3}
old=${2:-}
bin=${PEXO_BENCH_BIN:-build/plain/bench}
server=$(readlink -f "$bin/upload_server")
[ -x "$server" ] || { echo "$server is missing: scripts/test builds it" >&2; exit 2; }
[ -z "$old" ] || [ -e "$old/libpexo.so.1" ] || { echo "no libpexo.so.1 in $old" >&2; exit 2; }
[ -z "$old" ] || old=$(readlink -f "$old")
for tool in curl python3; do
    command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
done

work=$(mktemp -d)
trap fed_cleanup EXIT
mkdir "$work/cgi-bin"
printf '#!/bin/sh\nprintf '"'"'Content-Type: text/plain\\r\\n\\r\\n'"'"'\nexec wc -c\n' \
    >"$work/cgi-bin/count.cgi"
chmod 755 "$work/cgi-bin/count.cgi"
sizes=(6 24 48)
for mb in "${sizes[@]}"; do
    head -c $((mb << 20)) /dev/urandom >"$work/body$mb"
done

# One upload: prints "seconds peak_kB" (peak over the RSS before it).
upload() {
    local mb=$1 framing=$2 body=(--data-binary "@$work/body$mb") rss count seconds least
    [ "$framing" = chunked ] && body+=(-H 'Transfer-Encoding: chunked')
    [ "$framing" = form ] && body=(-F "firmware=@$work/body$mb;type=application/octet-stream")
    echo 5 >"/proc/$server_pid/clear_refs" # VmHWM := VmRSS
    rss=$(status_field "$server_pid" VmRSS)
    read -r count seconds < <(echo $(curl -s -S --max-time 600 -H 'Expect:' "${body[@]}" \
        -w ' %{time_total}' "http://127.0.0.1:$port/cgi-bin/count.cgi"))
    least=$((mb << 20)) # a form adds its framing
    if [ -z "$count" ] || [ "$count" -lt "$least" ] ||
        { [ "$framing" != form ] && [ "$count" != "$least" ]; }; then
        echo "upload of $mb MB $framing: $count" >&2
        return 1
    fi
    echo "$seconds $(($(status_field "$server_pid" VmHWM) - rss))"
}

# One run of every upload on a library ("" for the server's own).
measure() {
    local library=$1 name=$2
    if [ -n "$library" ]; then export LD_LIBRARY_PATH=$library; fi
    start_fed_server "$server"
    unset LD_LIBRARY_PATH
    for mb in "${sizes[@]}"; do
        for framing in counted chunked form; do
            result=$(upload "$mb" "$framing")
            echo "$name $mb $framing $result" >>"$work/results"
        done
    done
    quit_fed_server
}

for run in $(seq "$runs"); do
    if [ -n "$old" ] && [ $((run % 2)) -eq 1 ]; then measure "$old" before; fi
    measure "" after
    if [ -n "$old" ] && [ $((run % 2)) -eq 0 ]; then measure "$old" before; fi
    echo "run $run of $runs done" >&2
done

python3 - "$work/results" <<'EOF'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    name, mb, framing, seconds, peak = line.split()
    rows.setdefault((int(mb), framing), {}).setdefault(name, []).append(
        (float(seconds) * 1000 / int(mb), int(peak) / 1024))
names = [n for n in ("before", "after") if any(n in r for r in rows.values())]
head = "| body | framing |"
rule = "|---|---|"
for n in names:
    head += f" {n}: ms/MB | {n}: peak MB (x body) |"
    rule += "---:|---:|"
if len(names) == 2:
    head += " time before/after |"
    rule += "---:|"
print(head)
print(rule)
order = {"counted": 0, "chunked": 1, "form": 2}
for (mb, framing), by in sorted(rows.items(), key=lambda row: (row[0][0], order[row[0][1]])):
    line = f"| {mb} MB | {framing} |"
    for n in names:
        times = " / ".join(f"{t:.1f}" for t, _ in by[n])
        peaks = " / ".join(f"{p:.0f}" for _, p in by[n])
        ratio = max(p for _, p in by[n]) / mb
        line += f" {times} | {peaks} ({ratio:.1f}x) |"
    if len(names) == 2:
        median = {n: statistics.median(t for t, _ in by[n]) for n in names}
        line += f" {median['before'] / median['after']:.1f}x |"
    print(line)
EOF
