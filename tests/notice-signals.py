#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Ends runs of the built program by a signal in the middle of their notice
phase and looks at what each run left: notices cut or empty, temporary files.

    tests/notice-signals.py [--runs N] [--signal TERM|KILL|INT] [--dir DIR] BINARY

Each run scans an outbound of --notices destinations (default 300), every one
over its file limit, so that the run spends most of its time writing notices.
Once the first notice is there, the signal comes after a random number of
further notices (up to half of them), so the runs hit every step of writing
one. After each run every file of the NETMAIL directory must be a whole
stored message (a 190-byte header, then a text with one NUL, at its end),
and nothing else may be there or beside the report. Prints one line of
counts and exits 1 when anything was left."""

import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HEADER = 190


def make_outbound(root, notices):
    out = os.path.join(root, "out")
    os.makedirs(out)
    with open(os.path.join(out, "a.pkt"), "wb") as f:
        f.write(b"x" * 100)
    for k in range(notices):
        net, node = 100 + k // 1000, k % 1000 + 1
        with open(os.path.join(out, f"{net:04x}{node:04x}.hlo"), "w") as f:
            f.write("a.pkt\n")
    netmail = os.path.join(root, "netmail")
    os.makedirs(netmail)
    cfg = os.path.join(root, "pendrix.cfg")
    with open(cfg, "w") as f:
        f.write(f"OUTBOUND {out}\nMAINAKA 2:500/1\nASCFILE {root}/hold.txt\nMAXZONE 2\n"
                f"NETMAIL {netmail}\nNETLIMF 1\n")
    return cfg, netmail


def whole_notice(data):
    if len(data) <= HEADER:
        return False
    text = data[HEADER:]
    return text.index(b"\0") == len(text) - 1 and text.endswith(b"\r\0")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--signal", default="TERM")
    parser.add_argument("--notices", type=int, default=300)
    parser.add_argument("--dir", default=None, help="where the outbounds go (default TMPDIR)")
    args = parser.parse_args()
    args.binary = os.path.abspath(args.binary)
    sig = getattr(signal, "SIG" + args.signal)

    counts = {"runs": 0, "hit": 0, "notices": 0, "empty": 0, "partial": 0, "temp": 0, "missed": 0}
    for run in range(args.runs):
        root = tempfile.mkdtemp(prefix="pendrix-signals-", dir=args.dir)
        try:
            cfg, netmail = make_outbound(root, args.notices)
            wait_for = random.randint(1, args.notices // 2)
            with open(os.devnull, "r+b") as null:
                p = subprocess.Popen([args.binary, cfg], cwd=root, stdin=null, stdout=null, stderr=null)
                sent = False
                while p.poll() is None:
                    if len(os.listdir(netmail)) >= wait_for:
                        p.send_signal(sig)
                        sent = True
                        break
                    time.sleep(0.0002)
                status = p.wait()
            counts["runs"] += 1
            if sent and status == -sig:
                counts["hit"] += 1
            else:
                counts["missed"] += 1
            for name in os.listdir(netmail):
                path = os.path.join(netmail, name)
                if not (name.endswith(".msg") and name[:-4].isdigit()):
                    counts["temp"] += 1
                    print(f"run {run}: left {path}", file=sys.stderr)
                    continue
                with open(path, "rb") as f:
                    data = f.read()
                counts["notices"] += 1
                if not data:
                    counts["empty"] += 1
                    print(f"run {run}: empty {path}", file=sys.stderr)
                elif not whole_notice(data):
                    counts["partial"] += 1
                    print(f"run {run}: cut {path} ({len(data)} bytes)", file=sys.stderr)
            for name in os.listdir(root):
                if name.startswith("hold.txt."):
                    counts["temp"] += 1
                    print(f"run {run}: left {name}", file=sys.stderr)
        finally:
            shutil.rmtree(root)

    print("SIG%s: %d runs, %d ended by the signal in the notice phase (%d not), %d notices left, "
          "%d empty, %d cut, %d temporary files left"
          % (args.signal, counts["runs"], counts["hit"], counts["missed"], counts["notices"],
             counts["empty"], counts["partial"], counts["temp"]))
    return 1 if counts["empty"] or counts["partial"] or counts["temp"] else 0


if __name__ == "__main__":
    sys.exit(main())
