#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Picks a small set of a fuzz target's inputs to keep in the replay corpus:
the fewest that reach the code (the edges of libFuzzer's coverage) that the
whole working corpus reaches.

    fuzz/keep-inputs.py FUZZER WORK_CORPUS KEPT_DIR [--most N] [--share P]

FUZZER is a libFuzzer program of build-fuzz/fuzz/; WORK_CORPUS the corpus a
run grew; KEPT_DIR is tests/fuzz-corpus/<target>. The inputs already in
KEPT_DIR count first and stay. Then, greedily, the input that adds the most
edges not yet reached is copied, until N inputs are kept (default 60) or
the kept ones reach P of the edges (default 1.0). The names are the
inputs' SHA-1, as libFuzzer names them."""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile


def edges_by_file(fuzzer, dirs):
    with tempfile.TemporaryDirectory() as work:
        control = os.path.join(work, "control")
        empty = os.path.join(work, "empty")
        os.mkdir(empty)
        env = dict(os.environ)
        env.setdefault("TMPDIR", "/dev/shm" if os.path.isdir("/dev/shm") else "/tmp")
        subprocess.run([fuzzer, "-merge=1", "-merge_control_file=" + control, empty] + dirs,
                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        with open(control) as f:
            lines = f.read().splitlines()
    count = int(lines[0])
    files = lines[2:2 + count]
    edges = {}
    for line in lines[2 + count:]:
        if line.startswith("COV "):
            parts = line.split()
            edges[files[int(parts[1])]] = set(parts[2:])
    return edges


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("fuzzer")
    parser.add_argument("work")
    parser.add_argument("kept")
    parser.add_argument("--most", type=int, default=60)
    parser.add_argument("--share", type=float, default=1.0)
    args = parser.parse_args()
    os.makedirs(args.kept, exist_ok=True)

    edges = edges_by_file(os.path.abspath(args.fuzzer), [os.path.abspath(args.kept), os.path.abspath(args.work)])
    every = set().union(*edges.values()) if edges else set()
    kept_dir = os.path.abspath(args.kept)
    reached = set()
    kept = 0
    for path, feats in edges.items():
        if os.path.dirname(path) == kept_dir:
            reached |= feats
            kept += 1
    added = 0
    while kept < args.most and len(reached) < args.share * len(every):
        best = max(edges, key=lambda p: (len(edges[p] - reached), -os.path.getsize(p)))
        gain = edges[best] - reached
        if not gain:
            break
        with open(best, "rb") as f:
            data = f.read()
        shutil.copyfile(best, os.path.join(args.kept, hashlib.sha1(data).hexdigest()))
        reached |= gain
        kept += 1
        added += 1
    print("%s: %d inputs kept (%d added), %d of %d edges (%.1f %%)"
          % (args.kept, kept, added, len(reached), len(every), 100.0 * len(reached) / max(1, len(every))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
