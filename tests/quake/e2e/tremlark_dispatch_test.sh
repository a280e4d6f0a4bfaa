#!/usr/bin/env bash
# Records taken as they come: ten warnings in one data message are posted in arrival order, and
# the service sees each post only after it answered the one before, even when it answers slowly.
set -euo pipefail
source "$(dirname "$0")/session.sh"

start_with_tokens "${roomy_limits[@]}" --fault /2/tweets:slow:0:10 # each answer comes 500 ms after its post
start_session "$app"
lines=()
for n in $(seq 1 10); do lines+=("$(eew "$n")"); done
receiver "${lines[@]}" data
wait_for_tweets 10 || fail "ten warnings"
[ "$(report_numbers)" = "W1 W2 W3 W4 W5 W6 W7 W8 W9 W10 " ] || fail "order: $(report_numbers)"
# Strictly one after another: each post arrived at least the answer's 500 ms after the one before.
mapfile -t arrivals < <(grep '"path":"/2/tweets"' "$work/requests.jsonl" | sed -n 's/.*"received_ms":\([0-9]*\).*/\1/p')
[ ${#arrivals[@]} = 10 ] || fail "${#arrivals[@]} arrival times"
for ((i = 1; i < 10; i++)); do
  gap=$((arrivals[i] - arrivals[i - 1]))
  [ "$gap" -ge 500 ] || fail "post $((i + 1)) arrived $gap ms after the one before, while that one was unanswered"
done
end_session
echo "tremlark_dispatch: all checks passed"
