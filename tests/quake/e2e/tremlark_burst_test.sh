#!/usr/bin/env bash
# A burst of 200 warnings through the shared list, in blocks the receiver empties between them,
# while every twentieth warning's first post fails: all are posted within their half minute from
# their taking, in arrival order, none twice, and the program's memory is where it was.
set -euo pipefail
source "$(dirname "$0")/session.sh"
eew_map= # warnings without a map: a missing one would say so in the error log

total=200
block=25
# After a warm-up post, warning i (from 0) is post request 1 + i + i/20; every twentieth one's first
# attempt gets a 503, and its second goes a second later: ten such seconds leave the last warning
# well within its 30 s.
faults=()
for ((i = 0; i < total; i += 20)); do faults+=(--fault "/2/tweets:503:$((1 + i + i / 20))"); done
start_with_tokens "${roomy_limits[@]}" "${faults[@]}"
start_session "$app"

resident_kib() { sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$tremlark_pid/status"; }
# Warm up: the first post sets up what every later one reuses.
receiver "$(eew 0)" data
wait_for_tweets 1 || fail "warm-up"
before=$(resident_kib)

for ((first = 1; first <= total; first += block)); do
  lines=()
  for ((n = first; n < first + block; n++)); do lines+=("$(eew "$n")"); done
  # The block is emptied only after Tremlark took the texts the data message announced.
  receiver "${lines[@]}" data "sleep 300" clear
done
expected=$((1 + total + total / 20))
wait_for_tweets "$expected" 240 || fail "burst"
# Every warning has its outcome, and the program has ended: no later request can come.
wait_for_lines "$app/TremlarkInfo.log" 'Posted [0-9]+ ms after' $((1 + total)) || fail "posted lines"
after=$(resident_kib)
end_session
[ "$(tweet_count)" = "$expected" ] || fail "$(tweet_count) post requests, $expected expected"

# In arrival order, each warning's failed first attempt right before its second one.
want="W0 "
for ((i = 0; i < total; i++)); do
  n=$((i + 1))
  [ $((i % 20)) = 0 ] && want+="W$n "
  want+="W$n "
done
got=$(report_numbers)
[ "$got" = "$want" ] ||
  fail "order of the post requests differs: $(diff <(tr ' ' '\n' <<<"$want") <(tr ' ' '\n' <<<"$got") | head -20)"
[ ! -s "$app/TremlarkError.log" ] || fail "error lines: $(cat "$app/TremlarkError.log")"

echo "resident before the burst: $before KiB, after: $after KiB"
[ $((after - before)) -le 8192 ] || fail "resident memory grew by $((after - before)) KiB"
echo "tremlark_burst: all checks passed"
