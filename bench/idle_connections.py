#!/usr/bin/env python3
"""Holds kept-alive connections open without traffic, for the benchmarks'
measure of RSS per idle connection: opens COUNT connections to 127.0.0.1:PORT,
sends one GET of PATH on each, reads each answer's head, then creates the
file FLAG (the connections are idle now) and keeps them for SECONDS.

    bench/idle_connections.py PORT PATH FLAG COUNT SECONDS
"""
import socket
import sys
import time

port, path, flag = int(sys.argv[1]), sys.argv[2], sys.argv[3]
count, seconds = int(sys.argv[4]), float(sys.argv[5])
connections = []
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(("GET %s HTTP/1.1\r\nHost: x\r\n\r\n" % path).encode())
    connections.append(s)
for s in connections:
    got = b""
    while b"\r\n\r\n" not in got:
        got += s.recv(65536)
open(flag, "w").close()
time.sleep(seconds)
