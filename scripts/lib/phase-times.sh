# Sourced by scripts/test: each phase's wall time and the CPU time (user + system) of everything it
# ran, children of children included, so that two machines' figures compare however loaded they are.
#   phase_reap_orphans "$0" "$@"   first thing in the script: re-runs it as its processes' subreaper
#   phase NAME COMMAND...          runs the command, prints its figures and keeps them
#   phase_summary                  prints every phase's figures and their sum
# The CPU time is what the kernel adds to this shell's children's account (RUSAGE_CHILDREN) when a
# process ends and is waited for: a child's own children count once it waited for them. A process
# that outlives its parent is handed to the nearest subreaper, else to init, whose account nobody
# reads; phase_reap_orphans makes this shell that subreaper, and bash waits for every child that ends.

# phase_reap_orphans SCRIPT ARGS...: re-runs the script as a subreaper (python3 sets it; it lasts
# through exec). Without python3 the script runs as it is and a process left by its parent goes
# uncounted.
phase_reap_orphans() {
  # The mark names the process that is the subreaper already (exec keeps its id): a script it starts
  # inherits the variable, not the attribute, and becomes a subreaper of its own.
  [ "${ZAVREL_PHASE_REAPER:-}" != "$$" ] || return 0
  export ZAVREL_PHASE_REAPER=$$
  command -v python3 >/dev/null || return 0
  exec python3 -c '
import ctypes, os, sys
PR_SET_CHILD_SUBREAPER = 36
ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
os.execvp("bash", ["bash"] + sys.argv[1:])' "$@"
}

phase_ticks=$(getconf CLK_TCK)
phase_lines=()
phase_total_wall=0
phase_total_user=0
phase_total_system=0

# Children's user and system clock ticks, into phase_user and phase_system (fields 16 and 17 of
# /proc/PID/stat; the command name before them may hold spaces, so it is cut at its last ')').
phase_read_children() {
  local stat
  read -r stat < "/proc/$BASHPID/stat"
  stat=${stat##*) }
  local -a fields
  read -r -a fields <<< "$stat"
  phase_user=${fields[13]}
  phase_system=${fields[14]}
}

# Ticks as seconds with two decimals.
phase_seconds() {
  printf '%d.%02d' $(($1 / phase_ticks)) $(($1 * 100 / phase_ticks % 100))
}

phase_figures() {
  local wall=$1 user=$2 system=$3
  echo "$wall s wall, $(phase_seconds $((user + system))) s CPU" \
    "(user $(phase_seconds "$user") s, system $(phase_seconds "$system") s)"
}

phase() {
  local name=$1 start user0 system0 status=0
  shift
  start=$(date +%s)
  phase_read_children
  user0=$phase_user system0=$phase_system
  "$@" || status=$?
  local wall=$(($(date +%s) - start))
  phase_read_children
  local user=$((phase_user - user0)) system=$((phase_system - system0))
  phase_total_wall=$((phase_total_wall + wall))
  phase_total_user=$((phase_total_user + user))
  phase_total_system=$((phase_total_system + system))
  phase_lines+=("$name: $(phase_figures "$wall" "$user" "$system")")
  echo "phase ${phase_lines[-1]}"
  return "$status"
}

phase_summary() {
  [ "${#phase_lines[@]}" -gt 0 ] || return 0
  echo "phases:"
  local line
  for line in "${phase_lines[@]}"; do echo "  $line"; done
  echo "  all: $(phase_figures "$phase_total_wall" "$phase_total_user" "$phase_total_system")"
}
