#!/usr/bin/env bash
# The wrenpost command line against the real emulator: its conventions (help, version, usage
# errors, missing token documents), init, both authorisation flows, then posts with a picture, a
# video and an animated GIF, and upload progress on a terminal.
set -euo pipefail
wrenpost=$1
emulator=$2
version=$3

work=$(mktemp -d -t wrenpost-run-XXXXXX)
source "$(dirname "$0")/../../../scripts/lib/emulator.sh"
cleanup() {
  stop_emulator
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export HOME=$work/home XDG_DATA_HOME=$work/data
mkdir -p "$HOME" "$work/tokens"
# Day limits of their own, so that the application's and the user's lines tell apart.
start_emulator "$emulator" --daily-limit 1000 --user-daily-limit 500 || fail "emulator"
w() { "$wrenpost" --tokens "$work/tokens" "$@"; }
requests() { if [ -f "$work/requests.jsonl" ]; then wc -l <"$work/requests.jsonl"; else echo 0; fi; }

# expect CODE STDOUT STDERR ARGS...: runs wrenpost with ARGS; checks its exit code and that each
# stream holds a line matching its extended regular expression ('' : the stream stays empty).
expect() {
  local code=$1 out=$2 err=$3 status=0
  shift 3
  "$wrenpost" "$@" >"$work/case.out" 2>"$work/case.err" </dev/null || status=$?
  [ "$status" = "$code" ] || fail "wrenpost $*: exit $status, expected $code: $(cat "$work/case.err")"
  for stream in "out:$out" "err:$err"; do
    local file=$work/case.${stream%%:*} pattern=${stream#*:}
    if [ -z "$pattern" ]; then
      [ ! -s "$file" ] || fail "wrenpost $*: std${stream%%:*} not empty: $(cat "$file")"
    else
      grep -Eq -- "$pattern" "$file" || fail "wrenpost $*: std${stream%%:*} lacks /$pattern/: $(cat "$file")"
    fi
  done
}

# Help and version on stdout with 0; wrong usage on stderr with 2.
#      code stdout                                     stderr                               arguments
expect 0    '^usage: wrenpost \[--tokens DIR\] COMMAND' ''                                   --help
expect 0    '^  4  the token documents are missing'      ''                                   -h
expect 0    '^usage: wrenpost'                           ''                                   --tokens "$work" --help
expect 0    "^wrenpost ${version//./\\.}\$"              ''                                   --version
expect 0    '^usage: wrenpost \[--tokens DIR\] post TEXT' ''                                 post --help
expect 0    '^usage: wrenpost \[--tokens DIR\] post TEXT' ''                                 post "text" --media x.png -h
expect 0    '^usage: wrenpost \[--tokens DIR\] init'     ''                                   init --help
expect 0    '^usage: wrenpost \[--tokens DIR\] me$'      ''                                   me --help
expect 0    '^usage: wrenpost \[--tokens DIR\] authorize1' ''                                 authorize1 --help
expect 0    '^usage: wrenpost \[--tokens DIR\] authorize2' ''                                 authorize2 --help
expect 0    '^usage: wrenpost get URL'                   ''                                   get --help
expect 2    ''                                           '^usage: wrenpost'                   
expect 2    ''                                           "^wrenpost: unknown option '--bogus'" --bogus
expect 2    ''                                           '^usage: wrenpost \[--tokens DIR\] COMMAND' --bogus
expect 2    ''                                           "^wrenpost: unknown command 'postt'" postt hello
expect 2    ''                                           '^wrenpost: --tokens needs a folder' --tokens
expect 2    ''                                           '^usage: wrenpost \[--tokens DIR\] post' post hello --bogus
expect 2    ''                                           '^usage: wrenpost \[--tokens DIR\] me' me extra
expect 2    ''                                           '^wrenpost: authorize1 takes no'     authorize1 extra
expect 2    ''                                           '^usage: wrenpost \[--tokens DIR\] init' init --bogus x
echo "wrenpost_cli: help, version and usage checks passed"

# expect_no_tokens DIR MESSAGE ARGS...: the command stops with 4 before the network, with one line
# on stderr that names the folder and holds MESSAGE.
expect_no_tokens() {
  local dir=$1 message=$2 sent
  shift 2
  sent=$(requests)
  expect 4 '' '^wrenpost: ' --tokens "$dir" "$@"
  [ "$(wc -l <"$work/case.err")" = 1 ] || fail "wrenpost $*: more than one line: $(cat "$work/case.err")"
  grep -qF -- "$message" "$work/case.err" || fail "wrenpost $*: expected \"$message\": $(cat "$work/case.err")"
  [ "$(requests)" = "$sent" ] || fail "wrenpost $*: went to the network without tokens"
}
empty="$work/no tokens"
mkdir -p "$empty" "$work/credentials" "$work/bad" "$work/bad json"
init_command="wrenpost --tokens '$empty' init"
expect_no_tokens "$empty" "no OAuth 2.0 tokens in $empty; store the application's credentials with \`$init_command" post hello
expect_no_tokens "$empty" "then authorize with \`wrenpost --tokens '$empty' authorize2\`" me
expect_no_tokens "$empty" "no OAuth 1.0a consumer key and secret in $empty; store them with \`$init_command --consumer-key" authorize1
expect_no_tokens "$empty" "no OAuth 2.0 client ID and redirect URL in $empty; store them with \`$init_command --client-id" authorize2
# credentials stored, not yet authorised
printf 'secret\n' | "$wrenpost" --tokens "$work/credentials" init --client-id id --client-secret - \
  --redirect-url https://127.0.0.1/home >/dev/null
expect_no_tokens "$work/credentials" "no OAuth 2.0 tokens in $work/credentials; authorize with \`wrenpost --tokens $work/credentials authorize2\`" post hello
# documents that cannot be read: damaged protection, JSON that is not an object
{ printf 'WRENPROT\x01'; head -c 40 /dev/urandom; } >"$work/bad/v2_Tokens.json"
expect_no_tokens "$work/bad" "cannot read the token documents in $work/bad: $work/bad/v2_Tokens.json: " me
printf '[1]' >"$work/bad json/v1_Tokens.json"
expect_no_tokens "$work/bad json" "v1_Tokens.json: its JSON is not an object; remove the file and store them again with \`wrenpost --tokens '$work/bad json' init" post hello
[ "$(requests)" = 0 ] || fail "requests were sent while no tokens were stored"
echo "wrenpost_cli: missing token document checks passed"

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
  # every tweet so far was taken, and each counts against both days
  local posted
  posted=$(grep -c '"path":"/2/tweets"' "$work/requests.jsonl")
  grep -qx "24-hour limit: $((1000 - posted)) / 1000" "$work/post.err" ||
    fail "post $*: no application's 24-hour limit line after $posted tweets: $(cat "$work/post.err")"
  grep -qx "user 24-hour limit: $((500 - posted)) / 500" "$work/post.err" ||
    fail "post $*: no user's 24-hour limit line after $posted tweets: $(cat "$work/post.err")"
  grep -q 'upload: ' "$work/post.err" && fail "post $*: progress shown while stderr is no terminal"
  return 0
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
# the picture's upload and its tweet went over one connection, opened for them
connections=$(tail -n 2 "$work/requests.jsonl" | sed -n 's/.*"connection":\([0-9]*\).*/\1/p' | sort -u)
[ "$(wc -l <<<"$connections")" = 1 ] && [ -n "$connections" ] ||
  fail "upload and tweet on connections $(echo $connections)"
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

# media need the OAuth 1.0a tokens: without them nothing is sent, rather than a tweet without its picture
mkdir -p "$work/v2 only"
cp "$work/tokens/v2_Tokens.json" "$work/v2 only/"
printf 'secret\n' | "$wrenpost" --tokens "$work/v2 only" init --consumer-key key --consumer-secret - >/dev/null
expect_no_tokens "$work/v2 only" "no OAuth 1.0a tokens in $work/v2 only, which media uploads need; authorize with \`wrenpost --tokens '$work/v2 only' authorize1\`" post "picture" --media "$work/map.png"

# on a terminal a long upload shows its progress on stderr: three segments of 4 MiB, 4 MiB and 1 MiB
head -c $((9 * 1048576)) /dev/urandom >"$work/long.mp4"
status=0
script -qefc "$(printf '%q ' "$wrenpost" --tokens "$work/tokens" post "long upload" --media "$work/long.mp4")" \
  /dev/null >"$work/terminal.txt" </dev/null || status=$?
[ $status = 0 ] || fail "upload on a terminal: exit $status: $(cat "$work/terminal.txt")"
for shown in 'upload: 0 bytes of 9.0 MiB' 'upload: 4.0 MiB of 9.0 MiB, [0-9.]+ [KMG]?i?B(ytes)?/s' \
  'upload: 8.0 MiB of 9.0 MiB, ' 'upload: 9.0 MiB of 9.0 MiB, [0-9.]+ [KMG]i?B/s.\[K'; do
  grep -Eq "$shown" "$work/terminal.txt" || fail "upload on a terminal: no /$shown/: $(cat -v "$work/terminal.txt")"
done
# the progress line ends before the next line begins
grep -Eq $'upload: 9.0 MiB of 9.0 MiB, [^\r]*\e\\[K\r?$' "$work/terminal.txt" ||
  fail "upload on a terminal: the progress line was not ended: $(cat -v "$work/terminal.txt")"
grep -q '"data":{"id":"' "$work/terminal.txt" || fail "upload on a terminal: no tweet: $(cat -v "$work/terminal.txt")"

# an answer without rate-limit headers leaves out the 24-hour limit line, and no line is empty
stop_emulator
start_emulator "$emulator" --fault /2/tweets:503 || fail "emulator with a fault"
sent=$(grep -c '"path":"/2/tweets"' "$work/requests.jsonl")
w post "refused" >/dev/null 2>"$work/post.err" || true
[ "$(grep -c '"path":"/2/tweets"' "$work/requests.jsonl")" = $((sent + 1)) ] || fail "refused post: not sent"
grep -q '24-hour limit' "$work/post.err" && fail "refused post: a 24-hour limit line without a limit"
grep -qx '' "$work/post.err" && fail "refused post: an empty line: $(cat "$work/post.err")"

# a refusal exits 5 with the service's answer on stdout: a duplicate tweet, a refused account query
# refused CODE STDOUT_PATTERN ARGS...
refused() {
  local code=$1 pattern=$2 status=0
  shift 2
  "$wrenpost" --tokens "$work/refusals" "$@" >"$work/refused.out" 2>"$work/refused.err" || status=$?
  [ $status = "$code" ] || fail "$*: exit $status, expected $code: $(cat "$work/refused.out" "$work/refused.err")"
  grep -Eq -- "$pattern" "$work/refused.out" || fail "$*: stdout lacks /$pattern/: $(cat "$work/refused.out")"
}
stop_emulator
start_emulator "$emulator" --fault /2/tweets:403 --fault /2/users/me:403 || fail "emulator with refusals"
mkdir -p "$work/refusals" # a new emulator knows no tokens
authorize_all "$wrenpost" "$work/refusals" || fail "authorisation with refusals"
refused 5 '"status":403' post "refused outright"
refused 0 '"data":\{"id":"' post "said twice"
refused 5 'duplicate content' post "said twice"
refused 5 '"status":403' me
refused 0 '^id=1402865101593690112, ' me
echo "wrenpost_cli: all checks passed"
