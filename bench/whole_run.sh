#!/usr/bin/env bash
# Times whole runs of freqsort on a generated list of 32,767 lines beside the
# floor (build-bench/freqsort_floor: the job's system calls with no work between
# them, see floor.cc) and sort(1) on the same key columns (numeric -n and general -g, both
# stable, writing the sorted list over freq.txt). Each round runs them all in
# turn, each on a fresh copy of the list in one scratch directory, first without
# and then with last night's freq.bak present. Prints the median wall time of
# each and the ratios to the floor.
#
#   bench/whole_run.sh [rounds]      (default 21)
#   FREQSORT="path ..."              the freqsort build(s) to time (default: the bench
#                                    build, else the release build); several are
#                                    timed side by side, each with its command.com
#   FLOOR=path                       the floor program
#   BENCH_DIR=dir                    run in a scratch directory under dir (default:
#                                    under $TMPDIR or /tmp), to time another file system
#   LINE_ENDS=lf                     the list's lines end with LF alone, as a list saved
#                                    on Linux has them (default crlf); freqsort writes CR LF,
#                                    the floor (which leaves the list unsorted) and sort(1) keep the LFs
#
# The copies are made and flushed to disk (sync) before each timed run, so every
# run starts as a nightly job does, with its files on disk and nothing being
# written back. The script runs itself without a controlling terminal (setsid)
# and sends freqsort's standard output to a file, so that its screen goes to the
# in-memory screen instead of this terminal and no wrapper process is timed.
set -euo pipefail

if [[ -z ${WHOLE_RUN_DETACHED:-} ]]; then
  WHOLE_RUN_DETACHED=1 exec setsid -w bash "$0" "$@" < /dev/null
fi

root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-21}
read -r -a programs <<< "${FREQSORT:-}"
floor=${FLOOR:-}
for build in build-bench build; do
  [[ ${#programs[@]} -eq 0 && -x $root/$build/freqsort ]] && programs=("$root/$build/freqsort")
  [[ -z $floor && -x $root/$build/freqsort_floor ]] && floor=$root/$build/freqsort_floor
done
if [[ ${#programs[@]} -eq 0 || -z $floor ]]; then
  echo "no freqsort or freqsort_floor: build them first (cmake --preset bench && cmake --build --preset bench)" >&2
  exit 1
fi
for program in "${programs[@]}" "$floor"; do
  if [[ ! -x $program ]]; then
    echo "no freqsort or freqsort_floor${program:+ ($program)}: build them first" \
      "(cmake --preset bench && cmake --build --preset bench)" >&2
    exit 1
  fi
done
# The rows: each freqsort build, the floor, and sort(1).
names=()
for ((i = 0; i < ${#programs[@]}; i++)); do
  if [[ ${#programs[@]} -gt 1 ]]; then names+=("freqsort $((i + 1))"); else names+=(freqsort); fi
done
names+=(floor "sort -s -n" "sort -s -g")
if [[ -z ${EPOCHREALTIME:-} ]]; then
  echo "needs bash 5 (EPOCHREALTIME)" >&2
  exit 1
fi
unset COMSPEC  # freqsort's own command.com, beside it
case ${LINE_ENDS:-crlf} in
  crlf) eol='\r\n' ;;
  lf) eol='\n' ;;
  *)
    echo "LINE_ENDS is crlf or lf" >&2
    exit 1
    ;;
esac

work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/whole_run.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"
export LC_ALL=C

# 32,767 lines of 78 characters and CR LF (or LF): a name in columns 1 to 68, a
# frequency with three decimals in columns 69 to 77, a blank in column 78.
awk -v lines=32767 -v eol="$eol" 'BEGIN {
  srand(1)
  for (i = 1; i <= lines; i++) {
    name = sprintf("Station %05d   Somewhere %04d   FM   note %d", i, int(rand() * 10000), i % 97)
    printf "%-68s%-9.3f %s", name, 1 + rand() * 1999, eol
  }
}' > "$work/list.txt"
# sort(1) keeps the list's line ends; freqsort writes CR LF.
sort -s -g -k1.69,1.77 "$work/list.txt" > "$work/sorted_as_read.txt"
sed 's/\r$//; s/$/\r/' "$work/sorted_as_read.txt" > "$work/sorted.txt"

# A fresh copy of the list, and last night's backup (the list sorted) or none.
prepare() {  # $1: with or without
  rm -f "$work/run/freq.txt" "$work/run/freq.bak" "$work/run/stdout.txt"
  cp "$work/list.txt" "$work/run/freq.txt"
  if [[ $1 == with ]]; then cp "$work/sorted.txt" "$work/run/freq.bak"; fi
  sync
}

# Both files must end as the sorted list; sort(1) writes only freq.txt, with
# the list's own line ends; the floor leaves both holding the list unchanged.
check() {  # $1: name, $2: yes (both files), no (freq.txt alone) or list (both, unsorted)
  local file sorted=$work/sorted.txt
  [[ $2 == no ]] && sorted=$work/sorted_as_read.txt
  [[ $2 == list ]] && sorted=$work/list.txt
  for file in freq.txt freq.bak; do
    [[ $file == freq.bak && $2 == no ]] && continue
    if ! cmp -s "$work/run/$file" "$sorted"; then
      echo "$1 left a $file that is not the ${2/list/unsorted} list" >&2
      exit 1
    fi
  done
}

declare -A times  # "name scenario" -> milliseconds of each run, blank-separated
timed() {  # $1: name, $2: scenario, then the command
  local name=$1 scenario=$2 start end
  shift 2
  start=$EPOCHREALTIME
  (cd "$work/run" && "$@")
  end=$EPOCHREALTIME
  times["$name $scenario"]+="$(awk -v a="${start/,/.}" -v b="${end/,/.}" \
    'BEGIN { printf "%.3f", 1000 * (b - a) }') "
}

round() {  # $1: scenario
  local i
  for ((i = 0; i < ${#programs[@]}; i++)); do
    prepare "$1"
    timed "${names[i]}" "$1" "${programs[i]}" > "$work/run/stdout.txt"
    check "${names[i]}" yes
  done
  prepare "$1"
  timed floor "$1" "$floor"
  check floor list
  prepare "$1"
  timed "sort -s -n" "$1" sort -s -n -k1.69,1.77 -o freq.txt freq.txt
  check "sort -s -n" no
  prepare "$1"
  timed "sort -s -g" "$1" sort -s -g -k1.69,1.77 -o freq.txt freq.txt
  check "sort -s -g" no
}

# One warm-up round of each, then the timed rounds.
round without
round with
times=()
for ((i = 0; i < rounds; i++)); do
  round without
  round with
done

median() { tr ' ' '\n' <<< "$1" | grep . | sort -g | awk '{ v[NR] = $1 } END {
  printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "32767 lines ending in ${LINE_ENDS:-crlf}, $rounds rounds; the median wall time of a run in ms, and its ratio to the floor's"
for ((i = 0; i < ${#programs[@]}; i++)); do echo "  ${names[i]}: ${programs[i]}"; done
echo "  floor: $floor"
echo "  in $(df -PT "$work" | awk 'NR == 2 { print $2 " (" $1 ")" }'), $(nproc) CPUs, $(
  grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
printf '%-14s%31s%31s\n' "" "without last night's freq.bak" "with last night's freq.bak"
for name in "${names[@]}"; do
  line=$(printf '%-14s' "$name")
  for scenario in without with; do
    line+=$(awk -v t="$(median "${times[$name $scenario]}")" \
      -v f="$(median "${times[floor $scenario]}")" 'BEGIN { printf "%23.2f (%5.2f)", t, t / f }')
  done
  echo "$line"
done
