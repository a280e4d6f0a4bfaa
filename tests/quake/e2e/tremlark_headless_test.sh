#!/usr/bin/env bash
# The headless service with no display at all: it posts what the receiver hands over through the
# real socket and shared block, runs alone, reads its settings again on SIGHUP, and on SIGTERM
# lets the post in flight end, writes its settings and exits 0.
set -euo pipefail
source "$(dirname "$0")/session.sh"
eew_map= # warnings without a map: a missing one would say so in the error log
unset QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY

start_with_tokens "${roomy_limits[@]}" --fault /2/tweets:slow:2:1 # the third post is answered after 500 ms
# Started before the receiver, as a service at boot may be: its block comes later.
start_headless "$headless" "$app" || fail "headless start"
start_receiver "$sim" "$app" || fail "receiver"

receiver "$(eew 1)" data
wait_for_tweets 1 || fail "the first warning"
wait_for_lines "$app/TremlarkInfo.log" 'TwitterResult:' 1 || fail "its result"
# Every log line also reaches stderr, one line each.
wait_for_lines "$work/headless.err" '^info: .*TwitterResult:' 1 || fail "log lines on stderr"

# Alone: neither a second service nor the tray program starts beside it.
status=0
env -u DISPLAY "$app/tremlarkd" 2>"$work/second.err" || status=$?
[ "$status" = 3 ] || fail "a second tremlarkd ended with $status"
grep -q 'already runs for this user' "$work/second.err" || fail "the second start said: $(cat "$work/second.err")"
QT_QPA_PLATFORM=offscreen timeout 10 "$tremlark" || fail "the tray program did not end at once"
kill -0 "$tremlark_pid" || fail "the service ended"

# SIGHUP: a changed template is used from the next warning on.
printf '[Contents]\r\nBody=[再読込],報番号,\r\n' >"$app/Tremlark.ini"
kill -HUP "$tremlark_pid"
wait_for_lines "$app/TremlarkInfo.log" 'TTremlarkEngine.Reload:' 1 || fail "reload"
receiver "$(eew 2)" data
wait_for_tweets 2 || fail "the second warning"
tweet_bodies | tail -n 1 | grep -q '^{\\"text\\":\\"再読込第2報' || fail "the new template was not used: $(tweet_bodies | tail -n 1)"

# SIGTERM while the third post waits for its slow answer: the post ends and is logged first.
receiver "$(eew 3)" data
wait_for_tweets 3 || fail "the third warning"
kill -TERM "$tremlark_pid"
status=0
wait "$tremlark_pid" || status=$?
tremlark_pid=
[ "$status" = 0 ] || fail "exit code $status after SIGTERM"
mapfile -t last < <(grep -E 'Tremlark.Headless:Stopping on signal 15|TwitterResult:' "$app/TremlarkInfo.log" | tail -n 2)
[[ ${last[0]} == *'Stopping on signal 15'* && ${last[1]} == *'TwitterResult:'*'再読込第3報'* ]] ||
  fail "the post in flight was not logged after the stop began: ${last[*]}"
[ "$(grep -c 'TwitterResult:' "$app/TremlarkInfo.log")" = 3 ] || fail "results logged"
grep -q '^Body=\[再読込\],報番号,' <(tr -d '\r' <"$app/Tremlark.ini") || fail "settings not written: $(cat "$app/Tremlark.ini")"
grep -q '^ResumeWithinMinutes=10' <(tr -d '\r' <"$app/Tremlark.ini") || fail "settings not written in full"
! grep -q taken "$app/TremlarkJournal.jsonl" || fail "the journal still holds: $(cat "$app/TremlarkJournal.jsonl")"
# One error line only: the block missing at the start.
[ "$(grep -c . "$app/TremlarkError.log")" = 1 ] && grep -q 'TMMFileStringList.MapFile:.*cannot be read' "$app/TremlarkError.log" ||
  fail "errors: $(cat "$app/TremlarkError.log")"
stop_receiver

# The bridge's key: 64 hex digits from standard input, kept protected and owner-only; anything
# else refused. On without a key, the service says so once and listens for no bridge.
bridged=$work/bridged
mkdir -p "$bridged"
printf '[Bridge]\r\nEnabled=1\r\nListen=127.0.0.1:0\r\n' >"$bridged/Tremlark.ini"
start_headless "$headless" "$bridged" || fail "start without the bridge's key"
kill -TERM "$tremlark_pid"
wait "$tremlark_pid" || fail "exit without the bridge's key"
tremlark_pid=
[ "$(grep -c 'TTremlarkEngine.MakeBridge:The bridge is on, but there is no key in BridgeKey.txt' \
  "$bridged/TremlarkError.log")" = 1 ] || fail "no key: $(cat "$bridged/TremlarkError.log")"
for bad in '' 'not-hex' "$(openssl rand -hex 31)" "$(openssl rand -hex 32)0"; do
  status=0
  printf '%s\n' "$bad" | "$bridged/tremlarkd" --bridge-key - >/dev/null 2>"$work/key.err" || status=$?
  [ "$status" = 2 ] || fail "a bad key ($bad) ended with $status"
  [ ! -e "$bridged/BridgeKey.txt" ] || fail "a bad key was stored"
done
grep -q "the bridge's key must be 64 hex digits" "$work/key.err" || fail "the refusal said: $(cat "$work/key.err")"
key=$(openssl rand -hex 32)
printf '%s\n' "$key" | "$bridged/tremlarkd" --bridge-key - >/dev/null || fail "storing the bridge's key"
head -c 8 "$bridged/BridgeKey.txt" | grep -q WRENPROT || fail "the bridge's key is not kept protected"
[ "$(stat -c %a "$bridged/BridgeKey.txt")" = 600 ] || fail "the bridge's key is not owner-only"
start_headless "$headless" "$bridged" || fail "start with the bridge's key"
wait_for_lines "$bridged/TremlarkInfo.log" 'TTremlarkEngine.MakeBridge:Listening for the bridge on 127.0.0.1:[0-9]+, this machine only' 1 ||
  fail "no listener"
kill -TERM "$tremlark_pid"
wait "$tremlark_pid" || fail "exit with the bridge's key"
tremlark_pid=
! grep -qi "$key" "$bridged"/Tremlark*.log "$bridged/Tremlark.ini" "$work/headless.err" || fail "the key reached a file"
echo "tremlark_headless: all checks passed"
