#!/usr/bin/env bash
# Times whole runs of freqsort on a generated list of 32,767 lines, side by side
# with sort(1) on the same key columns (numeric -n and general -g, both stable)
# and with three plain copies of the file, the floor of the disk work (freqsort
# writes freq.bak twice and copies it back over freq.txt). Prints the mean time
# of each and the ratios.
#
#   bench/whole_run.sh [runs]        FREQSORT=path overrides the program
#
# freqsort runs in a scratch directory with its freq.txt, standard output to a
# file, and without a controlling terminal (setsid), so that its screen goes to
# the in-memory screen instead of the terminal running this script.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10}
program=${FREQSORT:-}
if [[ -z $program ]]; then
  for candidate in "$root/build-bench/freqsort" "$root/build/freqsort"; do
    if [[ -x $candidate ]]; then program=$candidate; break; fi
  done
fi
if [[ -z $program || ! -x $program ]]; then
  echo "no freqsort: build it first (cmake --preset bench && cmake --build --preset bench)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"

# 32,767 lines of 78 characters and CR LF: a name in columns 1 to 68, a
# frequency with three decimals in columns 69 to 77, a blank in column 78.
awk -v lines=32767 'BEGIN {
  srand(1)
  for (i = 1; i <= lines; i++) {
    name = sprintf("Station %05d   Somewhere %04d   FM   note %d", i, int(rand() * 10000), i % 97)
    printf "%-68s%-9.3f \r\n", name, 1 + rand() * 1999
  }
}' > "$work/list.txt"

# Bash 5 reads the clock without a process of its own; older shells use date.
now() {
  if [[ -n ${EPOCHREALTIME:-} ]]; then echo "${EPOCHREALTIME/,/.}"; else date +%s.%N; fi
}
total() { awk -v a="$1" -v b="$2" -v c="$3" 'BEGIN { printf "%.6f", a + (c - b) }'; }

run_freqsort() {
  cp "$work/list.txt" "$work/run/freq.txt"  # a fresh, unsorted list for every run
  local start end
  start=$(now)
  (cd "$work/run" && setsid -w "$program" > "$work/run/stdout.txt" 2>&1 < /dev/null)
  end=$(now)
  freqsort_time=$(total "$freqsort_time" "$start" "$end")
}
run_sort() {  # $1: -n or -g
  local start end
  start=$(now)
  LC_ALL=C sort -s "$1" -k1.69,1.77 "$work/list.txt" > "$work/sorted.txt"
  end=$(now)
  if [[ $1 == -n ]]; then
    sort_n_time=$(total "$sort_n_time" "$start" "$end")
  else
    sort_g_time=$(total "$sort_g_time" "$start" "$end")
  fi
}
run_copies() {
  local start end
  start=$(now)
  cp "$work/list.txt" "$work/copy1.txt"
  cp "$work/list.txt" "$work/copy2.txt"
  cp "$work/list.txt" "$work/copy3.txt"
  end=$(now)
  copies_time=$(total "$copies_time" "$start" "$end")
}

# One warm-up round, then the timed rounds, the four taking turns.
freqsort_time=0 sort_n_time=0 sort_g_time=0 copies_time=0
run_freqsort; run_sort -n; run_sort -g; run_copies
freqsort_time=0 sort_n_time=0 sort_g_time=0 copies_time=0
for ((i = 0; i < runs; i++)); do
  run_freqsort; run_sort -n; run_sort -g; run_copies
done

# The program's own result must be the stable numeric order of the keys.
LC_ALL=C sort -s -g -k1.69,1.77 "$work/list.txt" > "$work/sorted.txt"
if ! cmp -s "$work/run/freq.txt" "$work/sorted.txt"; then
  echo "warning: freq.txt after the run differs from sort -s -g" >&2
fi

awk -v runs="$runs" -v f="$freqsort_time" -v n="$sort_n_time" -v g="$sort_g_time" \
    -v c="$copies_time" -v program="$program" 'BEGIN {
  printf "%d lines, %d runs each, mean wall time per run (%s)\n", 32767, runs, program
  printf "  freqsort              %8.2f ms\n", 1000 * f / runs
  printf "  sort -s -n            %8.2f ms\n", 1000 * n / runs
  printf "  sort -s -g            %8.2f ms\n", 1000 * g / runs
  printf "  3 x cp                %8.2f ms\n", 1000 * c / runs
  printf "ratios: freqsort / sort -n %.2f, freqsort / sort -g %.2f, freqsort / 3 x cp %.2f\n",
         f / n, f / g, f / c
}'
