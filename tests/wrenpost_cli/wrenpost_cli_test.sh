#!/usr/bin/env bash
# The wrenpost command line against the real emulator: init, both authorisation flows, then
# posts with a picture, a video and an animated GIF.
set -euo pipefail
wrenpost=$1
emulator=$2

work=$(mktemp -d)
source "$(dirname "$0")/../../scripts/lib/emulator.sh"
cleanup() {
  stop_emulator
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export HOME=$work/home XDG_DATA_HOME=$work/data
mkdir -p "$HOME" "$work/tokens"
start_emulator "$emulator" || fail "emulator"
w() { "$wrenpost" --tokens "$work/tokens" "$@"; }

authorize_all "$wrenpost" "$work/tokens" || fail "authorisation"
for f in v1_Tokens.json v2_Tokens.json; do
  [ "$(stat -c %a "$work/tokens/$f")" = 600 ] || fail "$f is not owner-only"
  [ "$(head -c 8 "$work/tokens/$f")" = WRENPROT ] || fail "$f is not protected"
done

# the flows' secrets appear nowhere on the terminal
for f in "$work"/auth1.err "$work"/auth2.err "$work"/emulator.err; do
  grep -q 'wrenpostEmulator.*Secret' "$f" && fail "a secret reached $f"
done
echo "wrenpost_cli: authorisation checks passed"

# me: the account the OAuth 2.0 tokens belong to
[[ $(w me 2>"$work/me.err") == "id=1402865101593690112, name=Wrenpost Tester, username=wrenpost_tester" ]] ||
  fail "me: $(cat "$work/me.err")"

# posts: text only, a picture, a video, and an animated GIF in parallel segments
printf '\x89PNG\r\n\x1a\n' >"$work/map.png"
head -c 5000 /dev/urandom >>"$work/map.png"
head -c 300000 /dev/urandom >"$work/clip.mp4"
{ printf 'GIF89a'; head -c 4194400 /dev/urandom; } >"$work/anim.gif"
post() {
  local out
  out=$(w post "$@" 2>"$work/post.err") || fail "post $*: $(cat "$work/post.err")"
  [[ $out == *'"data":{"id":"'* ]] || fail "post $*: unexpected answer $out"
  grep -q '^x-app-limit-24hour-remaining=' "$work/post.err" || fail "post $*: no rate-limit lines"
}
post "地震 text only"
post "picture" --media "$work/map.png"
post "video" --media "$work/clip.mp4"
post "animation" --media "$work/anim.gif" --animated-gif --async-upload
# each tweet reached /2/tweets with the media id the upload got
tweets=$(grep '"path":"/2/tweets"' "$work/requests.jsonl" | grep -o '\\"media_ids\\":\[\\"[0-9]*' | grep -c '[0-9]$') ||
  true
[ "$tweets" = 3 ] || fail "expected 3 tweets with media, found $tweets"
[ "$(grep -c '"path":"/2/tweets"' "$work/requests.jsonl")" = 4 ] || fail "expected 4 tweets"
grep -q 'name=\\"command\\"\\r\\n\\r\\nINIT' "$work/requests.jsonl" || fail "no chunked upload seen"
w post "" >/dev/null 2>&1 && fail "an empty tweet was accepted"

# the service's limit of 280 weighted characters: 141 kana weigh 282 and are refused before anything
# is sent, with both counts; 140 go out, and so does a long link, which weighs 23 whatever its length
sent=$(grep -c '"path":"/2/tweets"' "$work/requests.jsonl")
status=0; w post "$(printf 'あ%.0s' $(seq 141))" >/dev/null 2>"$work/usage.err" || status=$?
[ $status = 2 ] || fail "over-long text: exit $status"
grep -q 'its 141 characters weigh 282 .* limit of 280; nothing was sent' "$work/usage.err" ||
  fail "over-long text: $(cat "$work/usage.err")"
[ "$(grep -c '"path":"/2/tweets"' "$work/requests.jsonl")" = "$sent" ] || fail "an over-long text was sent"
post "$(printf 'あ%.0s' $(seq 140))"
post "$(printf 'x%.0s' $(seq 250)) https://example.com/$(printf 'p%.0s' $(seq 100))"

# the same through the v2 media endpoints, chosen on the command line and by the environment
before=$(grep -c '"path":"/2/media/upload' "$work/requests.jsonl" || true)
post "v2 picture" --media "$work/map.png" --media-api v2
post "v2 video" --media "$work/clip.mp4" --media-api v2
WRENPOST_MEDIA_API=v2 post "v2 animation" --media "$work/anim.gif" --animated-gif --async-upload
after=$(grep -c '"path":"/2/media/upload' "$work/requests.jsonl")
# picture: 1; video: INIT, APPEND, FINALIZE; animation: INIT, 2 APPENDs, FINALIZE
[ $((after - before)) = 8 ] || fail "expected 8 v2 upload requests, saw $((after - before))"
tweets=$(grep '"path":"/2/tweets"' "$work/requests.jsonl" | grep -o '\\"media_ids\\":\[\\"[0-9]*' | grep -c '[0-9]$') ||
  true
[ "$tweets" = 6 ] || fail "expected 6 tweets with media, found $tweets"

# wrong protocol names are usage errors
status=0; w post "x" --media-api v3 >/dev/null 2>"$work/usage.err" || status=$?
[ $status = 2 ] && grep -q 'v1.1' "$work/usage.err" || fail "--media-api v3: exit $status"
status=0; WRENPOST_MEDIA_API=v1 w post "x" >/dev/null 2>"$work/usage.err" || status=$?
[ $status = 2 ] && grep -q 'WRENPOST_MEDIA_API="v1"' "$work/usage.err" || fail "WRENPOST_MEDIA_API=v1: exit $status"

# a picture the service refuses: the text still goes out, and the exit code says the media did not
{ printf '\x89PNG\r\n\x1a\n'; head -c 6000000 /dev/urandom; } >"$work/huge.png"
for api in v1.1 v2; do
  status=0; out=$(w post "too big $api" --media "$work/huge.png" --media-api $api 2>"$work/post.err") || status=$?
  [ $status = 3 ] || fail "refused picture ($api): exit $status"
  [[ $out == *'"data":{"id":"'* ]] || fail "refused picture ($api): the tweet did not go out: $out"
  grep -q 'without its media' "$work/post.err" || fail "refused picture ($api): not told"
  grep -q 'answered 400' "$work/post.err" || fail "refused picture ($api): the status is not logged"
done
echo "wrenpost_cli: all checks passed"
