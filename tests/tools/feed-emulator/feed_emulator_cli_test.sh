#!/usr/bin/env bash
# Drives the real wrenpost-feed-emulator executable: the pinned "listening" line, socket.start with
# curl trusting only its authority, a WebSocket opened by hand through openssl s_client, the stdin
# commands (ping, send, garbage, drop, p2p, history429, replay, wait-connections) seen in the
# record file and on the wire, a clean stop on SIGTERM, --help and bad options.
set -euo pipefail

emulator=$1
capture=$2
fixtures=$3
work=$(mktemp -d -t wrenpost-feed-run-XXXXXX)
pid=
clients=()
cleanup() {
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null || true
  for client in "${clients[@]}"; do kill "$client" 2>/dev/null || true; done
  exec 3>&- 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Waits (bounded) until the file has a line matching the pattern.
wait_line() {
  local file=$1 pattern=$2
  for _ in $(seq 1 400); do
    grep -q -- "$pattern" "$file" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || fail "emulator exited early: $(cat "$work/stderr")"
    sleep 0.05
  done
  fail "no line matching $pattern in $file: $(cat "$file" 2>/dev/null)"
}

command() { echo "$*" >&3; }

# Opens a DMDATA WebSocket by hand on the region's port with a fresh ticket; its bytes go to $1.
open_websocket() {
  local out=$1 wsport=$2
  local started ticket
  started=$(curl -sS --cacert "$ca" -u "$key:" -H 'Content-Type: application/json' \
    -d '{"classifications":["eew.forecast"],"appName":"cli-test","formatMode":"json"}' "$api/v2/socket")
  [[ $started =~ \"ticket\":\"([A-Za-z0-9]+)\" ]] || fail "no ticket in $started"
  ticket=${BASH_REMATCH[1]}
  # The request is written, then the client is kept open by the sleep until the test ends it; the
  # sleep is exec'd so that its pid is the one killed.
  mkfifo "$out.in"
  openssl s_client -quiet -connect "127.0.0.1:$wsport" -CAfile "$ca" -verify_return_error <"$out.in" >"$out" 2>/dev/null &
  clients+=($!)
  (printf 'GET /v2/websocket?ticket=%s HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: dmdata.v2\r\n\r\n' "$ticket" "$wsport"
    exec sleep 60) >"$out.in" &
  clients+=($!)
}

# --help is the result: stdout and success.
"$emulator" --help >"$work/help" || fail "--help failed"
grep -q '^usage: wrenpost-feed-emulator' "$work/help" || fail "no usage from --help"
grep -q 'wait-connections N' "$work/help" || fail "the usage lists no commands"

for bad in "--nonsense" "--ping-interval abc" "--ping-interval" "--pace fast" "--record"; do
  status=0
  # shellcheck disable=SC2086
  "$emulator" $bad >/dev/null 2>"$work/bad" || status=$?
  [ "$status" -eq 2 ] || fail "'$bad' exited $status, not 2"
  grep -q 'wrenpost-feed-emulator: ' "$work/bad" || fail "'$bad' gave no message"
done

# The P2P objects as one JSON array.
{ echo '['; cat "$fixtures/p2pquake_556_warning.json"; echo ','; cat "$fixtures/p2pquake_556_cancel.json"; echo ']'; } >"$work/p2p.json"

key=cli-key
mkfifo "$work/commands"
"$emulator" --dmdata-key "$key" --ping-interval 100 --pong-deadline 400 --record "$work/record.jsonl" \
  --replay "$capture" --pace 0 --p2pquake-replay "$work/p2p.json" \
  <"$work/commands" >"$work/stdout" 2>"$work/stderr" &
pid=$!
exec 3>"$work/commands"
for _ in $(seq 1 200); do
  [ -s "$work/stdout" ] && break
  kill -0 "$pid" 2>/dev/null || fail "emulator exited early: $(cat "$work/stderr")"
  sleep 0.05
done
line=$(head -n 1 "$work/stdout")
[[ $line =~ ^listening\ dmdata-api=(https://127\.0\.0\.1:[0-9]+)\ dmdata-ws=wss://127\.0\.0\.1:([0-9]+),wss://127\.0\.0\.1:([0-9]+)\ p2pquake=(https://127\.0\.0\.1:[0-9]+)\ ca=(.+)$ ]] ||
  fail "unexpected line: $line"
api=${BASH_REMATCH[1]}
ws0=${BASH_REMATCH[2]}
ws1=${BASH_REMATCH[3]}
p2p=${BASH_REMATCH[4]}
ca=${BASH_REMATCH[5]}
[ -f "$ca" ] || fail "no CA file at $ca"

# The key given is the one taken.
status=$(curl -sS -o /dev/null -w '%{http_code}' --cacert "$ca" -u "dmdata-test-key:" "$api/v2/socket")
[ "$status" = 401 ] || fail "the default key was taken with --dmdata-key given: $status"
wait_line "$work/record.jsonl" '"event":"request","service":"dmdata","method":"GET","path":"/v2/socket","status":401'

# No pings while the wire is checked: the hand-made client never answers them.
command ping off
open_websocket "$work/ws0.out" "$ws0"
command wait-connections 1
command send 0
wait_line "$work/record.jsonl" '"event":"request","service":"dmdata","method":"POST","path":"/v2/socket","status":200'
wait_line "$work/record.jsonl" '"event":"ws-open","service":"dmdata","region":0'
wait_line "$work/record.jsonl" '"event":"sent","service":"dmdata","region":0,"id":"'
wait_line "$work/ws0.out" '"type":"start"'
wait_line "$work/ws0.out" '"type":"data"'
grep -q '"eventId":"20240101161010"' "$work/ws0.out" || fail "the first telegram is not the Noto series' first"
command garbage
wait_line "$work/ws0.out" 'this is not JSON {'

# Pings again, never answered: the documented close.
command ping on
wait_line "$work/record.jsonl" '"event":"ping","service":"dmdata","region":0,"pingId":"'
wait_line "$work/ws0.out" '"type":"ping"'
wait_line "$work/record.jsonl" '"event":"ws-close","service":"dmdata","region":0,"code":4891'
wait_line "$work/ws0.out" '"code":4891'

# A drop on the other region.
command ping off
open_websocket "$work/ws1.out" "$ws1"
wait_line "$work/record.jsonl" '"event":"ws-open","service":"dmdata","region":1'
command drop dmdata 1
wait_line "$work/record.jsonl" '"event":"ws-close","service":"dmdata","region":1,"code":0'

# P2P: an object pushed is in the history; a refused request is a 429.
command p2p 0
wait_line "$work/record.jsonl" '"event":"sent","service":"p2pquake","id":"62f3d4b80f0d1b6e8a5b0001","connections":0'
history=$(curl -sS --cacert "$ca" "$p2p/v2/history?codes=556")
[[ $history == *'"eventId":"20220811005302"'* ]] || fail "history lacks the pushed object: $history"
command history429 1
command p2p 1
wait_line "$work/record.jsonl" '"event":"sent","service":"p2pquake","id":"62f3d4b80f0d1b6e8a5b0002"'
status=$(curl -sS -o /dev/null -w '%{http_code}' --cacert "$ca" "$p2p/v2/history")
[ "$status" = 429 ] || fail "history429 gave $status"

# The whole capture replayed without a pause.
command replay
wait_line "$work/record.jsonl" '"event":"replay-start","telegrams":121'
wait_line "$work/record.jsonl" '"event":"replay-done"'

command bogus
wait_line "$work/stderr" 'unknown command: bogus'
command send 999
wait_line "$work/stderr" 'send: no telegram 999'

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
grep -q '"key"\|'"$key" "$work/record.jsonl" && fail "the record shows the key"
echo "feed_emulator_cli: ok"
