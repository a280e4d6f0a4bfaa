# Shared by the end-to-end tests: a scratch tree with a private home and runtime folder, the
# emulator, and the receiver stand-in on a pipe. Sourced with the four executables as arguments.
tremlark=$1
sim=$2
wrenpost=$3
emulator=$4
headless=$5
scripts=$(dirname "${BASH_SOURCE[0]}")/../../../scripts/lib

work=$(mktemp -d -t wrenpost-run-XXXXXX)
source "$scripts/emulator.sh"
source "$scripts/tremlark.sh"
trap 'stop_receiver; stop_tremlark; stop_emulator; rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$app"/Tremlark*.log "$work/tremlark.out" "$work/headless.err" "$work/receiver.err"; do
    [ -f "$f" ] && { echo "--- $f"; cat "$f"; } >&2
  done
  exit 1
}

export HOME=$work/home XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# Posting limits far above what any of these tests posts: none of them is about the limits.
roomy_limits=(--post-limit 100000 --daily-limit 100000 --user-daily-limit 100000)

# start_with_tokens [EMULATOR OPTIONS...]: starts the emulator and makes $app, a program folder
# holding both token documents.
start_with_tokens() {
  app=$work/app
  mkdir -p "$app"
  start_emulator "$emulator" "$@" || fail "emulator"
  authorize_all "$wrenpost" "$app" || fail "authorisation"
}

# start_session APP_DIR [NAME=VALUE...]: the receiver, then Tremlark with the extra environment.
start_session() {
  start_receiver "$sim" "$1" || fail "receiver"
  start_tremlark "$tremlark" "$@" || fail "start"
}

# end_session: CLOSE, then waits for Tremlark and the receiver to end.
end_session() {
  receiver close
  wait_tremlark_end || fail "close"
  stop_receiver
}

# The settings file's lines without a byte-order mark or carriage returns.
ini_lines() { sed $'1s/^\xef\xbb\xbf//' "$1" | tr -d '\r'; }

# A warning record of the sample earthquake; $1 is the report number.
# eew N: warning N of one earthquake, naming map 0001 (eew_map= names none; "image 0001" makes it).
eew() { echo "add 0,20140413181612,$1,1,20140413181702,20140413224802,20140413224902,福島県沖,289,37.30N 141.20E,5.1,60,1.8,3,80.5,153.2,0,123456789,正常,${eew_map-0001},98"; }
# A strong-motion record; $1 is the report number.
kmm() { echo "add 5,20140417210548,$1,2.5,7,220325210154250083300003220325,0001"; }
# Tweet bodies with the moment of posting blanked out.
bodies() { tweet_bodies | sed 's/[0-9][0-9]:[0-9][0-9]:[0-9][0-9]現在/HH:MM:SS現在/'; }
# The report numbers of the tweets so far, in order: W for a warning, K for a detection. Matches
# whole byte strings only, so it reads the same in any locale.
report_numbers() {
  tweet_bodies | sed -n -e 's/^{\\"text\\":\\"\[緊急地震速報\].*第\([0-9]*\)報.*/W\1/p' \
    -e 's/^{\\"text\\":\\"\[強震モニタ監視\].*第\([0-9]*\)報.*/K\1/p' | tr '\n' ' '
}
