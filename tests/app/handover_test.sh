#!/usr/bin/env bash
# A second start hands its link or push payload to the running instance over the socket in the data
# folder and ends; a payload file that is not a payload is refused before anything is handed over, and
# a start with nothing to hand over refuses to run beside the first.
#   tests/app/handover_test.sh ZAVREL   (run inside tests/support/isolated)
set -u
zavrel=$1
sock="$ZAVREL_HOME/zavrel.sock"
fail() { echo "FAIL: $*" >&2; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }

# Ended by this script; the close-after is only a backstop, long enough for a sanitizer build on a
# loaded machine (a first instance gone after a minute let the later starts run alone).
"$zavrel" --close-after 600000 >"$ZAVREL_HOME/first.log" 2>&1 &
pid=$!
for _ in $(seq 300); do [ -S "$sock" ] && break; kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
[ -S "$sock" ] || fail "the running instance did not open $sock: $(cat "$ZAVREL_HOME/first.log")"
[ "$(stat -c %a "$sock")" = 600 ] || fail "the socket is mode $(stat -c %a "$sock"), not 600"

printf '{"aps":{"alert":{"loc-key":"zavrel_msg"}}}' >"$ZAVREL_HOME/payload.json"
out=$("$zavrel" --push "$ZAVREL_HOME/payload.json") || fail "--push ended with $?: $out"
[ "$out" = "handed over to the running instance" ] || fail "--push said: $out"

out=$("$zavrel" 'zavrel://01001:secret@127.0.0.1:5060/call?id=1002') || fail "the link ended with $?: $out"
[ "$out" = "handed over to the running instance" ] || fail "the link said: $out"

# A malformed link is handed over (the window says why) and this start ends in failure, saying why too.
while IFS='|' read -r bad reason; do
  if "$zavrel" "$bad" >"$ZAVREL_HOME/link.out" 2>&1; then
    fail "the malformed link $bad ended in success: $(cat "$ZAVREL_HOME/link.out")"
  fi
  grep -qF "zavrel: link refused: $reason" "$ZAVREL_HOME/link.out" ||
    fail "no reason given for $bad: $(cat "$ZAVREL_HOME/link.out")"
  grep -q "handed over" "$ZAVREL_HOME/link.out" && fail "$bad was said to be handed over"
  for _ in $(seq 100); do grep -qF "handleOpenURL: link refused: $reason" "$ZAVREL_HOME/first.log" && break; sleep 0.1; done
  grep -qF "handleOpenURL: link refused: $reason" "$ZAVREL_HOME/first.log" ||
    fail "the running instance did not refuse $bad: $(cat "$ZAVREL_HOME/first.log")"
done <<'LINKS'
zavrel://01001:p%zz@127.0.0.1/call?id=1|the user or the password is malformed
zavrel://garbage|the link names a server but no user
zavrel://01001:secret@127.0.0.1:99999/call?id=|the port "99999" is outside 1-65535
zavrel:///call?id=01002%00x|the party to call is malformed (a bad escape or a control character)
zavrel://a@b@c/call?id=%0a|the account part has more than one "@"
LINKS

printf '{"aps":' >"$ZAVREL_HOME/bad.json"
if "$zavrel" --push "$ZAVREL_HOME/bad.json" >/dev/null 2>"$ZAVREL_HOME/bad.log"; then fail "a broken payload was handed over"; fi
grep -q "not JSON" "$ZAVREL_HOME/bad.log" || fail "no reason given: $(cat "$ZAVREL_HOME/bad.log")"

# One instance per data folder: a start with nothing to hand over ends at once, saying why and where.
for args in "" "--call 01002" "--ptt ptt1" "--register"; do
  kill -0 "$pid" 2>/dev/null || fail "the running instance ended: $(cat "$ZAVREL_HOME/first.log")"
  # shellcheck disable=SC2086
  if "$zavrel" --close-after 3000 $args >"$ZAVREL_HOME/second.log" 2>&1; then
    fail "a second start ($args) ran beside the first: $(cat "$ZAVREL_HOME/second.log")"
  fi
  grep -q "a zavrel runs already on the data folder $ZAVREL_HOME" "$ZAVREL_HOME/second.log" ||
    fail "the second start ($args) did not say why it ended: $(cat "$ZAVREL_HOME/second.log")"
done

kill -0 "$pid" 2>/dev/null || fail "the running instance ended: $(cat "$ZAVREL_HOME/first.log")"
kill -TERM "$pid"
wait "$pid"
echo "handover: ok"
