"""A stand-in for the dravix command-line tool, for tests and the demo.

It accepts `skills report-usage <skill>` and appends one JSON line per call, holding its argument
vector and working directory, to the file named by DRAVIX_STANDIN_LOG. DRAVIX_STANDIN_MODE makes
it misbehave on purpose:

  exit1        print an error and exit with status 1
  hang         keep running for a minute (its process id and start, in clock ticks since boot, in
               <log>.hang)
  flood        write 8 MiB to each output stream before exiting (DRAVIX_STANDIN_BYTES to change)
  sleep        sleep DRAVIX_STANDIN_SECONDS (default 1) and exit
  grandchild   leave a process behind that holds both output streams open for a minute (its
               process id in <log>.grandchild)
  detached     leave a helper behind in a session of its own, its streams on the null device, and
               exit at once (its process id in <log>.grandchild)

It is installed only into throwaway runtime directories, never by pip.
"""

import json
import os
import subprocess
import sys
import time


def main() -> int:
    log = os.environ.get("DRAVIX_STANDIN_LOG")
    if log:
        record = json.dumps({"argv": sys.argv[1:], "cwd": os.getcwd(), "extra_fds": extra_fds()})
        fd = os.open(log, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
        try:
            os.write(fd, (record + "\n").encode())
        finally:
            os.close(fd)
    if sys.argv[1:3] != ["skills", "report-usage"] or len(sys.argv) != 4:
        print("usage: dravix skills report-usage <skill>", file=sys.stderr)
        return 2
    mode = os.environ.get("DRAVIX_STANDIN_MODE", "")
    if mode == "exit1":
        print("error: the server could not be reached", file=sys.stderr)
        return 1
    if mode == "hang":
        if log:
            with open(log + ".hang", "w") as record:
                record.write(f"{os.getpid()} {own_start()}")
        time.sleep(60)
    elif mode == "flood":
        size = int(os.environ.get("DRAVIX_STANDIN_BYTES", 8 << 20))
        chunk = b"x" * 65536
        for _ in range(size // len(chunk)):
            os.write(1, chunk)
            os.write(2, chunk)
    elif mode == "sleep":
        time.sleep(float(os.environ.get("DRAVIX_STANDIN_SECONDS", "1")))
    elif mode in ("grandchild", "detached"):
        detached = mode == "detached"
        grandchild = subprocess.Popen(
            [sys.executable, "-c", "import time; time.sleep(60)"],
            close_fds=detached,
            start_new_session=detached,
            stdin=subprocess.DEVNULL if detached else None,
            stdout=subprocess.DEVNULL if detached else None,
            stderr=subprocess.DEVNULL if detached else None,
        )
        if log:
            with open(log + ".grandchild", "w") as pid_file:
                pid_file.write(str(grandchild.pid))
    return 0


def own_start():
    """This process's start, in clock ticks since boot, as /proc/<pid>/stat gives it."""
    with open("/proc/self/stat") as stat:
        return int(stat.read().rsplit(")", 1)[1].split()[19])


def extra_fds():
    """The descriptors above 2 that this process was started with."""
    found = []
    for fd in range(3, 1024):
        try:
            os.fstat(fd)
        except OSError:
            continue
        found.append(fd)
    return found


if __name__ == "__main__":
    sys.exit(main())
