#!/usr/bin/env bash
# scripts/run's package check runs once, then again only when the list changed or the last run failed.
#   tests/scripts/stamp_test.sh REPOSITORY
set -euo pipefail
source "$1/scripts/lib/stamp.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

runs() { wc -l < "$work/runs"; }
check() { echo ran >> "$work/runs"; [ ! -e "$work/broken" ]; }
: > "$work/runs"
echo "packages: a b" > "$work/list"

# step: what changes before the run, then the runs counted after it.
while IFS='|' read -r before expected; do
  eval "$before"
  stamp_run "$work/build/check.stamp" "$work/list" "$work/missing" -- check || true
  [ "$(runs)" = "$expected" ] || fail "after '$before': $(runs) runs, not $expected"
done <<'STEPS'
:|1
:|1
echo "packages: a b c" > "$work/list"|2
:|2
touch "$work/broken"; echo "packages: a" > "$work/list"|3
:|4
rm "$work/broken"|5
:|5
echo "now there" > "$work/missing"|6
STEPS
echo "stamp: ok"
