#!/usr/bin/env bash
# The whole road from a receiver on Windows to the service elsewhere: the receiver (the test writer
# bridge_test_receiver.exe, under Wine) hands its records, map pictures and messages to
# seismoor-bridge.exe (under Wine), which forwards them over the bridge link to tremlarkd on
# Linux, which posts to the emulator. Also: a wrong key and a forged frame refused with one line
# and nothing posted, replayed frames refused, the link cut mid-burst by a killed engine with
# nothing lost or posted twice, a second bridge refused, and the receiver's close ending both.
# Run by scripts/test-windows with a display for Wine (xvfb-run):
#   tremlark_bridge_test.sh TREMLARK SEISMOOR-SIM WRENPOST EMULATOR TREMLARKD PROBE BRIDGE-EXE RECEIVER-EXE
set -euo pipefail
probe=$6
bridge_exe=$7
receiver_exe=$8
source "$(dirname "$0")/session.sh"
icon=$(dirname "$0")/../../../dist/icons/Tremlark-48.png

# A Wine prefix of this run's own, with one server for the whole run.
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$work/wine-tmp"
bridge_pid=
stop_bridge() {
  [ -n "$bridge_pid" ] && kill "$bridge_pid" 2>/dev/null && wait "$bridge_pid" 2>/dev/null
  bridge_pid=
  return 0
}
stop_windows_receiver() {
  if [ -n "${RECV_PID:-}" ]; then
    exec {RECV[1]}>&-
    wait "$RECV_PID" 2>/dev/null || true
    RECV_PID=
  fi
}
trap 'stop_bridge; stop_windows_receiver; stop_tremlark; stop_emulator; TMPDIR=$work/wine-tmp wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
# Wine's own processes keep no pipe of this script open.
TMPDIR=$work/wine-tmp wineboot -i </dev/null >/dev/null 2>&1
TMPDIR=$work/wine-tmp wineserver -w
TMPDIR=$work/wine-tmp wineserver -p </dev/null >/dev/null 2>&1
wine_() { TMPDIR=$work/wine-tmp wine "$@"; }

# bridge_folder DIR KEYHEX PORT: a program folder with the bridge, its key and its settings.
bridge_folder() {
  mkdir -p "$1"
  cp "$bridge_exe" "$1/seismoor-bridge.exe"
  printf '[Link]\r\nEngine=127.0.0.1:%s\r\n' "$3" >"$1/seismoor-bridge.ini"
  printf '%s\r\n' "$2" | wine_ "$1/seismoor-bridge.exe" --key - >"$work/bridge-key.out" 2>&1 ||
    fail "storing the bridge's key: $(cat "$work/bridge-key.out")"
}
# start_bridge DIR: the bridge of DIR; waits until its window is there. Sets $bridge_pid.
start_bridge() {
  wine_ "$1/seismoor-bridge.exe" >>"$work/bridge.out" 2>&1 </dev/null &
  bridge_pid=$!
  for _ in $(seq 600); do [ -f "$1/seismoor-bridge.log" ] && break; sleep 0.1; done
  wait_for_lines "$1/seismoor-bridge.log" 'listening as TremlarkForSeismoor' 1 60 || fail "the bridge in $1 did not start"
}
# bridge_end: after the receiver's close, waits for the bridge to end with code 0.
bridge_end() {
  local status=0
  wait "$bridge_pid" || status=$?
  bridge_pid=
  [ "$status" = 0 ] || fail "the bridge ended with $status: $(cat "$work/bridge.out")"
}
# windows_receiver COMMAND...: each command to the receiver, which answers "ok" once it is done.
windows_receiver() {
  local reply
  for command in "$@"; do
    printf '%s\n' "$command" >&"${RECV[1]}"
    read -r -t 60 -u "${RECV[0]}" reply || fail "the receiver did not answer $command"
    reply=${reply%$'\r'} # a Windows program's line end
    [ "$reply" = ok ] || fail "the receiver answered $command with: $reply"
  done
}
windows_path() { TMPDIR=$work/wine-tmp winepath -w "$1" 2>/dev/null; }

# The service, listening on a port of its own; the bridge is given the port it took.
start_with_tokens "${roomy_limits[@]}"
printf '[Bridge]\r\nEnabled=1\r\nListen=127.0.0.1:0\r\n' >"$app/Tremlark.ini"
key=$(openssl rand -hex 32)
ln -sf "$(readlink -f "$headless")" "$app/tremlarkd"
printf '%s\n' "$key" | "$app/tremlarkd" --bridge-key - >/dev/null || fail "the engine's key"
start_headless "$headless" "$app" || fail "headless start"
wait_for_lines "$app/TremlarkInfo.log" 'Listening for the bridge on 127.0.0.1:[0-9]+' 1 || fail "no listener"
port=$(grep -Eo 'Listening for the bridge on 127.0.0.1:[0-9]+' "$app/TremlarkInfo.log" | head -n 1 | sed 's/.*://')
# A restart listens there again.
printf '[Bridge]\r\nEnabled=1\r\nListen=127.0.0.1:%s\r\n' "$port" >"$app/Tremlark.ini"

winapp=$work/windows/receiver
mkdir -p "$winapp"
coproc RECV { wine_ "$receiver_exe" --app-dir "$(windows_path "$winapp")" 2>>"$work/receiver.err"; }

# A bridge with another key: one line on each try, the second after the pause, and nothing sent.
bridge_folder "$winapp" "$(openssl rand -hex 32)" "$port"
start_bridge "$winapp"
windows_receiver wait-window "$(eew 1)" data
wait_for_lines "$winapp/seismoor-bridge.log" 'the engine does not know the key' 2 || fail "wrong key on the bridge"
wait_for_lines "$winapp/seismoor-bridge.log" 'trying again in 2 s' 1 || fail "the pause after the second try"
windows_receiver close
bridge_end
[ "$(grep -c 'the engine does not know the key' "$winapp/seismoor-bridge.log")" -ge 2 ] || fail "refusal lines"
# A frame under another key, sent by hand: the engine refuses it with one line.
"$probe" "127.0.0.1:$port" "$(openssl rand -hex 32)" forge 1 "$(eew 1 | cut -c5-)" >"$work/probe.out" ||
  fail "forged frame: $(cat "$work/probe.out")"
[ "$(grep -c 'refused a frame with a bad tag from 127.0.0.1:[0-9]*: wrong key or a forgery' "$app/TremlarkError.log")" = 1 ] ||
  fail "the engine's refusal: $(cat "$app/TremlarkError.log")"
[ "$(tweet_count)" = 0 ] || fail "posted under a wrong key: $(report_numbers)"
! grep -q '"bridge"' "$app/TremlarkJournal.jsonl" 2>/dev/null || fail "the engine took something: $(cat "$app/TremlarkJournal.jsonl")"

# Replays: the same bytes again on one connection, and on a new one, are refused; the record once.
"$probe" "127.0.0.1:$port" "$key" replay 1 "$(eew 1 | cut -c5-)" >"$work/probe.out" ||
  fail "replays: $(cat "$work/probe.out")"
wait_for_tweets 1 || fail "the record before the replays"
grep -q 'refused a frame out of sequence from 127.0.0.1' "$app/TremlarkError.log" || fail "the replay on one connection"
[ "$(grep -c 'refused a frame with a bad tag' "$app/TremlarkError.log")" = 2 ] || fail "the earlier connection's frame"

# The road: the area code, then a record after its picture, as sent. The receiver starts a new
# list: what the refused bridge could not send stays with it.
rm -f "$winapp/seismoor-bridge.key" "$winapp/seismoor-bridge.log"
windows_receiver clear
bridge_folder "$winapp" "$key" "$port"
start_bridge "$winapp"
windows_receiver wait-window "areacode 350" "picture 0001 $(windows_path "$icon")" "$(eew 2)" data
wait_for_tweets 2 || fail "the bridge's record"
cmp -s "$icon" "$app/UpImages/Img0001.png" || fail "the picture did not arrive as sent"
[ "$(grep -c '"path":"/1.1/media/upload.json"' "$work/requests.jsonl")" = 1 ] || fail "the map was not uploaded"
[ "$(grep -c 'From Seismoor:AreaCode Received' "$app/TremlarkInfo.log")" = 1 ] || fail "the area code"
[ "$(report_numbers)" = "W1 W2 " ] || fail "posts: $(report_numbers)"

# A second bridge says so and ends; the first goes on.
mkdir -p "$work/windows/second"
cp "$bridge_exe" "$work/windows/second/seismoor-bridge.exe"
status=0
wine_ "$work/windows/second/seismoor-bridge.exe" </dev/null >"$work/second.out" 2>&1 || status=$?
[ "$status" = 3 ] || fail "a second bridge ended with $status"
grep -q 'already runs' "$work/second.out" || fail "the second bridge said: $(cat "$work/second.out")"
kill -0 "$bridge_pid" || fail "the first bridge ended"

# The link cut mid-burst: the engine is frozen while the burst comes, killed once all of it waits
# unread in its socket, and started again. The bridge sends it all again on the next connection:
# nothing is lost, nothing posted twice; the record behind shows that every resend was handled.
kill -STOP "$tremlark_pid"
burst=("$(eew 3)" "$(eew 4)" "$(eew 5)" "$(eew 6)" "$(eew 7)" "$(eew 8)")
# The fatinit's frame, then each record's after its picture's (each names Img0001.png).
bytes=$((57 + 20))
for line in "${burst[@]}"; do
  bytes=$((bytes + 57 + 2 + 4 + $(stat -c %s "$icon") + 57 + $(printf '%s' "${line#add }" | wc -c)))
done
windows_receiver clear fatinit "${burst[@]}" data
# engine_unread: the bytes waiting unread in the engine's connections on its port.
engine_unread() {
  local hexport total=0 local_address state queues
  hexport=$(printf '%04X' "$port")
  while read -r _ local_address _ state queues _; do
    [[ $local_address == *":$hexport" && $state == 01 ]] && total=$((total + 16#${queues#*:}))
  done < <(tail -n +2 /proc/net/tcp)
  echo "$total"
}
for _ in $(seq 300); do [ "$(engine_unread)" -ge "$bytes" ] && break; sleep 0.1; done
[ "$(engine_unread)" = "$bytes" ] || fail "the burst in flight: $(engine_unread) of $bytes bytes"
kill -KILL "$tremlark_pid"
wait "$tremlark_pid" 2>/dev/null || true
tremlark_pid=
[ "$(tweet_count)" = 2 ] || fail "posts before the cut: $(report_numbers)"
start_headless "$headless" "$app" || fail "headless restart"
wait_for_lines "$winapp/seismoor-bridge.log" 'connected to the engine' 2 || fail "the bridge did not connect again"
windows_receiver "$(eew 9)" data
wait_for_tweets 9 || fail "the burst after the cut"
[ "$(report_numbers)" = "W1 W2 W3 W4 W5 W6 W7 W8 W9 " ] || fail "posts after the cut: $(report_numbers)"
[ "$(grep -c 'From Seismoor:Fat Initialized' "$app/TremlarkInfo.log")" = 1 ] || fail "the fatinit"

# The receiver's close reaches the engine, which ends, and the bridge ends once it is acknowledged.
windows_receiver close
bridge_end
wait_tremlark_end || fail "the service did not end on the receiver's close"
grep -q 'From Seismoor:Close' "$app/TremlarkInfo.log" || fail "the close"
[ "$(tweet_count)" = 9 ] || fail "posts at the end: $(report_numbers)"
! grep -qi "$key" "$winapp/seismoor-bridge.log" "$winapp/seismoor-bridge.ini" "$work/bridge.out" "$app"/Tremlark*.log ||
  fail "the key reached a log"
echo "tremlark_bridge: all checks passed"
