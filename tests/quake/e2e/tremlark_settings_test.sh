#!/usr/bin/env bash
# The settings file through real runs of Tremlark: a first start, a Shift_JIS file without a mark
# and a UTF-8 file with one. The system code page is Shift_JIS, through a locale made here.
set -euo pipefail
source "$(dirname "$0")/session.sh"

mkdir -p "$work/locale"
localedef -i ja_JP -f SHIFT_JIS --no-warnings=ascii "$work/locale/ja_JP.SJIS" >/dev/null 2>&1 ||
  [ -e "$work/locale/ja_JP.SJIS/LC_CTYPE" ] || fail "no Shift_JIS locale could be made (package locales)"
sjis_locale=(LOCPATH="$work/locale" LC_ALL=ja_JP.SJIS)
bom=$'\xef\xbb\xbf'
default_body='[[緊急地震速報]],現在時間,[現在],<改行>,報番号,最終報,<全角空白>,警報地域の数,<改行>,[発生：],地震発生時刻,<改行>,[震源：],震央地名,<全角空白>,震源の緯度・経度,<全角空白>,震源の深さ,<改行>,[規模：],[M],マグニチュード,<全角空白>,[最大],最大震度,<改行>,[予想：],現在地の予想震度,<全角空白>,S波の猶予時間,<全角空白>,現在地の警報,メイン画像URL,'
key_count() { grep -c '^[A-Za-z]*=' "$1"; }
starts_with_bom() { [ "$(head -c 3 "$1")" = "$bom" ]; }
is_utf8() { iconv -f UTF-8 -t UTF-8 "$1" >/dev/null 2>&1; }
# The file's lines in UTF-8, read as Shift_JIS.
as_sjis() { iconv -f SHIFT_JIS -t UTF-8 "$1" | tr -d '\r'; }

start_emulator "$emulator" "${roomy_limits[@]}" || fail "emulator"
mkdir -p "$work/tokens"
authorize_all "$wrenpost" "$work/tokens" || fail "authorisation"

# First start, no settings file and no token files: X is left out with one line, and a record is
# still read at once, here one that is no record at all.
app=$work/first
mkdir -p "$app"
start_session "$app" "${sjis_locale[@]}"
receiver "add x,no record" data
wait_for_lines "$app/TremlarkError.log" 'Timer1Timer' 1 || fail "the record was not read without a client"
grep -q 'X is on, but there is no client' "$app/TremlarkError.log" || fail "no line for X without a client"
end_session
ini=$app/Tremlark.ini
! starts_with_bom "$ini" || fail "a new file has a byte-order mark"
! is_utf8 "$ini" || fail "a new file is not in the code page"
[ "$(key_count "$ini")" = 36 ] || fail "keys: $(cat "$ini")"
for line in '[MainForm]' 'Left=200' 'Top=200' 'AccessToken=' 'AccessTokenSecret=' '[Contents]' 'EEWEnabled=1' \
  "Body=$default_body" 'KMMEnabled=0' 'ConEnabled=0' 'ConMagValue=10' 'ConShindoValue=7' 'ShindoEnabled=1' \
  'SignificantOnly=0' 'QuotaReserve=1' 'QuotaReserveSize=0' '[Bridge]' 'Listen=127.0.0.1:47610'; do
  as_sjis "$ini" | grep -qxF "$line" || fail "new Tremlark.ini lacks $line"
done

# A Shift_JIS file without a mark: its template reaches the tweet and the file keeps its encoding.
app=$work/sjis
mkdir -p "$app"
cp -p "$work/tokens"/v?_Tokens.json "$app"
printf '[Contents]\r\nBody=[[試験]],報番号,<全角空白>,震央地名,\r\n' | iconv -f UTF-8 -t SHIFT_JIS >"$app/Tremlark.ini"
start_session "$app" "${sjis_locale[@]}"
receiver "$(eew 1)" data
wait_for_tweets 1 || fail "tweet from the Shift_JIS template"
[[ $(tweet_bodies | sed -n 1p) == '{\"text\":\"[試験]第1報　福島県沖\"'* ]] || fail "tweet: $(tweet_bodies | sed -n 1p)"
end_session
ini=$app/Tremlark.ini
! starts_with_bom "$ini" && ! is_utf8 "$ini" || fail "the Shift_JIS file changed its encoding"
as_sjis "$ini" | grep -qxF 'Body=[[試験]],報番号,<全角空白>,震央地名,' || fail "template: $(as_sjis "$ini")"
[ "$(key_count "$ini")" = 36 ] || fail "keys: $(as_sjis "$ini")"

# A UTF-8 file with a mark wins over the Shift_JIS code page and keeps its mark.
app=$work/utf8
mkdir -p "$app"
cp -p "$work/tokens"/v?_Tokens.json "$app"
printf '%s[Contents]\r\nBody=[[試験・二]],報番号,\r\n' "$bom" >"$app/Tremlark.ini"
start_session "$app" "${sjis_locale[@]}"
receiver "$(eew 2)" data
wait_for_tweets 2 || fail "tweet from the UTF-8 template"
[[ $(tweet_bodies | sed -n 2p) == '{\"text\":\"[試験・二]第2報\"'* ]] || fail "tweet: $(tweet_bodies | sed -n 2p)"
end_session
ini=$app/Tremlark.ini
starts_with_bom "$ini" && is_utf8 "$ini" || fail "the UTF-8 file lost its mark or encoding"
ini_lines "$ini" | grep -qxF 'Body=[[試験・二]],報番号,' || fail "template: $(cat "$ini")"
[ "$(key_count "$ini")" = 36 ] || fail "keys: $(cat "$ini")"
echo "tremlark_settings: all checks passed"
