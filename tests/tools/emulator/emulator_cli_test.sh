#!/usr/bin/env bash
# Drives the real wrenpost-emulator executable: the pinned "listening on" line, a curl request
# trusting only its CA, the 404 body, the record file, the OAuth endpoints on the bundled defaults
# and on options, the posting limits' options, Misskey and Bluesky on options, kept-alive connections in the record file, a clean
# stop on SIGTERM, bad arguments.
set -euo pipefail

emulator=$1
work=$(mktemp -d -t wrenpost-run-XXXXXX)
pid=
cleanup() {
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Starts the emulator with the given extra options; sets pid, port and ca.
start() {
  # Emptied here, not by the redirection below: that happens in the background, so a check could
  # still see the line of the emulator started before.
  : >"$work/stdout"
  "$emulator" --port 0 "$@" >"$work/stdout" 2>"$work/stderr" &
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
}

stop() {
  kill -TERM "$pid"
  status=0
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
}

# The Location header of an authorize request with the given client and redirect URI, as the
# authorize page's button posts it.
authorize_location() {
  curl -sS --cacert "$ca" -d '' -o /dev/null -w '%{http_code} %{redirect_url}' \
    "https://127.0.0.1:$port/i/oauth2/authorize?response_type=code&client_id=$1&redirect_uri=$2&scope=tweet.read%20offline.access&state=Xy12&code_challenge=abc&code_challenge_method=plain"
}

start --record "$work/requests.jsonl"

body=$(curl -sS --cacert "$ca" -o - -w '\n%{http_code}' "https://127.0.0.1:$port/anything?q=1")
expected='{"errors":[{"message":"Sorry, that page does not exist","code":34}]}'
[ "$body" = "$expected"$'\n'404 ] || fail "unexpected answer: $body"

record=$(cat "$work/requests.jsonl")
[ "$(wc -l <"$work/requests.jsonl")" -eq 1 ] || fail "expected one record line, got: $record"
for part in '"method":"GET"' '"path":"/anything"' '"query":"q=1"' "[\"Host\",\"127.0.0.1:$port\"]" '"body":""'; do
  [[ $record == *"$part"* ]] || fail "record line lacks $part: $record"
done

# OAuth is on with the bundled credentials: an unsigned request is refused as the service does,
# and the default redirect URI is this server's /home.
body=$(curl -sS --cacert "$ca" -d '' -w ' %{http_code}' "https://127.0.0.1:$port/oauth/request_token")
[ "$body" = '{"errors":[{"code":32,"message":"Could not authenticate you."}]} 401' ] || fail "request_token: $body"
location=$(authorize_location wrenpostEmulatorClientId "https://127.0.0.1:$port/home")
[[ $location =~ ^302\ https://127\.0\.0\.1:$port/home\?code=[A-Za-z0-9]+\&state=Xy12$ ]] || fail "authorize: $location"

stop
[ ! -e "$(dirname "$ca")" ] || fail "temporary folder left behind: $(dirname "$ca")"
[ "$(wc -l <"$work/stdout")" -eq 1 ] || fail "stdout has more than the one line"

# Options replace the bundled application; the secrets given never reach the program's output.
start --consumer-key ck --consumer-secret CONSUMERSECRET --client-id myclient --client-secret CLIENTSECRET \
  --redirect-uri https://app.example/cb --pin 7654321 --deny --no-refresh-token
location=$(authorize_location wrenpostEmulatorClientId https://app.example/cb)
[[ $location == "400 " ]] || fail "bundled client id still accepted: $location"
location=$(authorize_location myclient https://app.example/cb)
[ "$location" = "302 https://app.example/cb?error=access_denied&state=Xy12" ] || fail "deny: $location"
stop
if grep -qE 'SECRET|7654321' "$work/stdout" "$work/stderr"; then fail "a secret reached the output"; fi

grep -q -- '--no-refresh-token' <("$emulator" 2>&1) || fail "usage text lacks the OAuth options"

# The media, tweet and account endpoints are served, with the pacing and processing options taken.
start --bandwidth 1048576 --processing pending:1,in_progress,succeeded
body=$(curl -sS --cacert "$ca" -F command=INIT -w ' %{http_code}' "https://127.0.0.1:$port/1.1/media/upload.json")
[ "$body" = '{"errors":[{"code":32,"message":"Could not authenticate you."}]} 401' ] || fail "upload: $body"
body=$(curl -sS --cacert "$ca" -H 'Authorization: Bearer x' -w ' %{http_code}' "https://127.0.0.1:$port/2/users/me")
[ "$body" = '{"title":"Unauthorized","type":"about:blank","status":401,"detail":"Unauthorized"} 401' ] ||
  fail "users/me: $body"
stop
# curl sends the requests of one invocation over one kept-alive connection, unless each answer
# closes it; the record file names the connection of each line.
connections_of() {
  grep -o '"connection":[0-9]*,"connections_accepted":[0-9]*' "$work/requests.jsonl" |
    sed -E 's/"connection":([0-9]+),"connections_accepted":([0-9]+)/\1,\2/' | paste -sd ' '
}
for case in "60 1,1 1,1 1,1 timeout=60," "0 1,1 2,2 3,3 close"; do
  read -r idle first second third answer <<<"$case"
  rm -f "$work/requests.jsonl"
  start --idle-close "$idle" --record "$work/requests.jsonl"
  url="https://127.0.0.1:$port/x"
  headers=$(curl -sS --cacert "$ca" -D - -o /dev/null "$url" -o /dev/null "$url" -o /dev/null "$url")
  [ "$(connections_of)" = "$first $second $third" ] || fail "--idle-close $idle: connections $(connections_of)"
  if [ "$answer" = close ]; then
    grep -qi '^Connection: close' <<<"$headers" || fail "--idle-close 0: no Connection: close in $headers"
  else
    grep -qi "^Keep-Alive: $answer" <<<"$headers" || fail "--idle-close $idle: no Keep-Alive $answer in $headers"
  fi
  stop
done

# The limits given on the command line: the user's day of 2 is spent first, the 15 minutes of 5 and
# the application's day of 3 are told beside it, and the refusal counts nothing.
start --post-limit 5 --daily-limit 3 --user-daily-limit 2
verifier=limits-verifier-0123456789-0123456789-0123456789
location=$(curl -sS --cacert "$ca" -d '' -o /dev/null -w '%{redirect_url}' \
  "https://127.0.0.1:$port/i/oauth2/authorize?response_type=code&client_id=wrenpostEmulatorClientId&redirect_uri=https://127.0.0.1:$port/home&scope=tweet.write&state=s&code_challenge=$verifier&code_challenge_method=plain")
code=$(sed -n 's/.*[?&]code=\([A-Za-z0-9]*\).*/\1/p' <<<"$location")
bearer=$(curl -sS --cacert "$ca" -u wrenpostEmulatorClientId:wrenpostEmulatorClientSecret0123456789abcdef \
  --data-urlencode "code=$code" -d grant_type=authorization_code -d client_id=wrenpostEmulatorClientId \
  --data-urlencode "redirect_uri=https://127.0.0.1:$port/home" -d "code_verifier=$verifier" \
  "https://127.0.0.1:$port/2/oauth2/token" | sed -n 's/.*"access_token":"\([^"]*\)".*/\1/p')
[ -n "$bearer" ] || fail "no bearer token for the limit checks"
# post N: posts "text N"; prints the status and the three windows' limit/remaining pairs.
post() {
  curl -sS --cacert "$ca" -D "$work/headers" -o "$work/body" -w '%{http_code}' -H "Authorization: Bearer $bearer" \
    -H 'Content-Type: application/json' -d "{\"text\":\"text $1\"}" "https://127.0.0.1:$port/2/tweets"
  for window in x-rate-limit x-app-limit-24hour x-user-limit-24hour; do
    printf ' %s/%s' "$(sed -n "s/^$window-limit: \([0-9]*\).*/\1/ip" "$work/headers")" \
      "$(sed -n "s/^$window-remaining: \([0-9]*\).*/\1/ip" "$work/headers")"
  done
  echo
}
#        answer      15 minutes  app's day  user's day
for case in "1 201 5/4 3/2 2/1" "2 201 5/3 3/1 2/0" "3 429 5/3 3/1 2/0" "4 429 5/3 3/1 2/0"; do
  read -r n expected <<<"$case"
  answer=$(post "$n")
  [ "$answer" = "$expected" ] || fail "post $n with limits: '$answer', expected '$expected'"
done
[ "$(cat "$work/body")" = '{"title":"Too Many Requests","detail":"Too Many Requests","type":"about:blank","status":429}' ] ||
  fail "429 body: $(cat "$work/body")"
stop

# Misskey on options: the text limit in meta, a fault on its note path with its error document, then notes.
start --misskey-token tok-1 --misskey-max-text 5 --fault /api/notes/create:503
misskey() {
  curl -sS --cacert "$ca" -H 'Content-Type: application/json' -d "$2" -w ' %{http_code}' "https://127.0.0.1:$port/api/$1"
}
[[ $(misskey meta '{}') == *'"maxNoteTextLength":5'*' 200' ]] || fail "meta: $(misskey meta '{}')"
answer=$(misskey notes/create '{"i":"tok-1","text":"12345"}')
[[ $answer == *'"code":"INTERNAL_ERROR"'*' 503' ]] || fail "note with a fault: $answer"
answer=$(misskey notes/create '{"i":"tok-1","text":"12345"}')
[[ $answer == *'"createdNote"'*' 200' ]] || fail "note: $answer"
answer=$(misskey notes/create '{"i":"tok-1","text":"123456"}')
[[ $answer == *'"code":"INVALID_PARAM"'*' 400' ]] || fail "note past the limit: $answer"
answer=$(misskey notes/create '{"i":"tok-2","text":"1"}')
[[ $answer == *'"code":"AUTHENTICATION_FAILED"'*' 401' ]] || fail "note with a wrong token: $answer"
stop

# Bluesky on options: a 429 fault on its session path with the rate-limit headers, then the
# account's handle and password open a session, and another password is refused.
start --bluesky-handle quake.example.com --bluesky-password pw-1 --fault /xrpc/com.atproto.server.createSession:429
bluesky() {
  curl -sS --cacert "$ca" -H 'Content-Type: application/json' -d "$2" -D "$work/headers" -w ' %{http_code}' \
    "https://127.0.0.1:$port/xrpc/$1"
}
answer=$(bluesky com.atproto.server.createSession '{"identifier":"quake.example.com","password":"pw-1"}')
[[ $answer == *'"error":"RateLimitExceeded"'*' 429' ]] || fail "session with a fault: $answer"
grep -qi '^ratelimit-reset: [0-9]\+' "$work/headers" || fail "429 without ratelimit-reset: $(cat "$work/headers")"
answer=$(bluesky com.atproto.server.createSession '{"identifier":"quake.example.com","password":"pw-1"}')
[[ $answer == *'"accessJwt":'*' 200' ]] || fail "session: $answer"
answer=$(bluesky com.atproto.server.createSession '{"identifier":"quake.example.com","password":"pw-2"}')
[[ $answer == *'"error":"AuthenticationRequired"'*' 401' ]] || fail "session with a wrong password: $answer"
stop

for option in --bandwidth --processing --idle-close --post-limit --daily-limit --user-daily-limit --misskey-token \
  --misskey-max-text --misskey-note-limit --bluesky-handle --bluesky-password --bluesky-access-lifetime; do
  grep -q -- "$option" <("$emulator" 2>&1) || fail "usage text lacks $option"
done

for args in "" "--port" "--port 70000" "--port abc" "--port 0 --bogus x" "--port 0 --record" "--port 0 --client-id" \
  "--port 0 --pin 12a4" "--port 0 --deny --deny" "--port 0 --deny x" "--port 0 --bandwidth -1" \
  "--port 0 --bandwidth 1k" "--port 0 --processing done" "--port 0 --processing pending:x" \
  "--port 0 --idle-close" "--port 0 --idle-close -1" "--port 0 --idle-close 1.5" "--port 0 --idle-close 5s" \
  "--port 0 --idle-close 86401" "--port 0 --idle-close 1 --idle-close 2" "--port 0 --post-limit" \
  "--port 0 --post-limit -1" "--port 0 --daily-limit 1.5" "--port 0 --user-daily-limit x" \
  "--port 0 --daily-limit 1234567890" "--port 0 --user-daily-limit 1 --user-daily-limit 2" \
  "--port 0 --misskey-token" "--port 0 --misskey-max-text 0" "--port 0 --misskey-note-limit x" \
  "--port 0 --bluesky-handle" "--port 0 --bluesky-access-lifetime 0" "--port 0 --bluesky-access-lifetime 1s"; do
  status=0
  # shellcheck disable=SC2086
  "$emulator" $args >/dev/null 2>"$work/usage" || status=$?
  [ "$status" -eq 2 ] || fail "'$args' gave exit status $status, expected 2"
  grep -q '^usage: wrenpost-emulator --port N' "$work/usage" || fail "'$args' printed no usage text"
done

# asked for, the usage is the result: stdout, nothing on stderr, exit 0
for args in "--help" "-h" "--port 0 --help"; do
  status=0
  # shellcheck disable=SC2086
  "$emulator" $args >"$work/help.out" 2>"$work/help.err" || status=$?
  [ "$status" -eq 0 ] || fail "'$args' gave exit status $status, expected 0"
  grep -q '^usage: wrenpost-emulator --port N' "$work/help.out" || fail "'$args' printed no usage on stdout"
  [ ! -s "$work/help.err" ] || fail "'$args' wrote to stderr: $(cat "$work/help.err")"
done

echo "emulator_cli: all checks passed"
