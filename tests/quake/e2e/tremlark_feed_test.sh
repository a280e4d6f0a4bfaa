#!/usr/bin/env bash
# The service hearing DMDATA itself, with no receiver at first: a real series reaches X and
# Misskey once per report with its reply chain, through two connections that both bring every
# telegram, a dropped connection, an unreadable and an oversized frame, a cancellation; the
# receiver bringing a report the feed brought already; a restart in the middle of a post; then
# P2P's feed. Sourced helpers wait for lines and requests, never for a fixed time.
set -euo pipefail
source "$(dirname "$0")/session.sh"
source "$scripts/feed.sh"
feed_emulator=$6
capture=$(dirname "$0")/../../../../shared/data/feeds/dmdata_noto_series.ndjson
[ -f "$capture" ] || fail "the real capture is not beside the project: $capture"
trap 'stop_receiver; stop_tremlark; stop_feed_emulator; stop_emulator; rm -rf "$work"' EXIT
unset QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY

# The thirteenth tweet stalls until the service that sent it is gone.
start_with_tokens "${roomy_limits[@]}" --misskey-token feed-test-token --fault /2/tweets:stall:12:1
# The documented example of P2P's warning, on one line as the emulator replays it.
tr -d '\n' <"$(dirname "$0")/../../data/feeds/p2pquake_556_example.json" >"$work/p2pquake.ndjson"
start_feed_emulator "$feed_emulator" --replay "$capture" --p2pquake-replay "$work/p2pquake.ndjson" || fail "feed emulator"
# Area 390 (石川県能登) is warned in the Noto series; the first earthquake's replies form a chain.
printf '[Contents]\r\nReplyThread=1\r\n[Misskey]\r\nEnabled=1\r\nServer=%s\r\n[Feed]\r\nSource=dmdata\r\nAreaCode=390\r\n' \
  "$base" >"$app/Tremlark.ini"
printf 'feed-test-token\n' >"$app/MisskeyToken.txt"
ln -sf "$(readlink -f "$headless")" "$app/tremlarkd"
printf 'dmdata-test-key\n' | "$app/tremlarkd" --dmdata-key - >/dev/null || fail "storing the key"
head -c 8 "$app/DmdataKey.txt" | grep -q WRENPROT || fail "the key is not kept protected"
start_headless "$headless" "$app" || fail "headless start"
wait_for_lines "$work/feed.jsonl" '"ws-open"' 2 || fail "two connections"
grep -q 'dmdata-test-key' "$app"/Tremlark*.log "$work/headless.err" && fail "the key reached a log"

notes() { grep -c '"path":"/api/notes/create"' "$work/requests.jsonl" || true; }
wait_for_notes() { wait_for_lines "$work/requests.jsonl" '"path":"/api/notes/create"' "$1"; }

# Warnings 1 to 3 of the Noto earthquake; every telegram comes on both connections.
feed "send 0" "send 1" "send 2"
wait_for_tweets 3 || fail "the first three warnings"
wait_for_notes 3 || fail "the first three notes"
[ "$(grep -c '"event":"sent"' "$work/feed.jsonl")" = 6 ] || fail "each telegram on both connections"
bodies | grep -q '第1報　1地域に警報\\\\r\\\\n発生：' || fail "first report: $(bodies | head -n 1)"
bodies | sed -n 3p | grep -q '震源：石川県能登地方　37.50N 137.20E　10km\\\\r\\\\n規模：M5.8　最大5強\\\\r\\\\n予想：5.0　到達　警報' ||
  fail "third report's fields: $(bodies | sed -n 3p)"
first=$(grep -o '"id":"[0-9]*"' <(grep TwitterResult "$app/TremlarkInfo.log" | head -n 1) | head -n 1 | cut -d'"' -f4)
[ "$(tweet_bodies | grep -c "in_reply_to_tweet_id\\\\\":\\\\\"$first")" -ge 1 ] || fail "no reply to the first tweet $first"

# One connection dropped in the middle: the other carries on, the dropped one comes back, and
# nothing is lost or posted twice.
feed "drop dmdata 0" "send 3"
wait_for_tweets 4 || fail "the report after the drop"
wait_for_lines "$work/feed.jsonl" '"ws-open".*"region":0' 2 || fail "the dropped connection did not come back"
feed "send 4"
wait_for_tweets 5 || fail "the report after the reconnect"

# An unreadable and an oversized frame: one error line each on each connection, and the next
# telegram posts.
feed garbage oversized "send 5"
wait_for_tweets 6 || fail "the report after the bad frames"
wait_for_lines "$app/TremlarkError.log" 'TDmdataFeed' 4 || fail "the bad frames' lines"

# The receiver brings report 6 too, after the feed: posted once.
start_receiver "$sim" "$app" || fail "receiver"
feed "send 6"
wait_for_tweets 7 || fail "report 7"
receiver "add 0,20240101161010,7,0,20240101161021,20240101161022,20240101161008,石川県能登地方,390,37.50N 137.20E,5.8,10,5.0,5+,,,0,390,正常,,99" data
wait_for_lines "$app/TremlarkInfo.log" 'receiver: report 0,20240101161010,7 was taken already' 1 || fail "the receiver's copy"
stop_receiver

# The other earthquake of that minute, then its cancellation.
feed "send 27" "send 28" "send 30" "send 32" "send 33"
wait_for_tweets 12 || fail "the cancelled earthquake"
tweet_bodies | tail -n 1 | grep -q '^{\\"text\\":\\"【キャンセル】' || fail "the cancellation: $(tweet_bodies | tail -n 1)"

# Killed while a post waits for its answer: the next start sends it again as it was sent, Misskey
# does not post it again, and the same telegram heard once more is not taken twice.
feed "send 7"
wait_for_notes 13 || fail "report 8's note"
# X's attempt is in the journal.
wait_for_lines "$app/TremlarkJournal.jsonl" '"attempt":[0-9]+,"dest":"X"' 1 || fail "X's attempt"
[ "$(tweet_count)" = 13 ] || fail "report 8's tweet was not sent: $(tweet_count)"
kill -KILL "$tremlark_pid"
wait "$tremlark_pid" 2>/dev/null || true
tremlark_pid=
start_headless "$headless" "$app" || fail "restart"
wait_for_tweets 14 || fail "the stalled tweet after the restart"
grep -q 'TTremlarkEngine.Resume:Posting what the last run left (sent once already) to X: record 0,20240101161010,8 ' \
  "$app/TremlarkInfo.log" || fail "the resume line"
mapfile -t sent < <(tweet_bodies | tail -n 2)
[ "${sent[0]}" = "${sent[1]}" ] || fail "the stalled tweet went again with another text"
wait_for_lines "$work/feed.jsonl" '"ws-open"' 5 || fail "the connections after the restart"
feed "send 7" "send 8"
wait_for_tweets 15 || fail "report 9 after the restart"
wait_for_lines "$app/TremlarkInfo.log" 'DMDATA: report 0,20240101161010,8 was taken already' 1 ||
  fail "report 8 heard again"
wait_for_notes 14 || fail "report 9's note"
[ "$(notes)" = 14 ] || fail "Misskey posted a report twice: $(notes) notes"
[ "$(tweet_count)" = 15 ] || fail "tweets: $(tweet_count)"

# SIGTERM closes this run's sockets at the service.
kill -TERM "$tremlark_pid"
wait "$tremlark_pid" || fail "exit after SIGTERM"
tremlark_pid=
wait_for_lines "$work/feed.jsonl" '"method":"DELETE"' 2 || fail "the sockets were not closed"
wait_for_lines "$app/TremlarkInfo.log" 'TDmdataFeed.Stop:closed 2 of 2 socket' 1 || fail "the stop line"

# P2P's feed: a pushed warning is posted.
printf '[Feed]\r\nSource=p2pquake\r\n' >>"$app/Tremlark.ini"
sed -i 's/^Source=dmdata\r$/Source=p2pquake\r/' "$app/Tremlark.ini"
start_headless "$headless" "$app" || fail "start with P2P"
wait_for_lines "$work/feed.jsonl" '"ws-open","service":"p2pquake"' 1 || fail "P2P's connection"
feed "p2p 0"
wait_for_tweets 16 || fail "P2P's warning"
tweet_bodies | tail -n 1 | grep -q '震源：宗谷地方北部　44.90N 142.10E　10km' || fail "P2P's text: $(tweet_bodies | tail -n 1)"
# No error but the two bad frames and the missing receiver's block at each start.
# Each bad frame came on both connections: one line for each of them.
others=$(grep -v 'TMMFileStringList.MapFile:.*cannot be read' "$app/TremlarkError.log" | grep -vc 'TDmdataFeed' || true)
[ "$others" = 0 ] && [ "$(grep -c 'TDmdataFeed.Frame:.*: DMDATA frame is not JSON' "$app/TremlarkError.log")" = 2 ] &&
  [ "$(grep -c 'TDmdataFeed.Message:.*: a message over 16 MiB refused' "$app/TremlarkError.log")" = 2 ] ||
  fail "errors: $(cat "$app/TremlarkError.log")"
echo "tremlark_feed: all checks passed"
