# Sourced by the scripts/local-* helpers. What a helper starts (local_start) and the folders it makes
# (local_tmpdir) are ended and removed when it ends: by Ctrl-C, by a kill, or by itself. The fakes
# built from tests/fixtures keep their own temporary folders under TMPDIR, which local_tmpdir's first
# folder becomes, so those go too.

local_pids=()
local_dirs=()
local_tty="$( [ -t 0 ] && stty -g 2> /dev/null || true)"

# True while pid runs (a child that ended and is not waited for yet is not running).
local_running() {
  local state
  state="$(ps -o stat= -p "$1" 2> /dev/null)" || return 1
  [[ "$state" != Z* ]]
}

# Each child leads a process group of its own, which takes in what it starts: a signal to the group
# reaches them all, and what a child leaves behind (kamailio's workers once their main process went)
# still goes with the group.
local_stop() {
  trap - INT TERM EXIT
  local pid
  for pid in "${local_pids[@]}"; do kill -TERM -- "-$pid" 2> /dev/null || true; done
  # Time to end in order (a nested helper ends its own children); baresip, which first unregisters
  # (for long when the registrar has gone), ends at once on a second signal; then the hard way.
  for tick in $(seq 100); do
    local left=0
    for pid in "${local_pids[@]}"; do
      local_running "$pid" || continue
      left=1
      [ "$tick" != 20 ] || kill -TERM -- "-$pid" 2> /dev/null || true
    done
    [ "$left" = 1 ] || break
    sleep 0.1
  done
  for pid in "${local_pids[@]}"; do kill -KILL -- "-$pid" 2> /dev/null || true; done
  wait 2> /dev/null || true
  # baresip sets the terminal up for single keys; one killed leaves it so.
  [ -z "${local_tty:-}" ] || stty "$local_tty" 2> /dev/null || true
  [ "${#local_dirs[@]}" = 0 ] || rm -rf "${local_dirs[@]}"
}
trap 'local_stop; exit 130' INT
trap 'local_stop; exit 143' TERM
trap 'status=$?; local_stop; exit $status' EXIT

# local_tmpdir VAR NAME: a new folder zavrel-NAME.* in the temporary folder, into VAR.
local_tmpdir() {
  local made
  made="$(mktemp -d -t "zavrel-$2.XXXXXX")"
  local_dirs+=("$made")
  [ -n "${local_tmp_set:-}" ] || { export TMPDIR="$made"; local_tmp_set=1; }
  printf -v "$1" '%s' "$made"
}

# local_start COMMAND...: runs it in the background until the helper ends (its pid in local_pid).
local_start() {
  setsid "$@" &
  local_pid=$!
  local_pids+=("$local_pid")
}

# local_start_reading COMMAND...: the same, reading the terminal (a background command reads nothing
# unless told to).
local_start_reading() {
  setsid "$@" <&0 &
  local_pid=$!
  local_pids+=("$local_pid")
}

# local_wait [PID]: waits for PID (else for any child) to end, then ends the helper with its status.
local_wait() {
  local status=0
  if [ -n "${1:-}" ]; then wait "$1" || status=$?; else wait -n || status=$?; fi
  exit "$status"
}

# local_homes ARGS...: each "--home DIR" into local_home_args with DIR made absolute (the helpers run
# from the repository's folder), the other arguments into local_args.
local_homes() {
  local_home_args=()
  local_args=()
  while [ $# -gt 0 ]; do
    if [ "$1" = --home ] && [ $# -gt 1 ]; then
      local_home_args+=(--home "$(realpath -m "$2")")
      shift 2
    else
      local_args+=("$1")
      shift
    fi
  done
}

# local_wait_for_udp PORT: until something receives on 127.0.0.1:PORT (a registrar), at most 10 s.
local_wait_for_udp() {
  for _ in $(seq 100); do
    [ -z "$(ss -Hlun "sport = :$1")" ] || return 0
    sleep 0.1
  done
  echo "nothing listens on 127.0.0.1:$1" >&2
  return 1
}

# local_fake PATH: the fake at PATH in the build folder (e.g. tests/fixtures/zavrel-local-operator),
# built into build/default first when needed (its first start takes a while), into local_fake_path.
# Each fake's build writes a log of its own, build/local-NAME-build.log, and helpers started together
# build one after the other (flock), as they share one build folder.
# With ZAVREL_LOCAL_BUILD set to a build folder, its fake is used as it is and nothing is built: a test
# runs the helpers against the build it tests.
local_fake() {
  if [ -n "${ZAVREL_LOCAL_BUILD:-}" ]; then
    local_fake_path="$ZAVREL_LOCAL_BUILD/$1"
  else
    mkdir -p build
    local name log
    name="$(basename "$1")"
    log="build/local-${name#zavrel-local-}-build.log"
    flock build/local-helpers-build.lock scripts/build "$name" > "$log" 2>&1 ||
      { tail -n 40 "$log" >&2; echo "the whole build log: $log" >&2; exit 1; }
    local_fake_path="build/default/$1"
  fi
  [ -x "$local_fake_path" ] || { echo "$local_fake_path is not there" >&2; exit 1; }
}
