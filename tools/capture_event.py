"""A second hook for the real-host tests: appends the event it reads on standard input, as one
line, to the file named by its argument, so that a test can check what the host really sent."""

import json
import os
import sys

event = sys.stdin.buffer.read()
line = json.dumps(json.loads(event)).encode() + b"\n"
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
try:
    os.write(fd, line)
finally:
    os.close(fd)
