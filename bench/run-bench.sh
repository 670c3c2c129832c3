#!/bin/sh
# Benchmark of a whole run of pendrix on large generated outbounds, against
# the floor (the least work any tool must do for the same totals) and
# against crashlistout, where crashmail is installed.
#
#   bench/run-bench.sh [BUILD_DIR]      (default: build-bench beside bench/)
#
# RUNS (default 7) sets how many times each is run; the figures are medians.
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

echo "pendrix benchmark: 1000 destinations, four zone directories of MAXZONE 1024,"
echo "median of $runs runs each on a warm tree ($(nproc 2>/dev/null || echo ?) CPUs)"
echo
printf '%-6s %-6s %9s %9s %9s %12s %9s %9s %12s\n' files DOMAIN pendrix screen floor crashlistout \
  pen/floor scr/pen "peak RSS"
status=0
for sizes in "5000 off" "50000 off" "50000 on"; do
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
  benches="$pendrix $tree/pendrix.cfg :: --pty $pendrix $tree/pendrix.cfg :: $floor_args"
  [ -n "$crash" ] && benches="$benches :: $crash_args"
  "$timer" --runs 1 -- $benches >/dev/null
  out=$("$timer" --runs "$runs" -- $benches)
  set +f
  plain=$(echo "$out" | sed -n 1p | field median_ms)
  screen=$(echo "$out" | sed -n 2p | field median_ms)
  low=$(echo "$out" | sed -n 3p | field median_ms)
  other=$(echo "$out" | sed -n 4p | field median_ms)
  rss=$(echo "$out" | sed -n 1p | field peak_rss_kib)
  rss_screen=$(echo "$out" | sed -n 2p | field peak_rss_kib)
  [ -n "$other" ] || other=-
  awk -v f="$1" -v d="$2" -v p="$plain" -v s="$screen" -v l="$low" -v c="$other" -v r="$rss" -v rs="$rss_screen" 'BEGIN {
    printf "%-6s %-6s %6.1f ms %6.1f ms %6.1f ms %s %9.2f %9.2f %4.1f/%.1f MiB\n", f, d, p, s, l,
      c == "-" ? sprintf("%12s", "not installed") : sprintf("%9.1f ms", c), p / l, s / p, r / 1024, rs / 1024 }'

  # The figures count only if the answers are right: the report's totals
  # and the floor's count against what the generator wrote.
  expected=$(cat "$tree/expected.txt")
  want_rows=$(echo "$expected" | field destinations)
  want_files=$(echo "$expected" | field counted)
  got=$(LC_ALL=C tr -c '[:print:]\n' ' ' <"$tree/hold.txt" | sed -n 's/.*Downlinks: *\([0-9]*\)[^0-9]*\([0-9]*\).*/\1 \2/p')
  floor_files=$($floor_args | field counted)
  if [ "$got" != "$want_rows $want_files" ] || [ "$floor_files" != "$want_files" ]; then
    echo "  wrong totals: report '$got', floor $floor_files, generator $want_rows $want_files" >&2
    status=1
  fi
  rm -rf "$tree"
done
echo
echo "pen/floor: pendrix off a terminal / floor; scr/pen: on an 80x25 pseudo-terminal / off it;"
echo "peak RSS: off a terminal / on it. crashlistout: once per zone directory, summed."
exit $status
