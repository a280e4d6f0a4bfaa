#!/usr/bin/env bash
# A service that fails: every warning is posted once, in arrival order, each before the next one,
# or given up with one error line that says why; nothing is posted twice.
set -euo pipefail
source "$(dirname "$0")/session.sh"

# The post requests in order (each warning's first attempt fails unless said otherwise):
#  0 W1 503 | 2 W2 connection reset | 4 W3 429, limit resets within a second | 6 W4 stalls until
#  the attempt's time limit | 8 W5 answer cut off after the tweet was made, so the next attempt is
#  refused as a duplicate | 10-12 W6 503 three times: given up | 13 W7 | 14-15 W8 stalls until 30 s
#  have passed since the records were taken, which leaves it two attempts: given up | 16 W9, which
#  comes after that, since by then its 30 s would have run out too
start_with_tokens "${roomy_limits[@]}" --fault /2/tweets:503:0 --fault /2/tweets:reset:2 --fault /2/tweets:429:4 \
  --fault /2/tweets:stall:6 --fault /2/tweets:cut:8 --fault /2/tweets:503:10:3 --fault /2/tweets:stall:14:2
start_session "$app"

receiver "image 0001"
for n in 1 2 3 4 5 6 7 8; do receiver "$(eew "$n")"; done
receiver data
wait_for_lines "$app/TremlarkError.log" 'past its deadline' 1 90 || fail "W8 was not given up"
receiver "$(eew 9)" data
wait_for_tweets 17 30 || fail "posts"
# Every warning has its outcome (seven posted, two given up), and the program has ended: no later
# request can come.
wait_for_lines "$app/TremlarkInfo.log" 'Posted [0-9]+ ms after' 7 || fail "posted lines"
wait_for_lines "$app/TremlarkError.log" 'TWrenpost2.PostTweet' 2 || fail "error lines"
end_session
[ "$(tweet_count)" = 17 ] || fail "$(tweet_count) post requests, 17 expected"
[ "$(report_numbers)" = "W1 W1 W2 W2 W3 W3 W4 W4 W5 W5 W6 W6 W6 W7 W8 W8 W9 " ] ||
  fail "order of the post requests: $(report_numbers)"

# Exactly one error line per warning that was not posted, each saying why; none for the others.
errors=$(grep -c . "$app/TremlarkError.log" || true)
[ "$errors" = 2 ] || fail "$errors error lines, 2 expected"
grep -q 'TWrenpost2.PostTweet:gave up earthquake 20140413181612 第6報 after 3 attempts, last status 503' \
  "$app/TremlarkError.log" || fail "W6 not logged as given up"
grep -Eq 'TWrenpost2.PostTweet:earthquake 20140413181612 第8報: past its deadline after 2 attempts, last status 0 \(' \
  "$app/TremlarkError.log" || fail "W8 not logged as given up"
echo "tremlark_faults: all checks passed"
