#!/usr/bin/env bash
# The receiver's sending conditions, area code and list restart, through the real programs.
# Detections are never filtered: one behind a warning shows that the warning has been handled.
set -euo pipefail
source "$(dirname "$0")/session.sh"

start_with_tokens "${roomy_limits[@]}"
# The map pictures go up through the v2 media endpoints, chosen by the environment alone.
export WRENPOST_MEDIA_API=v2
# Conditions on, the receiver's set in force (the default mode).
printf '[MainForm]\r\nConEnabled=1\r\n[Contents]\r\nKMMEnabled=1\r\n' >"$app/Tremlark.ini"
start_session "$app"
receiver "image 0001"

# Warnings only: the sample's warned areas are 123, 456 and 789, not the default 350.
receiver "conditions 0 0 1" "$(eew 1)" "$(kmm 1)" data
wait_for_tweets 1 || fail "first detection"
receiver "areacode 456" "$(eew 2)" "$(kmm 2)" data
wait_for_tweets 3 || fail "warning for the user's area"
# Magnitude test alone: M5.1 fails 5.5 and passes 5.0.
receiver "conditions 11 0 2" "$(eew 3)" "$(kmm 3)" data
wait_for_tweets 4 || fail "third detection"
receiver "conditions 10 0 2" "$(eew 4)" "$(kmm 4)" data
wait_for_tweets 6 || fail "magnitude reached"
# Intensity test alone: the predicted 1.8 fails 2.0 and passes 1.5.
receiver "conditions 0 4 4" "$(eew 5)" "$(kmm 5)" data
wait_for_tweets 7 || fail "fifth detection"
receiver "conditions 0 3 4" "$(eew 6)" "$(kmm 6)" data
wait_for_tweets 9 || fail "intensity reached"
# Both tests off: nothing passes.
receiver "conditions 0 0 0" "$(eew 7)" "$(kmm 7)" data
wait_for_tweets 10 || fail "seventh detection"
[ "$(report_numbers)" = "K1 W2 K2 K3 W4 K4 K5 W6 K6 K7 " ] || fail "conditions: $(report_numbers)"

# After the receiver empties its list, exactly the texts added since are taken.
receiver "conditions 0 0 2" clear "$(eew 8)" "$(eew 9)" data
wait_for_tweets 12 || fail "texts after the list was emptied"
receiver "$(kmm 8)" data
wait_for_tweets 13 || fail "detection after the emptied list"
[ "$(report_numbers)" = "K1 W2 K2 K3 W4 K4 K5 W6 K6 K7 W8 W9 K8 " ] || fail "after clear: $(report_numbers)"
grep -q 'From Seismoor:Fat Initialized' "$app/TremlarkInfo.log" || fail "no info line for the emptied list"

# Only the own set is stored, so the receiver's never reaches the file.
end_session
for line in 'ConEnabled=1' 'SendOnlyOnKeiho=0' 'ConMagValue=10' 'ConShindoValue=7' 'MagEnabled=0' 'ShindoEnabled=1' \
  'UseSeismoorCondition=1'; do
  ini_lines "$app/Tremlark.ini" | grep -qxF "$line" || fail "Tremlark.ini lacks $line"
done
v1=$(grep -c '"path":"/1.1/media/upload.json"' "$work/requests.jsonl" || true)
v2=$(grep -c '"path":"/2/media/upload"' "$work/requests.jsonl" || true)
[ "$v1" = 0 ] && [ "$v2" -gt 0 ] || fail "map uploads: $v1 through v1.1, $v2 through v2"
with_media=$(grep '"path":"/2/tweets"' "$work/requests.jsonl" | grep -c 'media_ids' || true)
[ "$with_media" = "$v2" ] || fail "$v2 pictures uploaded, $with_media tweets carry one"
echo "tremlark_conditions: all checks passed"
