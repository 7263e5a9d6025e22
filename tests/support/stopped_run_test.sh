#!/usr/bin/env bash
# A run of the tests stopped in the middle, its ctest given SIGTERM or its terminal's Ctrl-C, leaves
# no process and no temporary folder of its tests behind. Each test named is started as ctest starts
# it (the command, environment and folder ctest has for it) under a stand-in for ctest; once the test
# runs PROGRAM (its servers are up), the stand-in is stopped both ways, and within 15 s nothing that
# came from the run may be left.
#   tests/support/stopped_run_test.sh CTEST BUILD_DIR TEST=PROGRAM...
set -uo pipefail
ctest=$1 build=$2
shift 2
work=$(mktemp -d)
failures=0
mark=
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Processes that carry this round's mark in their environment.
marked() { grep -lxzF "ZAVREL_STOP_MARK=$mark" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3; }
# Ends what a failed round left, so that the next round and the machine start clean.
sweep() {
  local pids
  pids=$(marked)
  [ -z "$pids" ] || kill -KILL $pids 2>/dev/null
}
trap 'sweep; rm -rf "$work"' EXIT

# Waits up to SECONDS for COMMAND to succeed.
within() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}
runs_program() {
  local pid
  for pid in $(marked); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$1" ] && return 0
  done
  return 1
}
nothing_marked() { [ -z "$(marked)" ]; }
empty() { [ -z "$(ls -A "$1")" ]; }

for pair in "$@"; do
  name=${pair%%=*} program=${pair#*=}
  "$ctest" --test-dir "$build" --show-only=json-v1 -R "^$name\$" > "$work/$name.json" 2>/dev/null ||
    { fail "$name: ctest does not list it"; continue; }
  for stop in SIGTERM Ctrl-C; do
    mark=$name-$stop-$RANDOM$RANDOM
    tmp="$work/tmp-$name-$stop"
    mkdir "$tmp"
    # The stand-in: runs the test as its child, in its own process group (as ctest does), and dies of
    # the signal as ctest does.
    ZAVREL_STOP_MARK=$mark TMPDIR=$tmp setsid python3 -c '
import json, os, subprocess, sys
test = json.load(open(sys.argv[1]))["tests"][0]
env = dict(os.environ)
folder = None
for p in test.get("properties", []):
    if p["name"] == "ENVIRONMENT":
        env.update(v.split("=", 1) for v in p["value"])
    if p["name"] == "WORKING_DIRECTORY":
        folder = p["value"]
sys.exit(subprocess.Popen(test["command"], env=env, cwd=folder).wait())' "$work/$name.json" \
      > "$work/out-$name-$stop" 2>&1 &
    standin=$!
    if ! within 120 runs_program "$program"; then
      fail "$name ($stop): $program never ran; its output:"
      cat "$work/out-$name-$stop" >&2
      sweep
      continue
    fi
    if [ "$stop" = SIGTERM ]; then kill -TERM "$standin"; else kill -INT -- "-$standin"; fi
    wait "$standin" 2>/dev/null
    if ! within 15 nothing_marked; then
      fail "$name ($stop): processes left 15 s after the run stopped:"
      ps -o pid,ppid,args -p "$(marked | paste -sd,)" >&2
    fi
    if ! within 15 empty "$tmp"; then
      fail "$name ($stop): left in the temporary folder: $(ls -A "$tmp" | paste -sd' ')"
    fi
    sweep
  done
done
[ "$failures" -eq 0 ] && echo "stopped runs leave nothing behind"
exit $((failures > 0))
