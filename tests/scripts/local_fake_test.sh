#!/usr/bin/env bash
# The local helpers' builds of their fakes: each writes a log of its own, which a failure names and
# shows, and helpers started together build one after the other in the one build folder.
#   tests/scripts/local_fake_test.sh REPOSITORY
set -euo pipefail
repo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A checkout whose scripts/build stands in for the real one: it notes when a build starts and ends,
# prints its target, fails for a fake named "broken-*" and otherwise makes the fake.
mkdir -p "$work/checkout/scripts"
ln -s "$repo/scripts/lib" "$work/checkout/scripts/lib"
cat > "$work/checkout/scripts/build" <<'STUB'
#!/usr/bin/env bash
echo "start $1" >> events
echo "compiling $1"
# Gives a build started beside it the time to start too (a build that overlaps shows here).
for _ in $(seq 20); do [ "$(grep -c '^start' events)" -lt 2 ] || break; sleep 0.1; done
echo "end $1" >> events
case "$1" in *-broken-*) echo "$1: error"; exit 1 ;; esac
mkdir -p build/default/tests/fixtures && printf '#!/bin/sh\n' > "build/default/tests/fixtures/$1"
chmod +x "build/default/tests/fixtures/$1"
STUB
chmod +x "$work/checkout/scripts/build"

# helper NAME: what a helper does first for its fake zavrel-local-NAME, in the checkout; its stderr into
# NAME.err. The log is named by NAME alone, as the README says.
helper() {
  (cd "$work/checkout" && unset ZAVREL_LOCAL_BUILD &&
     source scripts/lib/local-children.sh && local_fake "tests/fixtures/zavrel-local-$1") 2> "$work/$1.err"
}

# Started together: one builds after the other, and each failure shows its own build.
helper broken-a & a=$!
helper broken-b & b=$!
! wait "$a" || fail "broken-a's helper went on"
! wait "$b" || fail "broken-b's helper went on"
events=$(tr '\n' ' ' < "$work/checkout/events")
case "$events" in
  "start zavrel-local-broken-a end zavrel-local-broken-a start zavrel-local-broken-b end zavrel-local-broken-b "|\
  "start zavrel-local-broken-b end zavrel-local-broken-b start zavrel-local-broken-a end zavrel-local-broken-a ") ;;
  *) fail "the builds overlapped: $events" ;;
esac
for name in broken-a broken-b; do
  other=broken-a; [ "$name" != broken-a ] || other=broken-b
  grep -q "$name: error" "$work/$name.err" || fail "$name's helper did not show its build's error"
  ! grep -q "$other" "$work/$name.err" || fail "$name's helper showed $other's build"
  grep -q "build/local-$name-build.log" "$work/$name.err" || fail "$name's helper did not name its log"
done

# A later build of another fake leaves the failed one's log as it was.
helper fine || fail "the fine fake's helper failed: $(cat "$work/fine.err")"
grep -q "broken-a: error" "$work/checkout/build/local-broken-a-build.log" || fail "broken-a's log was overwritten"
grep -q "compiling zavrel-local-fine" "$work/checkout/build/local-fine-build.log" || fail "the fine fake's build wrote no log"
echo "local fake builds: ok"
