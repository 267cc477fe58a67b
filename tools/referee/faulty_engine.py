#!/usr/bin/env python3
"""A UCI engine that misbehaves on purpose, to check the referee's fault reports.

  faulty_engine.py MODE N ENGINE...

passes every line between the referee and the real ENGINE command, and on the
Nth "go" (counting "go ponder") does MODE instead:
  crash        dies of SIGSEGV before passing the go on
  hang         passes it on but never passes the answer back
  illegal      answers "bestmove a1a1"
  slow         holds every later bestmove back 1.5 s (a time forfeit)
  earlyponder  turns a "go ponder" into "go depth 1", so that the answer
               comes at once, before ponderhit or stop (a protocol fault)
  flood        writes 64 MiB without a newline, then nothing (an overlong
               line, a protocol fault that loses the game)
  fork         leaves a process running (its pid in lingering.pid in the
               working folder) that has closed its pipes (a protocol fault)
  inject       puts a depth of "9}1-0{", a NUL and bytes that are no UTF-8
               into the info line before its answer, and answers every
               later go with such a text after an illegal move
  badbyte      sends four info lines that are not UTF-8 (a stray byte, an
               overlong form, a surrogate, a cut sequence) and one that is
               before the answer

  build/tools/referee --first "tools/referee/faulty_engine.py crash 6 build/marvolt" \\
      --second build/marvolt --games 2 --ponder --log faults.log
"""
import os
import signal
import subprocess
import sys
import threading
import time

mode, nth, command = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
engine = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
gos = 0
state = {"swallow": False, "slow": False}


HOSTILE_TEXT = b"9}1-0{\x00\xff\xfe\xc3"


def write_bytes(data):
    sys.stdout.flush()
    sys.stdout.buffer.write(data)
    sys.stdout.buffer.flush()


def answers():
    for line in engine.stdout:
        if line.startswith("bestmove"):
            if state["swallow"]:
                continue
            if state["slow"]:
                time.sleep(1.5)
            if mode == "illegal" and gos == nth:
                line = "bestmove a1a1\n"
            if mode == "inject" and gos == nth:
                move = line.split()[1].encode()
                write_bytes(b"info depth " + HOSTILE_TEXT + b" score cp 12 nodes 1 pv " + move + b"\n")
            if mode == "inject" and gos > nth:
                write_bytes(b"bestmove a1a1 " + HOSTILE_TEXT + b"\n")
                continue
            if mode == "badbyte" and gos == nth:
                write_bytes(b"info string caf\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e\n"
                            b"info depth 1\xff score cp 0 pv " + line.split()[1].encode() + b"\n"
                            b"info string \xc0\xaf\ninfo string \xed\xa0\x80\ninfo string \xe2\x82\n")
        sys.stdout.write(line)
        sys.stdout.flush()


def flood():
    for _ in range(1024):
        write_bytes(b"x" * 65536)
    while True:
        time.sleep(60)


def leave_a_process():
    child = os.fork()
    if child == 0:
        os.closerange(0, 4096)
        time.sleep(600)
        os._exit(0)
    with open("lingering.pid", "w") as f:
        f.write("%d\n" % child)


threading.Thread(target=answers, daemon=True).start()
for line in sys.stdin:
    if line.startswith("go"):
        gos += 1
        if gos == nth:
            if mode == "crash":
                os.kill(os.getpid(), signal.SIGSEGV)
            if mode == "flood":
                flood()
            if mode == "fork":
                leave_a_process()
            state["swallow"] = mode == "hang"
            state["slow"] = mode == "slow"
            if mode == "earlyponder" and line.split()[:2] == ["go", "ponder"]:
                line = "go depth 1\n"
    engine.stdin.write(line)
    engine.stdin.flush()
    if line.startswith("quit"):
        break
# The end of our input (a referee that died) is the engine's end of input
# too; without it the engine, and this wrapper waiting for it, live on.
try:
    engine.stdin.close()
except BrokenPipeError:
    pass
engine.wait()
