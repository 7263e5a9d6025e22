#!/usr/bin/env bash
# scripts/test's phase figures count the CPU time of a phase's children's children, and of a process
# its parent left behind, not only the wall time.
#   tests/scripts/phase_times_test.sh REPOSITORY
set -euo pipefail
repo=$1
source "$repo/scripts/lib/phase-times.sh"
phase_reap_orphans "$0" "$@"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Spins until the process itself has used SECONDS of CPU, whatever the machine's load.
burn='want=$(( $1 * $(getconf CLK_TCK) )); while :; do read -r s < /proc/$BASHPID/stat; s=${s##*) };
  set -- $s; [ $(( ${12} + ${13} )) -lt $want ] || break; done'

# CPU seconds of a phase's printed line: "phase NAME: W s wall, C s CPU (user U s, system S s)".
cpu_of() { sed -n "s/^phase $1: [0-9]* s wall, \([0-9.]*\) s CPU (user .*, system .*)\$/\1/p" "$work/out"; }
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a + 0 >= b + 0) }'; }

{
  # A grandchild: the shell waits for the bash that burns.
  phase nested sh -c "bash -c '$burn' _ 1; true"
  # An orphan: its parent ends at once; the next phase waits until it is gone, with builtins only
  # (a read that times out on a pipe nobody writes), so that its own cost stays out of the figure.
  phase leave sh -c "bash -c '$burn' _ 1 & echo \$! > '$work/orphan'"
  mkfifo "$work/idle"
  phase orphan bash -c 'exec 9<> "$2"; while [ -d "/proc/$1" ]; do read -r -t 0.05 -u 9 _ || :; done' \
    _ "$(cat "$work/orphan")" "$work/idle"
  phase_summary
} > "$work/out"
cat "$work/out"

nested=$(cpu_of nested)
[ -n "$nested" ] || fail "no CPU figure for the nested phase"
at_least "$nested" 1 || fail "the nested phase shows $nested s of CPU, under the 1 s its grandchild used"
orphan=$(cpu_of orphan)
at_least "$orphan" 1 || fail "the orphan's 1 s of CPU is not counted ($orphan s)"
grep -q '^  all: [0-9]* s wall, [0-9.]* s CPU' "$work/out" || fail "no sum at the end"
echo "phase times: ok"
