#!/usr/bin/env bash
# install_test.sh BUILD_DIR SOURCE_DIR: what a user of the installed tree and of the Debian package sees.
set -euo pipefail
build=$1
src=$2

work=$(mktemp -d -t wrenpost-run-XXXXXX)
source "$src/scripts/lib/emulator.sh"
cleanup() {
  stop_emulator
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

programs=(Tremlark tremlarkd QuillbenchDemo wrenpost wrenpost-emulator wrenpost-feed-emulator seismoor-sim tremlark-preview
  gifblocks)
desktop_entries=(applications/invalid.wrenpost.Tremlark.desktop applications/invalid.wrenpost.QuillbenchDemo.desktop
  wrenpost/autostart/invalid.wrenpost.Tremlark.desktop metainfo/invalid.wrenpost.Tremlark.metainfo.xml
  metainfo/invalid.wrenpost.QuillbenchDemo.metainfo.xml)
unit=lib/systemd/user/tremlarkd.service
icons=()
for app in Tremlark QuillbenchDemo; do
  id=invalid.wrenpost.$app
  icons+=("icons/hicolor/48x48/apps/$id.png" "icons/hicolor/256x256/apps/$id.png" "icons/hicolor/scalable/apps/$id.svg")
done

# --- the library alone configures without Qt, GoogleTest and cpp-httplib
cmake -S "$src" -B "$work/library-alone" -G Ninja -DWRENPOST_BUILD_PROGRAMS=OFF -DWRENPOST_BUILD_TOOLS=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/alone.log" 2>&1 ||
  fail "the library alone: $(cat "$work/alone.log")"
! grep -q '^HTTPLIB_' "$work/library-alone/CMakeCache.txt" || fail "the library alone looks for cpp-httplib"
ninja -C "$work/library-alone" -t targets all >"$work/alone.targets"
for t in wrenpost2 wrenhttp; do
  grep -q "^$t:" "$work/alone.targets" || fail "the library alone has no $t target"
done
rm -rf "$work/library-alone"

# --- the library's tests build without the programs
cmake -S "$src" -B "$work/no-programs" -G Ninja -DWRENPOST_BUILD_PROGRAMS=OFF >"$work/no-programs.log" 2>&1 ||
  fail "configuring without the programs: $(cat "$work/no-programs.log")"
ninja -C "$work/no-programs" -t targets all >"$work/no-programs.targets"
for t in http_tests http_emulator_tests client_tests client_http_tests platform_tests tremlark_engine_tests; do
  grep -q "^$t:" "$work/no-programs.targets" || fail "without the programs there is no $t"
done
for t in Tremlark tremlarkd QuillbenchDemo tremlark_app_tests; do
  ! grep -q "^$t:" "$work/no-programs.targets" || fail "without the programs $t is still built"
done
rm -rf "$work/no-programs"

# --- cmake --install into a scratch prefix
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "cmake --install: $(tail "$work/install.log")"
for p in "${programs[@]}"; do [ -x "$prefix/bin/$p" ] || fail "bin/$p not installed"; done
for f in "${desktop_entries[@]}" "${icons[@]}"; do [ -f "$prefix/share/$f" ] || fail "share/$f not installed"; done
grep -qx "ExecStart=$prefix/bin/tremlarkd" "$prefix/$unit" || fail "the service unit does not start the installed program"
libdir=$(dirname "$(find "$prefix" -name libwrenpost2.a)")
[ -f "$libdir/cmake/wrenpost2/wrenpost2Config.cmake" ] && [ -f "$libdir/cmake/wrenpost2/wrenpost2ConfigVersion.cmake" ] ||
  fail "no CMake package beside the library"
[ -f "$libdir/pkgconfig/wrenpost2.pc" ] || fail "no wrenpost2.pc"
[ -f "$libdir/libwrenhttp.a" ] || fail "no libwrenhttp.a beside the library"
# the public headers exactly, nothing private, nothing generated, no build settings
diff -r "$src/client/include/wrenpost2" "$prefix/include/wrenpost2" || fail "installed headers differ from the public ones"
diff -r "$src/http/include/wrenhttp" "$prefix/include/wrenhttp" || fail "installed HTTP headers differ from the public ones"
[ -z "$(find "$prefix" -name 'TopLevelDomains*' -o -name 'public_suffix*')" ] || fail "build-time files installed"
! grep -rq 'WRENPOST_DEFAULT_\|_internals\|warnings' "$libdir/cmake/wrenpost2" ||
  fail "the CMake package passes on the library's own build settings"
echo "install: $(find "$prefix" -type f | wc -l) files under the prefix"

# --- the example consumer, once through find_package and once through pkg-config
cmake -S "$src/docs/example" -B "$work/example-cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/example.log" || fail "configuring the example: $(cat "$work/example.log")"
cmake --build "$work/example-cmake" >>"$work/example.log" || fail "building the example: $(tail -30 "$work/example.log")"
flags=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs wrenpost2) || fail "pkg-config"
# shellcheck disable=SC2086 # the flags are words
c++ -std=c++20 -O1 -o "$work/example-pkgconfig" "$src/docs/example/main.cpp" $flags || fail "building with $flags"
# a program written before the HTTP layer moved beneath the library still builds and links
cat >"$work/old-includes.cpp" <<'EOF'
#include "wrenpost2/ConnectionPool.h"
#include "wrenpost2/HttpClient.h"
#include "wrenpost2/HttpText.h"
#include "wrenpost2/KeepWarm.h"

int main()
{
    wrenpost::TKeepWarmSettings settings;
    auto client = wrenpost::NewHttpClient(std::make_shared<wrenpost::TConnectionPool>());
    return client && !settings.Enabled && wrenpost::StreamToText("a") == "a\r\n" ? 0 : 1;
}
EOF
# shellcheck disable=SC2086 # the flags are words
c++ -std=c++20 -O1 -o "$work/old-includes" "$work/old-includes.cpp" $flags || fail "building the old includes with $flags"
"$work/old-includes" || fail "the program of old includes failed"

export HOME=$work/home XDG_DATA_HOME=$work/data
mkdir -p "$HOME"
start_emulator "$prefix/bin/wrenpost-emulator" || fail "the installed emulator did not start"
# post_through EXAMPLE TEXT: authorises as the user would and posts TEXT.
post_through() {
  local example=$1 text=$2 url redirect
  coproc EXAMPLE { "$example" wrenpostEmulatorClientId "$base/home" "$text" 2>"$work/example.err"; }
  echo 'wrenpostEmulatorClientSecret0123456789abcdef' >&"${EXAMPLE[1]}"
  read -r url <&"${EXAMPLE[0]}" || fail "$example printed no address: $(cat "$work/example.err")"
  redirect=$(curl -s --cacert "$ca" -d '' -o /dev/null -w '%{redirect_url}' "$url")
  echo "$redirect" >&"${EXAMPLE[1]}"
  read -r result <&"${EXAMPLE[0]}" || result=
  wait "$EXAMPLE_PID" || fail "$example: exit $?: $(cat "$work/example.err")"
  [[ $result =~ ^posted\ tweet\ [0-9]+$ ]] || fail "$example: '$result'"
  grep '"path":"/2/tweets"' "$work/requests.jsonl" | grep "$text" >/dev/null || fail "$example: the emulator saw no tweet '$text'"
}
post_through "$work/example-cmake/post-example" "from the CMake package"
post_through "$work/example-pkgconfig" "from pkg-config"
echo "install: the example posted through find_package and through pkg-config"

# --- the Debian package
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log") ||
  fail "cpack: $(tail -20 "$work/cpack.log")"
deb=$(find "$work/package" -maxdepth 1 -name '*.deb')
[ -n "$deb" ] || fail "no package made"
dpkg-deb -c "$deb" >"$work/contents"
for f in "${programs[@]/#/usr/bin/}" usr/include/wrenpost2/TWrenpost2ClassUnit.h usr/include/wrenhttp/HttpClient.h \
  "${desktop_entries[@]/#/usr/share/}" "${icons[@]/#/usr/share/}" "usr/$unit"; do
  grep -q " \./$f\$" "$work/contents" || fail "the package lacks $f"
done
dpkg-deb -f "$deb" Depends | grep 'libcurl4' >/dev/null || fail "the package's dependencies were not computed"
[ "$(dpkg-deb -f "$deb" Section)" = net ] || fail "no section"
root=$work/root
dpkg -x "$deb" "$root"
grep -qx "ExecStart=/usr/bin/tremlarkd" "$root/usr/$unit" || fail "the packaged unit does not start /usr/bin/tremlarkd"
version=$("$root/usr/bin/wrenpost" --version 2>&1) || fail "the packaged wrenpost --version: $version"
[ "$version" = "wrenpost $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" ] ||
  fail "the packaged wrenpost --version printed: $version"
# the packaged library is whole (not stripped away) and its pkg-config file finds it where unpacked
packaged_pc=$(dirname "$(find "$root" -name wrenpost2.pc)")
flags=$(PKG_CONFIG_PATH=$packaged_pc pkg-config --cflags --libs wrenpost2) || fail "pkg-config in the package"
# shellcheck disable=SC2086 # the flags are words
c++ -std=c++20 -O1 -o "$work/example-package" "$src/docs/example/main.cpp" $flags || fail "building with $flags"
post_through "$work/example-package" "from the package"
echo "install: $(basename "$deb"), depends on $(dpkg-deb -f "$deb" Depends | tr ',' '\n' | wc -l) packages"
echo "install: all checks passed"
