# Shell helpers for running Tremlark in a program folder of its own; sourced by scripts and tests.
# Needs: $work (a scratch folder that the caller removes) and a private XDG_RUNTIME_DIR. Every
# program starts under setpriv --pdeathsig, so that it ends with the script even when the script
# is killed before its traps run.

# start_receiver RECEIVER APP_DIR: starts the receiver stand-in, fed line by line through `receiver`.
# It makes the shared block, which must exist before Tremlark starts, and removes it when it ends;
# one receiver serves one Tremlark session, since a new one would empty the block behind
# Tremlark's back. Both take a block of this run's own (TREMLARK_SHARED_BLOCK), never the one a
# real receiver on this machine fills.
export TREMLARK_SHARED_BLOCK=tremlark-run-$$
shared_block=/dev/shm/$TREMLARK_SHARED_BLOCK
start_receiver() {
  rm -f "$shared_block" # one a killed receiver of this run left
  coproc SIM { exec setpriv --pdeathsig KILL "$1" --app-dir "$2" 2>>"$work/receiver.err"; }
  for _ in $(seq 50); do [ -e "$shared_block" ] && return 0; sleep 0.1; done
  echo "the receiver made no shared block" >&2
  return 1
}
receiver() { printf '%s\n' "$@" >&"${SIM[1]}"; }
stop_receiver() {
  if [ -n "${SIM_PID:-}" ]; then
    exec {SIM[1]}>&-
    wait "$SIM_PID" || true
    SIM_PID=
  fi
  rm -f "$shared_block"
}

# start_tremlark EXECUTABLE APP_DIR [NAME=VALUE...]: links the program into APP_DIR (its folder is
# where it keeps its files), starts it with the extra environment and waits for its peer socket.
# Sets $tremlark_pid.
start_tremlark() {
  local exe=$1 app=$2 socket=$XDG_RUNTIME_DIR/TremlarkForSeismoor
  ln -sf "$(readlink -f "$exe")" "$app/Tremlark"
  setpriv --pdeathsig KILL env "${@:3}" "$app/Tremlark" >"$work/tremlark.out" 2>&1 &
  tremlark_pid=$!
  for _ in $(seq 100); do [ -S "$socket" ] && return 0; sleep 0.1; done
  echo "Tremlark did not start: $(cat "$work/tremlark.out")" >&2
  return 1
}

# headless_starts APP_DIR: how many times the headless service started listening there.
headless_starts() { cat "$1/TremlarkInfo.log" 2>/dev/null | grep -c 'Tremlark.Headless:Running' || true; }

# start_headless EXECUTABLE APP_DIR: links the headless service into APP_DIR and starts it there
# without a display, its stderr appended to $work/headless.err; waits until it listens. Sets
# $tremlark_pid, like start_tremlark, so the same helpers end it.
start_headless() {
  local exe=$1 app=$2 before
  before=$(headless_starts "$app")
  ln -sf "$(readlink -f "$exe")" "$app/tremlarkd"
  setpriv --pdeathsig KILL env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$app/tremlarkd" 2>>"$work/headless.err" &
  tremlark_pid=$!
  for _ in $(seq 100); do
    [ "$(headless_starts "$app")" -gt "$before" ] && return 0
    kill -0 "$tremlark_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "tremlarkd did not start: $(cat "$work/headless.err")" >&2
  return 1
}

# wait_tremlark_end: after CLOSE was sent, waits up to 15 s for the program to end.
wait_tremlark_end() {
  for _ in $(seq 150); do
    kill -0 "$tremlark_pid" 2>/dev/null || { wait "$tremlark_pid" 2>/dev/null; tremlark_pid=; return 0; }
    sleep 0.1
  done
  echo "Tremlark did not close" >&2
  return 1
}

stop_tremlark() {
  [ -n "${tremlark_pid:-}" ] && kill "$tremlark_pid" 2>/dev/null
  tremlark_pid=
  return 0
}

# tweet_count: how many tweets have reached the emulator so far.
tweet_count() { grep -c '"path":"/2/tweets"' "$work/requests.jsonl" || true; }

# wait_for_tweets N [SECONDS]: waits up to SECONDS (default 30) until N tweets have arrived.
wait_for_tweets() {
  for _ in $(seq $((${2:-30} * 10))); do [ "$(tweet_count)" -ge "$1" ] && return 0; sleep 0.1; done
  echo "only $(tweet_count) of $1 tweet(s) arrived" >&2
  return 1
}

# wait_for_lines FILE PATTERN N [SECONDS]: waits up to SECONDS (default 30) until FILE holds N lines
# matching the extended regular expression PATTERN.
wait_for_lines() {
  for _ in $(seq $((${4:-30} * 10))); do
    [ "$(grep -Ec "$2" "$1" 2>/dev/null || true)" -ge "$3" ] && return 0
    sleep 0.1
  done
  echo "only $(grep -Ec "$2" "$1" 2>/dev/null || true) of $3 line(s) matching $2 in $1" >&2
  return 1
}

# tweet_bodies: the JSON bodies of the tweets received, one a line, as the record file escapes them.
tweet_bodies() { grep '"path":"/2/tweets"' "$work/requests.jsonl" | sed -n 's/.*"body":"\(.*\)"}$/\1/p'; }
