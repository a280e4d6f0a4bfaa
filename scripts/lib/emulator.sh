# Shell helpers for driving the programs against wrenpost-emulator; sourced by scripts and tests.
# Needs: $work (a scratch folder that the caller removes).

# start_emulator EMULATOR [OPTIONS...]: starts it in the background, waits for its line, exports the
# host variables and sets $base, $ca and $emulator_pid.
start_emulator() {
  local exe=$1
  shift
  : >"$work/emulator.out" # now, so that no line of an earlier emulator is read
  setpriv --pdeathsig KILL "$exe" --port 0 --record "$work/requests.jsonl" "$@" >"$work/emulator.out" 2>"$work/emulator.err" &
  emulator_pid=$!
  for _ in $(seq 100); do
    grep -q '^listening on ' "$work/emulator.out" 2>/dev/null && break
    sleep 0.1
  done
  if ! [[ $(head -n 1 "$work/emulator.out") =~ ^listening\ on\ (https://[^ ]+)\ ca=(.+)$ ]]; then
    echo "the emulator did not start: $(cat "$work/emulator.err")" >&2
    return 1
  fi
  base=${BASH_REMATCH[1]}
  ca=${BASH_REMATCH[2]}
  export WRENPOST_API_HOST=$base WRENPOST_UPLOAD_HOST=$base WRENPOST_SITE_HOST=$base WRENPOST_CA_FILE=$ca
}

stop_emulator() {
  if [ -n "${emulator_pid:-}" ]; then
    kill "$emulator_pid" 2>/dev/null && wait "$emulator_pid" 2>/dev/null
    emulator_pid=
  fi
  return 0
}

# authorize_all WRENPOST TOKEN_FOLDER: stores the emulator's bundled application credentials and
# runs both authorisation flows, answering the pages as a user would.
authorize_all() {
  local wrenpost=$1 tokens=$2 url pin redirect
  printf 'wrenpostEmulatorConsumerSecret0123456789\n' |
    "$wrenpost" --tokens "$tokens" init --consumer-key wrenpostEmulatorConsumerKey --consumer-secret - >/dev/null
  printf 'wrenpostEmulatorClientSecret0123456789abcdef\n' |
    "$wrenpost" --tokens "$tokens" init --client-id wrenpostEmulatorClientId --client-secret - \
      --scopes "tweet.read tweet.write users.read offline.access" \
      --redirect-url "$base/home" --challenge-method S256 >/dev/null

  coproc AUTH1 { "$wrenpost" --tokens "$tokens" authorize1 2>"$work/auth1.err"; }
  read -r url <&"${AUTH1[0]}"
  # The authorize page's button posts the request token back; the answer shows the PIN.
  pin=$(curl -s --cacert "$ca" -d "oauth_token=${url##*oauth_token=}" "$base/oauth/authorize" |
    sed -n 's/.*id="pin"[^>]*>\([0-9]*\)<.*/\1/p')
  echo "$pin" >&"${AUTH1[1]}"
  wait "$AUTH1_PID" || { echo "authorize1 failed: $(cat "$work/auth1.err")" >&2; return 1; }

  coproc AUTH2 { "$wrenpost" --tokens "$tokens" authorize2 2>"$work/auth2.err"; }
  read -r url <&"${AUTH2[0]}"
  redirect=$(curl -s --cacert "$ca" -d '' -o /dev/null -w '%{redirect_url}' "$url")
  echo "$redirect" >&"${AUTH2[1]}"
  wait "$AUTH2_PID" || { echo "authorize2 failed: $(cat "$work/auth2.err")" >&2; return 1; }
}
