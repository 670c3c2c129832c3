#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Benchmark of a whole run of pendrix on large generated outbounds, against
# the floor (the least work any tool must do for the same totals, done
# sequentially) and against crashlistout, where crashmail is installed:
# warm on every CPU, warm on one, and cold (as root) on a file system
# mounted afresh before each run.
#
#   bench/run-bench.sh [BUILD_DIR]      (default: build-bench beside bench/)
#
# RUNS (default 7) sets how many times each is run warm, COLD_RUNS (default
# 5) cold; the figures are medians.
# The trees are written under TMPDIR and removed at the end.
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-bench}
runs=${RUNS:-7}
jobs=$(nproc 2>/dev/null || echo 2)

# The same flags as the program's own release build.
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" >/dev/null
cmake --build "$build" -j "$jobs" --target pendrix pendrix_gen_outbound pendrix_floor pendrix_time_runs >/dev/null

pendrix=$build/pendrix
gen=$build/bench/pendrix_gen_outbound
floor=$build/bench/pendrix_floor
timer=$build/bench/pendrix_time_runs
crash=$(command -v crashlistout || true)

work=$(mktemp -d "${TMPDIR:-/tmp}/pendrix-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
# The screen is drawn as on a usual UTF-8 terminal emulator.
export TERM=xterm-256color LC_ALL=C.UTF-8

field() { sed -n "s/.*$1 \([0-9.]*\).*/\1/p"; }

# The listed files are looked up by a pool of threads; PENDRIX_SEQUENTIAL=1
# looks each up by itself as it is read, as a sequential tool must.
seq="PENDRIX_SEQUENTIAL=1 $pendrix"

# The figures count only if the answers are right: the report's totals
# and the floor's count against what the generator wrote.
check_totals() {
  expected=$(cat "$1/expected.txt")
  want_rows=$(echo "$expected" | field destinations)
  want_files=$(echo "$expected" | field counted)
  got=$(LC_ALL=C tr -c '[:print:]\n' ' ' <"$1/hold.txt" | sed -n 's/.*Downlinks: *\([0-9]*\)[^0-9]*\([0-9]*\).*/\1 \2/p')
  floor_files=$($2 | field counted)
  if [ "$got" != "$want_rows $want_files" ] || [ "$floor_files" != "$want_files" ]; then
    echo "  wrong totals: report '$got', floor $floor_files, generator $want_rows $want_files" >&2
    status=1
  fi
}

echo "pendrix benchmark: 1000 destinations, four zone directories of MAXZONE 1024,"
echo "median of $runs runs each on a warm tree ($(nproc 2>/dev/null || echo ?) CPUs)"
echo
printf '%-7s %-6s %9s %9s %9s %9s %12s %8s %8s %8s %13s\n' files DOMAIN pendrix seq screen floor \
  crashlistout pen/flr seq/flr scr/pen "peak RSS"
status=0
one_core=
for sizes in "5000 off" "50000 off" "50000 on" "500000 off"; do
  set -- $sizes
  tree=$work/t$1$2
  flag=
  [ "$2" = on ] && flag=--domain
  "$gen" "$tree" --files "$1" $flag >/dev/null
  outbound=$(sed -n 's/^OUTBOUND //p' "$tree/pendrix.cfg")
  floor_args="$floor $outbound $flag"
  crash_args=
  if [ -n "$crash" ]; then
    sep=
    while read -r dir zone; do
      crash_args="$crash_args $sep $crash $dir $zone"
      sep=';;'
    done <"$tree/zones.txt"
  fi
  # One round to warm the caches, then the measured ones, taking turns.
  set -f
  benches="$pendrix $tree/pendrix.cfg :: $seq $tree/pendrix.cfg :: --pty $pendrix $tree/pendrix.cfg :: $floor_args"
  [ -n "$crash" ] && benches="$benches :: $crash_args"
  "$timer" --runs 1 -- $benches >/dev/null
  out=$("$timer" --runs "$runs" -- $benches)
  set +f
  plain=$(echo "$out" | sed -n 1p | field median_ms)
  alone=$(echo "$out" | sed -n 2p | field median_ms)
  screen=$(echo "$out" | sed -n 3p | field median_ms)
  low=$(echo "$out" | sed -n 4p | field median_ms)
  other=$(echo "$out" | sed -n 5p | field median_ms)
  rss=$(echo "$out" | sed -n 1p | field peak_rss_kib)
  rss_screen=$(echo "$out" | sed -n 3p | field peak_rss_kib)
  [ -n "$other" ] || other=-
  awk -v f="$1" -v d="$2" -v p="$plain" -v q="$alone" -v s="$screen" -v l="$low" -v c="$other" -v r="$rss" \
    -v rs="$rss_screen" 'BEGIN {
    printf "%-7s %-6s %6.1f ms %6.1f ms %6.1f ms %6.1f ms %s %8.2f %8.2f %8.2f %5.1f/%.1f MiB\n", f, d, p, q, s, l,
      c == "-" ? sprintf("%12s", "not installed") : sprintf("%9.1f ms", c), p / l, q / l, s / p, r / 1024, rs / 1024 }'
  check_totals "$tree" "$floor_args"

  # The same on one CPU, where the pool is the caller's own loop.
  if [ "$2" = off ] && [ "$1" -ge 50000 ] && command -v taskset >/dev/null; then
    # The timer itself runs on CPU 0, and so does all it starts.
    set -f
    out=$(taskset -c 0 "$timer" --runs "$runs" -- $pendrix "$tree/pendrix.cfg" :: $seq "$tree/pendrix.cfg" :: $floor_args)
    set +f
    one_core="$one_core$(echo "$out" | awk -v f="$1" '{ v[NR] = $2; m[NR] = $8 } END {
      printf "%-7s %6.1f ms %6.1f ms %6.1f ms %8.2f %8.2f %6.1f MiB", f, v[1], v[2], v[3], v[1] / v[3], v[2] / v[3], m[1] / 1024 }')
"
  fi
  rm -rf "$tree"
done
echo
echo "pen/flr: pendrix off a terminal (its lookups in a pool of threads) / floor; seq/flr: the"
echo "same with PENDRIX_SEQUENTIAL=1 / floor; scr/pen: on an 80x25 pseudo-terminal / off it;"
echo "peak RSS: off a terminal / on it. crashlistout: once per zone directory, summed."

echo
if [ -n "$one_core" ]; then
  echo "On one CPU (taskset -c 0), warm, median of $runs runs:"
  printf '%-7s %9s %9s %9s %8s %8s %10s\n' files pendrix seq floor pen/flr seq/flr "peak RSS"
  printf '%s' "$one_core"
else
  echo "One-CPU runs skipped: taskset is not installed."
fi

# What the list and the audit cost on the largest tree: the list keeps a
# record of every file, the audit reads every TIC it meets; the plain run
# beside them keeps neither.
echo
tree=$work/tlist
"$gen" "$tree" --files 500000 >/dev/null
set -f
out=$("$timer" --runs "$runs" -- $pendrix "$tree/pendrix.cfg" :: $pendrix --list "$tree/pendrix.cfg" :: \
  $pendrix --audit "$tree/pendrix.cfg")
set +f
echo "--list and --audit, 500000 files, warm, median of $runs runs (output to /dev/null):"
printf '%-9s %9s %8s %10s\n' run time "/plain" "peak RSS"
echo "$out" | awk '{ v[NR] = $2; m[NR] = $8 } END {
  split("plain --list --audit", name, " ")
  for (i = 1; i <= 3; ++i) printf "%-9s %6.1f ms %8.2f %6.1f MiB\n", name[i], v[i], v[i] / v[1], m[i] / 1024 }'
rm -rf "$tree"

# Cold runs: the tree on a file system of its own in a file, mounted
# afresh before every run, so that nothing of it is cached but what the
# mount itself reads.
echo
cold_runs=${COLD_RUNS:-5}
if [ "$(id -u)" != 0 ]; then
  echo "Cold runs skipped: remounting a loop-mounted file system before each run takes root."
elif ! command -v mkfs.ext4 >/dev/null || ! command -v losetup >/dev/null; then
  echo "Cold runs skipped: they need mkfs.ext4 and losetup."
else
  image=$work/cold.img
  mnt=$work/cold
  mkdir "$mnt"
  truncate -s 8G "$image"
  mkfs.ext4 -q -F -N 1200000 "$image"
  if ! mount -o loop "$image" "$mnt"; then
    echo "Cold runs skipped: the image cannot be loop-mounted here."
  else
    trap 'umount "$mnt" 2>/dev/null || true; rm -rf "$work"' EXIT INT TERM
    echo "Cold: ext4 in a loop-mounted file, remounted before each run, median of $cold_runs runs:"
    printf '%-7s %9s %9s %9s %8s %8s %10s\n' files pendrix seq floor pen/flr seq/flr "peak RSS"
    for files in 50000 500000; do
      tree=$mnt/t$files
      "$gen" "$tree" --files "$files" >/dev/null
      outbound=$(sed -n 's/^OUTBOUND //p' "$tree/pendrix.cfg")
      set -f
      out=$("$timer" --runs "$cold_runs" --prepare "umount $mnt && mount -o loop $image $mnt" -- \
        $pendrix "$tree/pendrix.cfg" :: $seq "$tree/pendrix.cfg" :: $floor "$outbound")
      set +f
      echo "$out" | awk -v f="$files" '{ v[NR] = $2; m[NR] = $8 } END {
        printf "%-7s %6.1f ms %6.1f ms %6.1f ms %8.2f %8.2f %6.1f MiB\n", f, v[1], v[2], v[3], v[1] / v[3], v[2] / v[3], m[1] / 1024 }'
      check_totals "$tree" "$floor $outbound"
      rm -rf "$tree"
    done
    umount "$mnt"
  fi
fi
exit $status
