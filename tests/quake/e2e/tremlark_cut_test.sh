#!/usr/bin/env bash
# A template that renders more than the service's 280 weighted characters: Tremlark cuts the text at
# its last line break that fits, appends "…", and posts it with its picture.
set -euo pipefail
source "$(dirname "$0")/session.sh"

start_with_tokens "${roomy_limits[@]}"
# [緊急地震速報]第1報 weighs 19, each of six lines of 20 kanji 40 and its break 2: 271 before the
# last break; the last line (13 kana and x) brings it to 300.
kanji=$(printf '揺%.0s' $(seq 20))
body="[[緊急地震速報]],報番号,$(printf '<改行>,[%s],' "$kanji" "$kanji" "$kanji" "$kanji" "$kanji" "$kanji")"
body+="<改行>,[$(printf 'あ%.0s' $(seq 13))x],メイン画像URL,"
printf '\xef\xbb\xbf[Contents]\r\nBody=%s\r\n' "$body" >"$app/Tremlark.ini"
start_session "$app"

receiver "image 0001" "$(eew 1)" data
wait_for_tweets 1 || fail "the long warning was not posted"
kept="[緊急地震速報]第1報$(printf '\\\\r\\\\n%s' "$kanji" "$kanji" "$kanji" "$kanji" "$kanji" "$kanji")…"
expected="{\\\"text\\\":\\\"$kept\\\",\\\"media\\\":{\\\"media_ids\\\":[\\\""
[[ $(tweet_bodies | sed -n 1p) == "$expected"[0-9]* ]] || fail "cut tweet: $(tweet_bodies | sed -n 1p)"
[ "$(grep -c '"path":"/1.1/media/upload.json"' "$work/requests.jsonl")" = 1 ] || fail "the map was not uploaded"
grep -q 'TOptionsForm.PostTweet:The text weighed 300 and was cut to 273 to fit the limit of 280' "$app/TremlarkInfo.log" ||
  fail "no information line with both lengths"

end_session
echo "tremlark_cut: all checks passed"
