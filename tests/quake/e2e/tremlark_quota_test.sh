#!/usr/bin/env bash
# One strong earthquake of 30 reports against the free tier's 17 posts a day, through the real
# programs with the emulator refusing past the limit: the quota's reserve keeps posts for the
# reports that matter, every report held back says so once, the counts outlive a restart, and
# "significant follow-ups only" posts exactly the reports that change something.
set -euo pipefail
source "$(dirname "$0")/session.sh"

id=20140413181612
# Report $1 of the earthquake: the maximum intensity's class changes at 6, a warning is issued at
# 10, the magnitude changes at 15, and 30 is the final report.
quake() {
  local n=$1 max=3 areas= mag=5.1 final=0
  [ "$n" -ge 6 ] && max=4
  [ "$n" -ge 10 ] && areas=123456789
  [ "$n" -ge 15 ] && mag=5.8
  [ "$n" = 30 ] && final=1
  echo "add 0,$id,$n,$final,20140413181702,20140413224802,20140413224902,福島県沖,289,37.30N 141.20E,$mag,60,1.8,$max,80.5,153.2,0,$areas,正常,,98"
}
# Each report goes once the one before has its outcome, posted or held back, as a quake's reports
# come seconds apart.
send_earthquake() {
  local before n
  before=$(grep -cE 'Held back|TwitterResult' "$app/TremlarkInfo.log" || true)
  for n in $(seq 30); do
    receiver "$(quake "$n")" data
    wait_for_lines "$app/TremlarkInfo.log" 'Held back|TwitterResult' $((before + n)) || fail "report $n's outcome"
  done
}
held_count() { grep -c 'Held back' "$app/TremlarkInfo.log" || true; }
# Each report not posted has exactly one line, naming the earthquake and its serial.
check_held_lines() {
  local posted=" $1 " n
  for n in $(seq 30); do
    [[ $posted == *" W$n "* ]] && continue
    [ "$(grep -cE "Held back earthquake $id 第${n}報: $2" "$app/TremlarkInfo.log")" = 1 ] ||
      fail "report $n: $(grep "第${n}報" "$app/TremlarkInfo.log")"
  done
}
# run_earthquake POSTED HELD_REASON: sends the 30 reports and checks that exactly the reports
# POSTED ("W1 W2 ... ") were posted, without a refusal, and every other one was held for the reason.
run_earthquake() {
  local want=$1 held=$((30 - $(wc -w <<<"$1")))
  send_earthquake
  wait_for_lines "$app/TremlarkInfo.log" 'Held back' "$held" || fail "held lines"
  wait_for_lines "$app/TremlarkInfo.log" 'TwitterResult' $((30 - held)) || fail "results"
  [ "$(report_numbers)" = "$want" ] || fail "posted: $(report_numbers)"
  [ "$(held_count)" = "$held" ] || fail "$(held_count) held lines"
  check_held_lines "$want" "$2"
  ! grep -q 'Too Many Requests' "$app/TremlarkInfo.log" || fail "a post was refused with 429"
  [ ! -s "$app/TremlarkError.log" ] || fail "error lines: $(cat "$app/TremlarkError.log")"
}

# Default settings: the reserve is a fifth of 17, so follow-ups stop with 3 left.
start_with_tokens --daily-limit 17 --user-daily-limit 17
start_session "$app"
run_earthquake "W1 W2 W3 W4 W5 W6 W7 W8 W9 W10 W11 W12 W13 W14 W30 " \
  '3 posts left in the .* 24-hour window, within the reserve of 3 kept for essential reports; it resets at [0-9/]+ [0-9:]+'
end_session
grep -q '"remaining": 2' "$app/TremlarkQuota.json" || fail "ledger: $(cat "$app/TremlarkQuota.json")"

# A restart knows what is left: a strong-motion detection is no essential report.
sed -i 's/^KMMEnabled=0/KMMEnabled=1/' "$app/Tremlark.ini"
start_session "$app"
receiver "$(kmm 1)" data
wait_for_lines "$app/TremlarkInfo.log" 'Held back detection 20140417210548 第1報: 2 posts left' 1 || fail "after restart"
end_session
[ "$(tweet_count)" = 15 ] || fail "$(tweet_count) posts after the restart"

# "Significant follow-ups only", with a fresh account: the first report and each that changes
# something, and the final one.
stop_emulator
mv "$work/requests.jsonl" "$work/requests-first.jsonl"
rm -rf "$app"
start_with_tokens --daily-limit 17 --user-daily-limit 17
printf '[Contents]\r\nSignificantOnly=1\r\n' >"$app/Tremlark.ini"
start_session "$app"
run_earthquake "W1 W6 W10 W15 W30 " 'nothing changed since 第(1|6|10|15)報, the last report posted'
end_session
echo "tremlark_quota: all checks passed"
