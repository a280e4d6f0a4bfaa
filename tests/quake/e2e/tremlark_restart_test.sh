#!/usr/bin/env bash
# Nothing lost to a crash: the tray program is killed while a warning's post stalls and four more
# wait, the last of them the final report; the headless service started at once in its folder
# posts all five in order, the stalled one with the very text it had. Killed again with five more,
# whose records are then made 11 minutes old, it drops each with one line and posts none before
# the next new report.
set -euo pipefail
source "$(dirname "$0")/session.sh"

# A warning record; $1 the report number, $2 1 for the final report.
report() { echo "add 0,20140413181612,$1,$2,20140413181702,20140413224802,20140413224902,福島県沖,289,37.30N 141.20E,5.1,60,1.8,3,80.5,153.2,0,123456789,正常,0001,98"; }
journal_lines() { cat "$app/TremlarkJournal.jsonl" 2>/dev/null | grep -c "$1" || true; }
# kill_while_stalled N: waits until N records are journaled, one of them sent and stalled, then kills.
kill_while_stalled() {
  for _ in $(seq 100); do
    [ "$(journal_lines '"taken"')" = "$1" ] && [ "$(journal_lines '"attempt"')" = 1 ] && break
    sleep 0.1
  done
  [ "$(journal_lines '"taken"')" = "$1" ] || fail "journal: $(cat "$app/TremlarkJournal.jsonl")"
  kill -KILL "$tremlark_pid"
  wait "$tremlark_pid" 2>/dev/null || true
  tremlark_pid=
}

# The first post request and the seventh stall until the program is gone.
start_with_tokens "${roomy_limits[@]}" --fault /2/tweets:stall:0:1 --fault /2/tweets:stall:6:1
start_session "$app"
receiver "$(report 1 0)" "$(report 2 0)" "$(report 3 0)" "$(report 4 0)" "$(report 5 1)" data
wait_for_tweets 1 || fail "the first post"
kill_while_stalled 5
[ "$(tweet_count)" = 1 ] || fail "posts before the kill: $(report_numbers)"

start_headless "$headless" "$app" || fail "restart"
wait_for_tweets 6 || fail "the five after the restart"
wait_for_lines "$app/TremlarkInfo.log" 'Posted [0-9]+ ms after' 5 || fail "posted lines"
[ "$(report_numbers)" = "W1 W1 W2 W3 W4 W5 " ] || fail "order: $(report_numbers)"
mapfile -t sent < <(tweet_bodies)
[ "${sent[0]}" = "${sent[1]}" ] || fail "the stalled post went again with another text: ${sent[0]} / ${sent[1]}"
[[ ${sent[5]} == *'第5報(終)'* ]] || fail "the final report: ${sent[5]}"
[ "$(grep -c "TTremlarkEngine.Resume:Posting what the last run left" "$app/TremlarkInfo.log")" = 5 ] ||
  fail "resume lines"
grep -q 'TTremlarkEngine.Resume:Posting what the last run left (sent once already) to X: record 0,20140413181612,1 ' \
  "$app/TremlarkInfo.log" || fail "the stalled post is not said to be sent once already"
for _ in $(seq 50); do ! grep -q taken "$app/TremlarkJournal.jsonl" && break; sleep 0.1; done
! grep -q taken "$app/TremlarkJournal.jsonl" || fail "the journal still holds: $(cat "$app/TremlarkJournal.jsonl")"

# Again, and this time the records are stale when the service comes back.
receiver "$(report 6 0)" "$(report 7 0)" "$(report 8 0)" "$(report 9 0)" "$(report 10 1)" data
wait_for_tweets 7 || fail "the seventh post"
kill_while_stalled 5
# The restarted program read the list on after what the first run took: nothing went twice.
[ "$(report_numbers)" = "W1 W1 W2 W3 W4 W5 W6 " ] || fail "after the second burst: $(report_numbers)"
perl -pi -e 's/"at":(\d+)/"\"at\":" . ($1 - 11 * 60 * 1000)/e' "$app/TremlarkJournal.jsonl"
start_headless "$headless" "$app" || fail "second restart"
wait_for_lines "$app/TremlarkInfo.log" 'TTremlarkEngine.Resume:Dropped as stale' 5 || fail "stale lines"
# What a restart leaves goes before anything new: once a new report is posted, no stale one was.
receiver "$(report 11 0)" data
wait_for_tweets 8 || fail "the report after the restart"
[ "$(report_numbers)" = "W1 W1 W2 W3 W4 W5 W6 W11 " ] || fail "stale records were posted: $(report_numbers)"
for n in 6 7 8 9 10; do
  [ "$(grep -c "Dropped as stale, older than 10 minutes: record 0,20140413181612,$n taken at" "$app/TremlarkInfo.log")" = 1 ] ||
    fail "no single stale line for report $n"
done
# The journal is rewritten once the new report's outcome is in, on its own thread.
for _ in $(seq 50); do ! grep -q taken "$app/TremlarkJournal.jsonl" && break; sleep 0.1; done
! grep -q taken "$app/TremlarkJournal.jsonl" || fail "stale records left in the journal"
end_session
echo "tremlark_restart: all checks passed"
