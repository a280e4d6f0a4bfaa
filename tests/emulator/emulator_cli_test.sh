#!/usr/bin/env bash
# Drives the real wrenpost-emulator executable: the pinned "listening on" line, a curl request
# trusting only its CA, the 404 body, the record file, a clean stop on SIGTERM, bad arguments.
set -euo pipefail

emulator=$1
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

"$emulator" --port 0 --record "$work/requests.jsonl" >"$work/stdout" 2>"$work/stderr" &
pid=$!

# Wait for the one line (bounded so a broken start fails instead of hanging).
for _ in $(seq 1 200); do
  [ -s "$work/stdout" ] && break
  kill -0 "$pid" 2>/dev/null || fail "emulator exited early: $(cat "$work/stderr")"
  sleep 0.1
done
line=$(head -n 1 "$work/stdout")
[[ $line =~ ^listening\ on\ https://127\.0\.0\.1:([0-9]+)\ ca=(.+)$ ]] || fail "unexpected line: $line"
port=${BASH_REMATCH[1]}
ca=${BASH_REMATCH[2]}
[ -f "$ca" ] || fail "no CA file at $ca"

body=$(curl -sS --cacert "$ca" -o - -w '\n%{http_code}' "https://127.0.0.1:$port/anything?q=1")
expected='{"errors":[{"message":"Sorry, that page does not exist","code":34}]}'
[ "$body" = "$expected"$'\n'404 ] || fail "unexpected answer: $body"

record=$(cat "$work/requests.jsonl")
[ "$(wc -l <"$work/requests.jsonl")" -eq 1 ] || fail "expected one record line, got: $record"
for part in '"method":"GET"' '"path":"/anything"' '"query":"q=1"' "[\"Host\",\"127.0.0.1:$port\"]" '"body":""'; do
  [[ $record == *"$part"* ]] || fail "record line lacks $part: $record"
done

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
[ ! -e "$(dirname "$ca")" ] || fail "temporary folder left behind: $(dirname "$ca")"
[ "$(wc -l <"$work/stdout")" -eq 1 ] || fail "stdout has more than the one line"

for args in "" "--port" "--port 70000" "--port abc" "--port 0 --bogus x" "--port 0 --record"; do
  status=0
  # shellcheck disable=SC2086
  "$emulator" $args >/dev/null 2>"$work/usage" || status=$?
  [ "$status" -eq 2 ] || fail "'$args' gave exit status $status, expected 2"
  grep -q '^usage: wrenpost-emulator --port N' "$work/usage" || fail "'$args' printed no usage text"
done

echo "emulator_cli: all checks passed"
