#!/usr/bin/env python3
"""Where a request's time goes: joins the hop trace of a page_server built
with PEXO_TRACE_HOPS (base/hop_trace.h) with the time stamps of http_load
--trace, request by request (same connection: the client's local port is the
server's peer port; the client's request is the one whose send and receive
enclose the server's hops), and prints the median and p90 of each hop in
microseconds as a Markdown table, one column pair per run.

    bench/hop_table.py LABEL=SERVER_FILE,CLIENT_FILE [...]

bench/hop_trace.sh makes the files and calls this.
"""
import sys
from collections import defaultdict

HOPS = ["Begin", "Parsed", "Handed", "Queued", "HandedOver", "JobRuns", "Mutex", "Ready",
        "AnswerJob", "Spun", "Seen", "Logged", "QueuedOut", "Sent"]
H = {name: i for i, name in enumerate(HOPS)}

# The critical path, from the client's send to its receive: each row is the
# time between two stamps, so the rows of one request add up to its total.
PATH = [
    ("client's send to the reading job's read (loopback, the reading job's wake-up)", "send", "Begin"),
    ("parsing the head", "Begin", "Parsed"),
    ("finding the context", "Parsed", "Handed"),
    ("queuing under the context's mutex, injecting the request job", "Handed", "Queued"),
    ("the \"HTTP request\" job starts (start pass, thread wake-up)", "Queued", "JobRuns"),
    ("the job takes the context's mutex", "JobRuns", "Mutex"),
    ("rendering: the page's handler", "Mutex", "Ready"),
    ("the answering job sees the answer", "Ready", "Seen"),
    ("header into the outgoing buffer, access log line", "Seen", "Logged"),
    ("body into the outgoing buffer", "Logged", "QueuedOut"),
    ("send", "QueuedOut", "Sent"),
    ("send's return to the client's read (loopback, the client's wake-up)", "Sent", "receive"),
]
# Beside the path.
SIDE = [
    ("reading job: injecting and starting the request job (StartQueued)", "Queued", "HandedOver"),
    ("answering job: from the hand-over to its first look", "HandedOver", "AnswerJob"),
    ("answering job: watching the state word (when the answer was not ready)", "AnswerJob", "Spun"),
]


def read(server_file, client_file):
    server = defaultdict(list)
    with open(server_file) as f:
        for line in f:
            fields = [int(x) for x in line.split()]
            if len(fields) == len(HOPS) + 1:
                server[fields[0]].append(fields[1:])
    client = defaultdict(list)
    with open(client_file) as f:
        for line in f:
            port, sent, received = (int(x) for x in line.split())
            client[port].append((sent, received))
    joined = []
    for port, records in server.items():
        records.sort(key=lambda r: r[H["Begin"]])
        requests = sorted(client.get(port, []))
        j = 0
        for r in records:
            if r[H["Begin"]] == 0:
                continue
            while j < len(requests) and requests[j][1] < r[H["Sent"]]:
                j += 1
            if j < len(requests) and requests[j][0] <= r[H["Begin"]]:
                stamps = dict(zip(HOPS, r))
                stamps["send"], stamps["receive"] = requests[j]
                joined.append(stamps)
                j += 1
    return joined, sum(len(v) for v in server.values()), sum(len(v) for v in client.values())


def percentile(values, share):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[int(share * (len(values) - 1))]


def spans(joined, start, end):
    return [(s[end] - s[start]) / 1000 for s in joined if s[start] and s[end]]


def main():
    runs = []
    for argument in sys.argv[1:]:
        label, files = argument.split("=", 1)
        server_file, client_file = files.split(",")
        joined, servers, clients = read(server_file, client_file)
        runs.append((label, joined))
        print(f"{label}: {len(joined)} requests joined of {servers} traced by the server and "
              f"{clients} by the client", file=sys.stderr)
    if not runs:
        print(__doc__, file=sys.stderr)
        return 2
    head = "| hop | " + " | ".join(f"{label} p50 | p90" for label, _ in runs) + " |"
    print(head)
    print("|---|" + "---:|---:|" * len(runs))

    def line(title, start, end):
        cells = []
        for _, joined in runs:
            values = spans(joined, start, end)
            cells.append(f"{percentile(values, 0.5):.1f} | {percentile(values, 0.9):.1f}")
        print(f"| {title} | " + " | ".join(cells) + " |")

    for title, start, end in PATH:
        line(title, start, end)
    line("**the whole request, as the client sees it**", "send", "receive")
    line("the server's part (read to send's return)", "Begin", "Sent")
    for title, start, end in SIDE:
        line(f"*beside the path:* {title}", start, end)
    # How the answering job found the answer: ready at its first look, caught
    # while it watched the state word, or after it slept on the signal.
    cells = []
    for _, joined in runs:
        n = max(1, len(joined))
        waiting = [s for s in joined if s["Spun"]]
        spun = sum(1 for s in waiting if s["Ready"] <= s["Spun"])
        ready = len(joined) - len(waiting)
        cells.append(f"{100 * ready / n:.0f} / {100 * spun / n:.0f} | "
                     f"{100 * (len(waiting) - spun) / n:.0f} %")
    print("| how the answering job found the answer: % ready at its first look / % caught "
          "spinning; % after sleeping on the signal | " + " | ".join(cells) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
