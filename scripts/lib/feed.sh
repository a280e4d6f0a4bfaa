# Shell helpers for driving the programs against wrenpost-feed-emulator; sourced by scripts and
# tests after emulator.sh. Needs: $work (a scratch folder that the caller removes).

# start_feed_emulator EMULATOR [OPTIONS...]: starts it, fed commands line by line through `feed`,
# waits for its line and exports the feed host variables. Both emulators' authorities are trusted
# through one file, since the programs take one WRENPOST_CA_FILE. Events go to $work/feed.jsonl.
start_feed_emulator() {
  local exe=$1 line
  shift
  : >"$work/feed.jsonl"
  # exec: the coprocess is the emulator itself, so that stopping it ends the emulator
  coproc FEED { exec setpriv --pdeathsig KILL "$exe" --record "$work/feed.jsonl" "$@" 2>"$work/feed.err"; }
  if ! read -r -t 20 line <&"${FEED[0]}" ||
    ! [[ $line =~ ^listening\ dmdata-api=([^ ]+)\ dmdata-ws=([^ ]+)\ p2pquake=([^ ]+)\ ca=(.+)$ ]]; then
    echo "the feed emulator did not start: $(cat "$work/feed.err")" >&2
    return 1
  fi
  export WRENPOST_DMDATA_API_HOST=${BASH_REMATCH[1]} WRENPOST_DMDATA_WS_HOSTS=${BASH_REMATCH[2]}
  export WRENPOST_P2PQUAKE_HOST=${BASH_REMATCH[3]}
  cat "${WRENPOST_CA_FILE:-/dev/null}" "${BASH_REMATCH[4]}" >"$work/authorities.pem"
  export WRENPOST_CA_FILE=$work/authorities.pem
}
feed() { printf '%s\n' "$@" >&"${FEED[1]}"; }
stop_feed_emulator() {
  if [ -n "${FEED_PID:-}" ]; then
    kill "$FEED_PID" 2>/dev/null
    wait "$FEED_PID" 2>/dev/null || true
    FEED_PID=
  fi
  return 0
}

