#!/usr/bin/env bash
# Whole reads of texts whose doctypes open internal subsets, at 1, 4 and
# 16 MB (bench/subset_growth.cpp says which), on this build's library and on
# others' side by side: each run reads every text once on each library, the
# libraries taking turns, and the table gives each read's seconds (the
# median of five reads where one takes under 0.2 s) and the ratio of each
# other library's median to this build's. A read is skipped on a library
# whose read of the text a quarter the size took more than a sixteenth of
# the budget (the read would take longer than the budget if its time grew
# with the size squared).
#
#   bench/subset_growth.sh [RUNS, default 3] [NAME=LIBRARY_DIR ...]
#
# LIBRARY_DIR holds another build's libpexo.so.1 (the program runs on it
# through LD_LIBRARY_PATH); NAME heads its column. SUBSET_BUDGET sets the
# budget in seconds (default 60). Needs build/plain/bench/subset_growth
# (scripts/test builds it) and python3. The machine may be shared: compare
# within one run.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-3}
shift || true
bin=${PEXO_BENCH_BIN:-build/plain/bench}
program=$(readlink -f "$bin/subset_growth")
[ -x "$program" ] || { echo "$program is missing: scripts/test builds it" >&2; exit 2; }
budget=${SUBSET_BUDGET:-60}
names=()
dirs=()
for other in "$@"; do
    name=${other%%=*}
    dir=${other#*=}
    [ "$name" != "$other" ] && [ -n "$name" ] || { echo "not NAME=LIBRARY_DIR: $other" >&2; exit 2; }
    [ -e "$dir/libpexo.so.1" ] || { echo "no libpexo.so.1 in $dir" >&2; exit 2; }
    names+=("$name")
    dirs+=("$(readlink -f "$dir")")
done

results=$(mktemp)
trap 'rm -f "$results"' EXIT

# One run of every read on a library ("" for this build's).
measure() {
    local library=$1 name=$2
    if [ -n "$library" ]; then
        LD_LIBRARY_PATH=$library "$program" "$budget"
    else
        "$program" "$budget"
    fi | sed "s/^/$name /" >>"$results"
}

for run in $(seq "$runs"); do
    # Turns rotate from run to run, so that no library always goes first.
    order=("" "${dirs[@]}")
    labels=("after" "${names[@]}")
    count=${#order[@]}
    for step in $(seq 0 $((count - 1))); do
        at=$(((step + run) % count))
        measure "${order[$at]}" "${labels[$at]}"
    done
    echo "run $run of $runs done" >&2
done

python3 - "$results" "${names[@]}" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    name, case, mb, seconds = line.split()
    rows.setdefault((case, int(mb)), {}).setdefault(name, []).append(seconds)
others = sys.argv[2:]
names = others + ["after"]
head = "| text | MB |" + "".join(f" {n}: s |" for n in names)
head += "".join(f" {n}/after |" for n in others)
print(head)
print("|---|---:|" + "---:|" * (len(names) + len(others)))
def median(values):
    times = [float(v) for v in values if v != "skipped"]
    return statistics.median(times) if len(times) == len(values) and times else None
for (case, mb), by in rows.items():
    line = f"| {case} | {mb} |"
    for n in names:
        figures = [v if v == "skipped" else f"{float(v):.3g}" for v in by.get(n, ["-"])]
        line += " " + " / ".join(figures) + " |"
    for n in others:
        old, new = median(by.get(n, [])), median(by.get("after", []))
        line += f" {old / new:.1f}x |" if old and new else " - |"
    print(line)
PY
