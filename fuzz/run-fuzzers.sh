#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the libFuzzer targets with clang and the sanitizers, then runs each
# for a while, one after the other.
#
#   fuzz/run-fuzzers.sh [-j jobs | -jN] [seconds] [target ...]
#
# jobs: how many targets run at the same time (default 1; each takes one
# core). seconds: how long each target runs (default 60). Targets: config,
# flow_file, addr_number, flow_name, outputs, outbound, control_file, json,
# options, netmail_number (default all). The
# targets that write files do so under TMPDIR, /dev/shm (a tmpfs) when TMPDIR
# is not set. PENDRIX_FUZZ_FORK=N runs each target in N worker processes
# (libFuzzer's -fork) instead of one. The build goes to
# build-fuzz (or $PENDRIX_FUZZ_BUILD). Each target grows a working corpus in
# that build directory, seeded from tests/fuzz-corpus/<target>; what a
# target finds is left in <build>/findings/<target>/, and the script then
# exits with status 1. Copy a finding into tests/fuzz-corpus/<target>/ once
# it is fixed, so that the replay test keeps it fixed. fuzz/keep-inputs.py
# adds to that directory the few inputs of a grown corpus that reach its
# code.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)

jobs=1
case "${1:-}" in
  -j)
    jobs=${2:?-j takes a number}
    shift 2
    ;;
  -j*)
    jobs=${1#-j}
    shift
    ;;
esac
case "$jobs" in
  ''|*[!0-9]*|0)
    echo "run-fuzzers: -j takes a number of one or more, not '$jobs'" >&2
    exit 2
    ;;
esac
seconds=60
case "${1:-}" in
  ''|*[!0-9]*) ;;
  *) seconds=$1; shift ;;
esac
targets=${*:-config flow_file addr_number flow_name outputs outbound control_file json options netmail_number}
build=${PENDRIX_FUZZ_BUILD:-build-fuzz}
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
fork=${PENDRIX_FUZZ_FORK:-}
case "$fork" in
  '') fork_option= ;;
  *[!0-9]*|0)
    echo "run-fuzzers: PENDRIX_FUZZ_FORK takes a number of one or more, not '$fork'" >&2
    exit 2
    ;;
  *) fork_option=-fork=$fork ;;
esac

if ! command -v clang++ >/dev/null 2>&1; then
  echo "run-fuzzers: clang++ is not installed; libFuzzer needs it" >&2
  exit 2
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -DPENDRIX_FUZZ=ON -DPENDRIX_WERROR=ON >/dev/null
for target in $targets; do
  if ! cmake --build "$build" -j2 --target "fuzz_$target" >"$build/build-$target.log" 2>&1; then
    cat "$build/build-$target.log" >&2
    exit 2
  fi
done

# Inputs that reach the bounds of a configuration (1,000 lines, paths of
# PATH_MAX) are larger than libFuzzer's default length.
max_len() {
  case "$1" in
    config) echo 20000 ;;
    flow_file) echo 12000 ;;
    outputs | outbound | json | options) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

# Runs one target; its result line goes to stdout, and a file marks a finding.
run_one() {
  target=$1
  work="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$work" "$findings"
  log="$build/fuzz-$target.log"
  status=0
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/fuzz_$target" $fork_option -max_total_time="$seconds" -max_len="$(max_len "$target")" \
      -timeout=10 -rss_limit_mb=1536 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$work" "$root/tests/fuzz-corpus/$target" \
      >"$log" 2>&1 || status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  # With workers, the total is the count of the last "#N:" progress line.
  if [ -n "$fork_option" ]; then
    execs=$(sed -n 's/^#\([0-9][0-9]*\):.*/\1/p' "$log" | tail -n 1)
  fi
  echo "run-fuzzers: $target: ${execs:-?} execs in ${seconds}s, exit status $status (log $log)"
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$findings")" ]; then
    echo "run-fuzzers: $target found something; see $findings and $log" >&2
    : >"$build/found-$target"
  fi
}

running=0
for target in $targets; do
  rm -f "$build/found-$target"
  echo "run-fuzzers: $target for ${seconds}s"
  run_one "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait
    running=0
  fi
done
wait

failed=0
for target in $targets; do
  if [ -e "$build/found-$target" ]; then
    failed=1
    rm -f "$build/found-$target"
  fi
done
exit "$failed"
