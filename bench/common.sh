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
