# Helpers the benchmark scripts share; sourced, not run.

# A TCP port on 127.0.0.1 that nothing listens on at the moment.
free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# Waits for a server just started until it answers the URL, in tries of a
# tenth of a second (default 100: ten seconds); false when it never did.
wait_for() {
    local tries=${2:-100}
    for _ in $(seq "$tries"); do
        curl -s -o /dev/null "$1" && return 0
        sleep 0.1
    done
    return 1
}

# One field of a process's /proc status (VmRSS, VmHWM, Threads), in its unit.
status_field() { awk -v f="$2:" '$1 == f { print $2 }' "/proc/$1/status"; }

# A server fed through a fifo that the script holds open, so that "quit" can
# end it: start_fed_server PROGRAM starts "PROGRAM PORT" in $work (which the
# caller made), sets port, server_pid and feed, and waits until it answers;
# stop_fed_server closes the feed and ends it, and is the caller's EXIT trap
# with the removal of $work (fed_cleanup).
server_pid=
feed=
start_fed_server() {
    port=$(free_port)
    rm -f "$work/in"
    mkfifo "$work/in"
    (cd "$work" && exec "$1" "$port" <"$work/in" >"$work/out" 2>&1) &
    server_pid=$!
    exec {feed}>"$work/in"
    wait_for "http://127.0.0.1:$port/narvocss.css" && return
    echo "the server does not answer" >&2
    exit 1
}
# Sends "quit" and waits for the server to end.
quit_fed_server() {
    echo quit >&"$feed"
    wait "$server_pid" || true
    eval "exec $feed>&-"
    feed=
    server_pid=
}
fed_cleanup() {
    [ -n "$feed" ] && { eval "exec $feed>&-" 2>/dev/null || true; }
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
