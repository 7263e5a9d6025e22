#!/usr/bin/env bash
# The log a user sees by default holds warnings and errors, not the kit's info lines (each SIP message,
# codec notices) nor the engine's debug lines (a service started); ZAVREL_DEBUG=1 brings those back.
#   tests/app/log_level_test.sh ZAVREL   (run inside tests/support/isolated)
set -u
zavrel=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

run() { # run VALUE LOG: a start that closes its window by itself
  rm -rf "$ZAVREL_HOME/run" && mkdir -p "$ZAVREL_HOME/run"
  ZAVREL_HOME="$ZAVREL_HOME/run" ZAVREL_DEBUG="$1" "$zavrel" --close-after 300 >"$2" 2>&1 ||
    fail "zavrel ended with $? (ZAVREL_DEBUG=$1): $(cat "$2")"
}

run "" "$ZAVREL_HOME/default.log"
! grep -q '^\*INFO: ' "$ZAVREL_HOME/default.log" || fail "info lines in the default log: $(grep '^\*INFO: ' "$ZAVREL_HOME/default.log" | head -5)"
! grep -q '///: Start()' "$ZAVREL_HOME/default.log" || fail "the services' start lines in the default log: $(grep '///: ' "$ZAVREL_HOME/default.log" | head -5)"
run 0 "$ZAVREL_HOME/zero.log"
! grep -q '^\*INFO: ' "$ZAVREL_HOME/zero.log" || fail "ZAVREL_DEBUG=0 shows info lines"
run 1 "$ZAVREL_HOME/debug.log"
grep -q '^\*INFO: .*registered' "$ZAVREL_HOME/debug.log" || fail "ZAVREL_DEBUG=1 shows no info line: $(cat "$ZAVREL_HOME/debug.log")"
grep -q '^NgnSipService///: Start()' "$ZAVREL_HOME/debug.log" || fail "ZAVREL_DEBUG=1 hides the services' start lines"
echo "log levels: ok"
