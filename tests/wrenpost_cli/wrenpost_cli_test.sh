#!/usr/bin/env bash
# The wrenpost command line against the real emulator: init, both authorisation flows, then
# posts with a picture, a video and an animated GIF.
set -euo pipefail
wrenpost=$1
emulator=$2

work=$(mktemp -d)
emulator_pid=
cleanup() {
  [ -n "$emulator_pid" ] && kill "$emulator_pid" 2>/dev/null && wait "$emulator_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export HOME=$work/home XDG_DATA_HOME=$work/data
mkdir -p "$HOME" "$work/tokens"

"$emulator" --port 0 --record "$work/requests.jsonl" >"$work/emulator.out" 2>"$work/emulator.err" &
emulator_pid=$!
for _ in $(seq 100); do grep -q '^listening on ' "$work/emulator.out" 2>/dev/null && break; sleep 0.1; done
[[ $(head -n 1 "$work/emulator.out") =~ ^listening\ on\ (https://[^ ]+)\ ca=(.+)$ ]] || fail "emulator did not start"
base=${BASH_REMATCH[1]}
ca=${BASH_REMATCH[2]}
export WRENPOST_API_HOST=$base WRENPOST_UPLOAD_HOST=$base WRENPOST_SITE_HOST=$base WRENPOST_CA_FILE=$ca
w() { "$wrenpost" --tokens "$work/tokens" "$@"; }

# init: secrets from stdin stay off the command line
printf 'wrenpostEmulatorConsumerSecret0123456789\n' |
  w init --consumer-key wrenpostEmulatorConsumerKey --consumer-secret - >/dev/null
printf 'wrenpostEmulatorClientSecret0123456789abcdef\n' |
  w init --client-id wrenpostEmulatorClientId --client-secret - \
    --scopes "tweet.read tweet.write users.read offline.access" \
    --redirect-url "$base/home" --challenge-method S256 >/dev/null
for f in v1_Tokens.json v2_Tokens.json; do
  [ "$(stat -c %a "$work/tokens/$f")" = 600 ] || fail "$f is not owner-only"
  [ "$(head -c 8 "$work/tokens/$f")" = WRENPROT ] || fail "$f is not protected"
done

# authorize1: read the page's PIN as a user would and type it in
coproc AUTH1 { w authorize1 2>"$work/auth1.err"; }
read -r url <&"${AUTH1[0]}"
pin=$(curl -s --cacert "$ca" "$url" | sed -n 's/.*id="pin"[^>]*>\([0-9]*\)<.*/\1/p')
[ -n "$pin" ] || fail "no PIN on the authorize page"
echo "$pin" >&"${AUTH1[1]}"
wait "$AUTH1_PID" || fail "authorize1 failed: $(cat "$work/auth1.err")"

# authorize2: follow the authorize page to the redirect and hand the address back
coproc AUTH2 { w authorize2 2>"$work/auth2.err"; }
read -r url <&"${AUTH2[0]}"
redirect=$(curl -s --cacert "$ca" -o /dev/null -w '%{redirect_url}' "$url")
[[ $redirect == "$base/home?"*code=* ]] || fail "no code in the redirect: $redirect"
echo "$redirect" >&"${AUTH2[1]}"
wait "$AUTH2_PID" || fail "authorize2 failed: $(cat "$work/auth2.err")"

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
echo "wrenpost_cli: all checks passed"
