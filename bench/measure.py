#!/usr/bin/env python3
"""Runs a command and prints wall,user,sys,max_rss_kb for it, with
microsecond precision; the command's output is dropped.

Times come from the clock and from wait4 (which includes the command run
under /usr/bin/time); the peak resident size comes from /usr/bin/time,
which is small, because a child forked from this Python process would be
charged with the interpreter's pages up to its exec."""
import os
import subprocess
import sys
import tempfile
import time

with tempfile.NamedTemporaryFile("r") as rss:
    start = time.perf_counter()
    child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss.name] + sys.argv[1:],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    peak = rss.read().strip().splitlines()[-1]
print(f"{wall:.6f},{usage.ru_utime:.6f},{usage.ru_stime:.6f},{peak}")
sys.exit(os.waitstatus_to_exitcode(status))
