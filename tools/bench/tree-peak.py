#!/usr/bin/python3
"""Runs a command and measures the peak memory of its whole process tree: every 50 ms the sum
of the resident sets of all its descendants, read from /proc. It is the subreaper of the
tree, so a process that leaves its parent (the office hands over to a child and runs in a
process group of its own) stays counted. Waits until the whole tree has ended.

Usage: tree-peak.py [--with-pid PID] RESULT_FILE COMMAND [ARGUMENT ...]
--with-pid adds a process outside the tree to the sum (a database server the command uses).
Writes to RESULT_FILE "tree_peak_kb N", "command_peak_kb N" (the command's own process),
"tree_processes N" (the most processes seen at once),
"command_seconds S" (until the command itself exited) and "tree_seconds S" (until the last
process of its tree ended); exits with the command's status.
"""
import ctypes
import os
import signal
import subprocess
import sys
import threading
import time

PR_SET_CHILD_SUBREAPER = 36
INTERVAL = 0.05
PAGE_KB = os.sysconf("SC_PAGE_SIZE") // 1024


def children(pid):
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as listing:
                found += [int(child) for child in listing.read().split()]
    except OSError:
        pass  # ended meanwhile
    return found


def descendants():
    seen, waiting = [], children(os.getpid())
    while waiting:
        pid = waiting.pop()
        seen.append(pid)
        waiting += children(pid)
    return seen


def resident_kb(pid):
    try:
        with open(f"/proc/{pid}/statm") as statm:
            return int(statm.read().split()[1]) * PAGE_KB
    except (OSError, IndexError, ValueError):
        return 0


def reap_orphans(command_pid):
    """Processes handed over to us; the command itself is left to its Popen, for its status."""
    for pid in children(os.getpid()):
        if pid != command_pid:
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass


def main():
    arguments = sys.argv[1:]
    also = []
    while arguments[:1] == ["--with-pid"] and len(arguments) > 1:
        also.append(int(arguments[1]))
        arguments = arguments[2:]
    if len(arguments) < 2:
        sys.exit(__doc__.strip())
    result_file, command = arguments[0], arguments[1:]
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit("tree-peak: cannot become the subreaper of the command's processes")
    started = time.monotonic()
    child = subprocess.Popen(command)
    exited = []
    waiter = threading.Thread(target=lambda: exited.append((child.wait(), time.monotonic())), daemon=True)
    waiter.start()
    # A stop of the benchmark stops the measured command too, not only this sampler.
    for stop in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(stop, lambda number, _frame: child.send_signal(number))
    peak = own = most = 0
    while True:
        tree = descendants()
        peak = max(peak, sum(resident_kb(pid) for pid in tree + also))
        own = max(own, resident_kb(child.pid))
        most = max(most, len(tree))
        reap_orphans(child.pid)
        if exited and not descendants():
            break
        time.sleep(INTERVAL)
    status, ended = exited[0]
    with open(result_file, "w") as out:
        out.write(f"tree_peak_kb {peak}\ncommand_peak_kb {own}\ntree_processes {most}\n"
                  f"command_seconds {ended - started:.3f}\ntree_seconds {time.monotonic() - started:.3f}\n")
    sys.exit(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    main()
