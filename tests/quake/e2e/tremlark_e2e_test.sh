#!/usr/bin/env bash
# Tremlark as a real process, fed by the receiver stand-in, posting to the emulator.
set -euo pipefail
source "$(dirname "$0")/session.sh"

start_with_tokens "${roomy_limits[@]}"
printf '[Contents]\r\nKMMEnabled=1\r\n' >"$app/Tremlark.ini"
start_session "$app"

# The sample warning and detection become tweets with their map picture attached.
receiver "image 0001" "$(eew 7)" data "$(kmm 1)" data
wait_for_tweets 2 || fail "sample tweets"
expected_eew='{\"text\":\"[緊急地震速報]HH:MM:SS現在\\r\\n第7報(終)　3地域に警報\\r\\n発生：22:49:02\\r\\n震源：福島県沖　37.30N 141.20E　60km\\r\\n規模：M5.1　最大3\\r\\n予想：1.8　到達　-\",\"media\":{\"media_ids\":[\"'
expected_kmm='{\"text\":\"[強震モニタ監視]HH:MM:SS現在\\r\\n第1報　検出：21:05:48\\r\\n推定震度：2.5\\r\\n7都道府県で検出\\r\\n宮城県 325gal,岩手県 154gal,福島県 83.0gal,茨城県 3.0gal…\",\"media\":{\"media_ids\":[\"'
[[ $(bodies | sed -n 1p) == "$expected_eew"[0-9]* ]] || fail "warning tweet: $(bodies | sed -n 1p)"
[[ $(bodies | sed -n 2p) == "$expected_kmm"[0-9]* ]] || fail "detection tweet: $(bodies | sed -n 2p)"
[ "$(grep -c '"path":"/1.1/media/upload.json"' "$work/requests.jsonl")" = 2 ] || fail "two map uploads expected"

# Three warnings at once go out in arrival order; types 6, 7, 9 are dropped and "x" is an error.
# The detection behind them shows when they have all been handled.
receiver "$(eew 1)" "$(eew 2)" "$(eew 3)" "add 7,a" "add 6,b" "add 9,c" "add x,d" "$(kmm 2)" data
wait_for_tweets 6 || fail "three warnings"
[ "$(report_numbers)" = "W7 K1 W1 W2 W3 K2 " ] || fail "order or dropped records posted: $(report_numbers)"
grep -q 'TOptionsForm.MakeList.Timer1Timer' "$app/TremlarkError.log" || fail "no error line for the x record"

# The area code: 999 is taken, 1000 ignored without a trace; SHOW opens the settings.
receiver "areacode 999" "areacode 1000" show
wait_for_lines "$app/TremlarkInfo.log" 'From Seismoor:Show' 1 || fail "show"
[ "$(grep -c 'From Seismoor:AreaCode Received' "$app/TremlarkInfo.log")" = 1 ] || fail "area codes"

# CLOSE ends the program and the settings file holds both sections.
end_session
for key in '\[MainForm\]' '\[Contents\]' 'Left=' 'UseSeismoorCondition=' 'EEWEnabled=1' 'KMMEnabled=1' 'KMMBody='; do
  ini_lines "$app/Tremlark.ini" | grep -q "^$key" || fail "Tremlark.ini lacks $key"
done
echo "tremlark_e2e: all checks passed"
