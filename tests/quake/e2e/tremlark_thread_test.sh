#!/usr/bin/env bash
# Reports of one earthquake as a reply chain, through the real programs: each report answers the
# latest tweet of its earthquake; another earthquake starts its own chain; switched off, no tweet
# answers another.
set -euo pipefail
source "$(dirname "$0")/session.sh"

# A warning of earthquake $1, report $2.
quake() {
  echo "add 0,$1,$2,0,20140413181702,20140413224802,20140413224902,福島県沖,289,37.30N 141.20E,5.1,60,1.8,3,80.5,153.2,0,123456789,正常,,98"
}
# The ids of the tweets made so far, in order, from the results in the information log.
tweet_ids() { grep -o 'TwitterResult:{"data":{"id":"[0-9]*"' "$app/TremlarkInfo.log" | grep -o '[0-9]*"$' | tr -d '"'; }
# What each tweet request answers: its in_reply_to_tweet_id, or "-".
replies() {
  tweet_bodies | while read -r body; do
    [[ $body =~ in_reply_to_tweet_id[^0-9]*([0-9]+) ]] && echo "${BASH_REMATCH[1]}" || echo -
  done | tr '\n' ' '
}

start_with_tokens "${roomy_limits[@]}"
printf '[Contents]\r\nReplyThread=1\r\n' >"$app/Tremlark.ini"
start_session "$app"
a=20140413181612 b=20140413190000
receiver "$(quake $a 1)" "$(quake $a 2)" "$(quake $b 11)" "$(quake $a 3)" data
wait_for_tweets 4 || fail "first four reports"
mapfile -t ids < <(tweet_ids)
[ ${#ids[@]} = 4 ] || fail "${#ids[@]} tweets made: $(cat "$app/TremlarkInfo.log")"
[ "$(replies)" = "- ${ids[0]} - ${ids[1]} " ] || fail "chain: $(replies), tweets ${ids[*]}"
end_session
ini_lines "$app/Tremlark.ini" | grep -qx 'ReplyThread=1' || fail "ReplyThread not kept: $(ini_lines "$app/Tremlark.ini")"

# Switched off: tweets stand alone, even for an earthquake posted before.
sed -i 's/ReplyThread=1/ReplyThread=0/' "$app/Tremlark.ini"
start_session "$app"
receiver "$(quake $a 4)" "$(quake $a 5)" data
wait_for_tweets 6 || fail "reports with threads off"
[ "$(replies)" = "- ${ids[0]} - ${ids[1]} - - " ] || fail "threads off: $(replies)"
end_session
echo "tremlark_thread: all checks passed"
