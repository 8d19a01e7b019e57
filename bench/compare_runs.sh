#!/usr/bin/env bash
# Compares whole runs of two builds of freqsort byte for byte: what each wrote
# to a terminal and to a redirected standard output and error, its exit status,
# and what it left in its directory (freq.txt, freq.bak, their modes), on the
# sample list and a generated list of 32,767 lines, and in a table of failures
# (a missing list, a bad key, a directory list, a held lock, a read-only backup,
# a closed standard output, a full disk, a COPY refusal).
#
#   bench/compare_runs.sh OLD NEW
#
# OLD and NEW are each a commit of this repository, built with the release
# preset in a temporary worktree under $TMPDIR (or /tmp) that is removed
# afterwards, or a directory that holds a built freqsort and its command.com.
# Prints one line per run and ends with status 0 when every run matched, 1 when
# one differed (the differences are shown), 2 on a wrong call or a failed build.
# KEEP=1 leaves the scratch directory with both sides' results.
#
# The terminal is a pseudo-terminal of 80 by 25 under script(1) with
# TERM=xterm; what the program sends is recorded, and the terminal's answer to
# the cursor query and a key at "Hit any key" are sent back to it.
set -euo pipefail

if [[ $# -ne 2 ]]; then
  sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
fi
repo=$(cd "$(dirname "$0")/.." && pwd)
for tool in script cmake ninja flock timeout; do
  command -v "$tool" > /dev/null || {
    echo "compare_runs: $tool is needed" >&2
    exit 2
  }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/compare_runs.XXXXXX")
cleanup() {
  local tree
  for tree in "$work/src-old" "$work/src-new"; do
    [[ -d $tree ]] && git -C "$repo" worktree remove --force "$tree"
  done
  if [[ -n ${KEEP:-} ]]; then echo "results kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
export LC_ALL=C
unset COMSPEC NO_COLOR

# The directory of a side's freqsort: given, or built from a commit.
program_dir() {  # $1: a commit or a directory, $2: old or new
  if [[ -d $1 ]]; then
    [[ -x $1/freqsort && -x $1/command.com ]] || {
      echo "compare_runs: no freqsort and command.com in $1" >&2
      return 2
    }
    (cd "$1" && pwd)
    return
  fi
  local tree=$work/src-$2
  git -C "$repo" rev-parse --verify --quiet "$1^{commit}" > /dev/null || {
    echo "compare_runs: $1 is neither a directory nor a commit" >&2
    return 2
  }
  git -C "$repo" worktree add --quiet --detach "$tree" "$1" >&2
  (cd "$tree" && cmake --workflow --preset release > "$work/build-$2.log" 2>&1) || {
    echo "compare_runs: the build of $1 failed:" >&2
    tail -20 "$work/build-$2.log" >&2
    return 2
  }
  echo "$tree/build"
}
old=$(program_dir "$1" old) || exit 2
new=$(program_dir "$2" new) || exit 2

# The lists: the sample, and 32,767 lines of 78 characters and CR LF.
cp "$repo/examples/freq.txt" "$work/sample.txt"
awk -v lines=32767 'BEGIN {
  srand(7)
  for (i = 1; i <= lines; i++) {
    name = sprintf("Station %05d   Somewhere %04d   FM   note %d", i, int(rand() * 10000), i % 97)
    printf "%-68s%-9.3f \r\n", name, 1 + rand() * 1999
  }
}' > "$work/long.txt"

# The directory of one run, made ready by a case: $1 is the case, in a fresh
# directory that is the current one.
setup() {
  case $1 in
    sample) cp "$work/sample.txt" freq.txt ;;
    sample-with-backup) cp "$work/sample.txt" freq.txt && printf 'old\r\n' > freq.bak ;;
    long) cp "$work/long.txt" freq.txt ;;
    missing-list) ;;
    bad-key) printf '%-68s%s\r\n%-68s%s\r\n' "Ridge" "1E999" "Valley" "146.520" > freq.txt ;;
    directory-list) mkdir freq.txt ;;
    held-lock | closed-output | size-limit) cp "$work/sample.txt" freq.txt ;;
    read-only-backup) cp "$work/sample.txt" freq.txt && : > freq.bak && chmod 0444 freq.bak ;;
    copy-refused) cp "$work/sample.txt" freq.txt && chmod 0444 freq.txt ;;
    *) return 1 ;;
  esac
}

# The command line of a case, run by sh in the run's directory.
command_of() {  # $1: the program directory, $2: the case
  case $2 in
    held-lock) echo "flock -n . '$1/freqsort'" ;;
    closed-output) echo "'$1/freqsort' >&-" ;;
    size-limit) echo "ulimit -f 2 && '$1/freqsort'" ;; # the backup cannot be written
    *) echo "'$1/freqsort'" ;;
  esac
}

# What is left in the current directory: each entry's type, mode and size, and
# the bytes of its regular files.
leftovers() {  # $1: the result directory
  find . -mindepth 1 -printf '%P %y %m %s\n' | sort > "$1/tree"
  local file
  for file in freq.txt freq.bak; do [[ -f $file ]] && cp "$file" "$1/$file"; done
  return 0
}

# A run on the pseudo-terminal: the bytes the program sent, then its status.
on_terminal() {  # $1: the command line, $2: the result directory
  local out=$2/terminal
  : > "$out"
  {
    local answered=0 asked keyed=''
    while [[ ! -e $2/ended ]]; do
      asked=$({ grep -o $'\e\\[6n' "$out" || true; } | wc -l)
      for (( ; answered < asked; answered++)); do printf '\e[1;1R'; done
      if [[ -z $keyed ]] && grep -q 'Hit any key' "$out"; then
        sleep 0.3 # the prompt throws away what came before it
        printf ' '
        keyed=1
      fi
      sleep 0.02
    done
  } | {
    SHELL=/bin/sh TERM=xterm timeout 60 script -q -e -c "stty rows 25 cols 80; $1" /dev/null > "$out" || true
    touch "$2/ended"
  }
  rm -f "$2/ended"
}

# One run of a case by one side; its results in $work/$3/$1-$2. Both sides run
# in a directory of the same name, which the lines on standard error name.
run_one() {  # $1: case, $2: terminal or redirected, $3: old or new, $4: program directory
  local result=$work/$3/$1-$2 dir=$work/run-$1-$2
  mkdir -p "$result" "$dir"
  (
    cd "$dir"
    setup "$1"
    if [[ $2 == terminal ]]; then
      on_terminal "$(command_of "$4" "$1")" "$result"
    else
      set +e
      setsid -w sh -c "$(command_of "$4" "$1")" < /dev/null > "$result/stdout" 2> "$result/stderr"
      echo "exit $?" > "$result/status"
      set -e
    fi
    leftovers "$result"
  )
  rm -rf "$dir"
}

cases=(sample sample-with-backup long missing-list bad-key directory-list held-lock
  read-only-backup closed-output size-limit copy-refused)
failed=0
echo "old: $old"
echo "new: $new"
for case in "${cases[@]}"; do
  for way in redirected terminal; do
    [[ $case == closed-output && $way == terminal ]] && continue
    run_one "$case" "$way" old "$old"
    run_one "$case" "$way" new "$new"
    if diff -r "$work/old/$case-$way" "$work/new/$case-$way" > "$work/diff" 2>&1; then
      echo "same:    $case, $way"
    else
      echo "DIFFERS: $case, $way"
      sed 's/^/    /' "$work/diff" | head -40
      failed=1
    fi
  done
done
exit $failed
