#!/usr/bin/env bash
# Tremlark as a real process, fed by the receiver stand-in, posting to the emulator.
set -euo pipefail
tremlark=$1
sim=$2
wrenpost=$3
emulator=$4
scripts=$(dirname "$0")/../../scripts/lib

work=$(mktemp -d)
source "$scripts/emulator.sh"
source "$scripts/tremlark.sh"
trap 'stop_tremlark; stop_emulator; rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$app"/Tremlark*.log "$work/tremlark.out"; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; } >&2; done
  exit 1
}

export HOME=$work/home XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=offscreen
app=$work/app
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$app"
chmod 700 "$XDG_RUNTIME_DIR"
start_emulator "$emulator" || fail "emulator"
authorize_all "$wrenpost" "$app" || fail "authorisation"
printf '[Contents]\r\nKMMEnabled=1\r\n' >"$app/Tremlark.ini"
start_tremlark "$tremlark" "$app" || fail "start"
# One receiver for the whole session: a new one would empty the shared block behind Tremlark's back.
coproc SIM { "$sim" --app-dir "$app" 2>>"$work/sim.err"; }
receiver() { printf '%s\n' "$@" >&"${SIM[1]}"; }
eew() { echo "add 0,20140413181612,$1,1,20140413181702,20140413224802,20140413224902,福島県沖,289,37.30N 141.20E,5.1,60,1.8,3,80.5,153.2,0,123456789,正常,0001,98"; }
# Bodies with the moment of posting blanked out.
bodies() { tweet_bodies | sed 's/[0-9][0-9]:[0-9][0-9]:[0-9][0-9]現在/HH:MM:SS現在/'; }

# The sample warning and detection become tweets with their map picture attached.
receiver "image 0001" "$(eew 7)" data "add 5,20140417210548,1,2.5,7,220325210154250083300003220325,0001" data
wait_for_tweets 2 || fail "sample tweets"
expected_eew='{\"text\":\"[緊急地震速報]HH:MM:SS現在\\r\\n第7報(終)　3地域に警報\\r\\n発生：22:49:02\\r\\n震源：福島県沖　37.30N 141.20E　60km\\r\\n規模：M5.1　最大3\\r\\n予想：1.8　到達　-\",\"media\":{\"media_ids\":[\"'
expected_kmm='{\"text\":\"[強震モニタ監視]HH:MM:SS現在\\r\\n第1報　検出：21:05:48\\r\\n推定震度：2.5\\r\\n7都道府県で検出\\r\\n宮城県 325gal,岩手県 154gal,福島県 83.0gal,茨城県 3.0gal…\",\"media\":{\"media_ids\":[\"'
[[ $(bodies | sed -n 1p) == "$expected_eew"[0-9]* ]] || fail "warning tweet: $(bodies | sed -n 1p)"
[[ $(bodies | sed -n 2p) == "$expected_kmm"[0-9]* ]] || fail "detection tweet: $(bodies | sed -n 2p)"
[ "$(grep -c '"path":"/1.1/media/upload.json"' "$work/requests.jsonl")" = 2 ] || fail "two map uploads expected"

# Three warnings at once go out in arrival order; types 6, 7, 9 are dropped and "x" is an error.
receiver "$(eew 1)" "$(eew 2)" "$(eew 3)" "add 7,a" "add 6,b" "add 9,c" "add x,d" data
wait_for_tweets 5 || fail "three warnings"
sleep 1.5 # a few poller ticks for the dropped records
[ "$(tweet_count)" = 5 ] || fail "dropped records were posted: $(tweet_count) tweets"
[ "$(bodies | sed -n '3,5p' | grep -o '第[0-9]報' | tr -d '\n')" = 第1報第2報第3報 ] || fail "order: $(bodies)"
grep -q 'TOptionsForm.MakeList.Timer1Timer' "$app/TremlarkError.log" || fail "no error line for the x record"

# The area code: 999 is taken, 1000 ignored without a trace.
receiver "areacode 999" "areacode 1000"
sleep 0.5
[ "$(grep -c 'From Seismoor:AreaCode Received' "$app/TremlarkInfo.log")" = 1 ] || fail "area codes"

# CLOSE ends the program and the settings file holds both sections.
receiver close
wait_tremlark_end || fail "close"
exec {SIM[1]}>&-
wait "$SIM_PID" || true
for key in '\[MainForm\]' '\[Contents\]' 'Left=' 'UseSeismoorCondition=' 'EEWEnabled=1' 'KMMEnabled=1' 'KMMBody='; do
  grep -q "^$key" "$app/Tremlark.ini" || fail "Tremlark.ini lacks $key"
done
echo "tremlark_end_to_end: all checks passed"
