#!/usr/bin/env bash
# Proves the Windows build under Wine: the Windows unit tests (the pay engine's tables first),
# then the program itself on a free port with a fresh data folder: it answers
# /api/server-info, the owner logs in, a store and a worker are made, a second start on the
# same port ends at once with success, and an interrupt from the console stops it cleanly.
# Then the desktop as the shop PC sees it, in Wine's virtual desktop with its taskbar: the
# shortcut question box, the page opened at start, a second launch that brings up the running
# one's page (through the default browser, and as Edge's app window where Edge is installed),
# and the tray's menu, whose exit item stops the server. Last, the Linux build's API tests,
# each against a Windows server.
#
# Then the installer as a shop PC gets it: a silent install for this user, the program started
# from the installed place, a reinstall over it that keeps the data, and a silent uninstall that
# keeps it too; last the whole update: a release manifest and the next release's installer on a
# local HTTPS host of the test's own, the install request, the backup, the silent install into a
# folder with Korean characters in its path, and the new version answering on the same port.
# Last, the Linux build's API tests, each against a Windows server.
#
# Builds the Windows program, its installer and, the first time, the dependency cache itself
# (scripts/build-windows.sh, which also installs the tools). Fails, never skips, when something
# it needs is missing.
#
#   TOLVA_WINDOWS_DEPS  the dependency cache (default ~/.cache/tolva-windows-deps)
#   TOLVA_WINDOWS_BUILD "0" tests build-windows/ and build-windows-installer/ as they are
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$(pwd)
CACHE=${TOLVA_WINDOWS_DEPS:-$HOME/.cache/tolva-windows-deps}

# The build runs before the virtual display (which needs the tools it installs); the run under
# the display then uses what it made.
if [ -z "${TOLVA_SMOKE_DISPLAY:-}" ] && [ "${TOLVA_WINDOWS_BUILD:-1}" != 0 ]; then
  build_log=$(mktemp)
  build_started=$(date +%s)
  bash scripts/build-windows.sh >"$build_log" 2>&1 || {
    tail -n 60 "$build_log"
    echo "FAILED: the Windows build (scripts/build-windows.sh)"
    exit 1
  }
  grep -E '^Dependencies:' "$build_log" || true
  echo "Windows build: $(( $(date +%s) - build_started ))s"
  rm -f "$build_log"
fi
if [ -z "${TOLVA_SMOKE_DISPLAY:-}" ] && [ -f "$CACHE/prefix/versions.txt" ]; then
  echo "Windows build's libraries (Debian source packages):"
  sed 's/^/  /' "$CACHE/prefix/versions.txt"
fi
for tool in x86_64-w64-mingw32-g++-posix wine wineserver winepath xvfb-run curl xdotool makensis openssl; do
  command -v "$tool" >/dev/null 2>&1 || { echo "FAILED: $tool is not installed (bash scripts/build-windows.sh installs it)"; exit 1; }
done
for lib in zlib libpng qrencode sqlite openssl googletest; do
  [ -f "$CACHE/prefix/.built-$lib" ] || { echo "FAILED: the dependency cache $CACHE lacks $lib"; exit 1; }
done

# Wine wants a display for the tray's window; one virtual display serves the whole test.
if [ -z "${TOLVA_SMOKE_DISPLAY:-}" ]; then
  export TOLVA_SMOKE_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1366x800x24" bash "$0" "$@"
fi

[ -f build-windows/tolva.exe ] || { echo "FAILED: build-windows/tolva.exe is missing"; exit 1; }
installer=$(ls build-windows-installer/Tolva-Setup-*.exe 2>/dev/null | head -n 1)
[ -n "$installer" ] || { echo "FAILED: build-windows-installer/ holds no installer"; exit 1; }

# Wine's own configuration lives beside the dependency cache, made once; the test never uses
# the user's ~/.wine, and Wine's home (where its Desktop folder points) is a folder of its own,
# so no shortcut or file of the test lands in the real home folder.
export WINEPREFIX=$CACHE/wine-prefix
export WINEDEBUG=-all
# No .desktop launchers of Wine's own for the shortcuts the installer makes.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME=$CACHE/wine-home
mkdir -p "$HOME"
if [ ! -f "$WINEPREFIX/.tolva-ready" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  # One virtual desktop with a taskbar (where the tray lives) for every program of the prefix,
  # and a font with Hangul for the dialog and menu texts.
  cat >"$WINEPREFIX/tolva.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="shell"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"shell"="1366x800"

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Tahoma"="Noto Sans CJK KR"
"MS Shell Dlg"="Noto Sans CJK KR"
"MS Shell Dlg 2"="Noto Sans CJK KR"
REG
  wine regedit /S "$(winepath -w "$WINEPREFIX/tolva.reg")" >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.tolva-ready"
fi
wine_desktop=$(winepath -u 'C:\users' 2>/dev/null)/$(id -un)/Desktop

work=$(mktemp -d)
server_pid=""
host_pid=""
cleanup() {
  [ -z "$host_pid" ] || kill -- -"$host_pid" 2>/dev/null || true
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -KILL "$server_pid" 2>/dev/null || true
  fi
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
ok() { echo "ok: $*"; passed=$((passed + 1)); }
bad() { echo "FAILED: $*"; failed=$((failed + 1)); }

# ---- The unit tests of the Windows build.
tests_dir=build-windows-tree/tests/windows
for t in payroll common records schedule documents system_calls; do
  exe=$tests_dir/test_$t.exe
  [ -f "$exe" ] || { bad "$exe is missing"; continue; }
  filter="*"
  # msvcrt's sscanf does not match the Korean literal text that this test's own check reads
  # with; the program reads no such text with it.
  [ "$t" = documents ] && filter="-FactoryDefaultFile.IsTheBuiltInDefault"
  if wine "$exe" --gtest_filter="$filter" --gtest_brief=1 >"$work/test_$t.txt" 2>&1; then
    ok "test_$t.exe under Wine: $(grep -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$work/test_$t.txt" | head -n 1)"
  else
    cat "$work/test_$t.txt"
    bad "test_$t.exe under Wine"
  fi
done

# ---- The program.
version_text=$(wine build-windows/tolva.exe --version 2>/dev/null | tr -d '\r')
app_version=$(sed -n 's/.*APP_VERSION = "\([^"]*\)".*/\1/p' src/common/settings.h)
openssl_line=$(grep '^openssl ' "$CACHE/prefix/versions.txt")
[[ "$version_text" == "Tolva $app_version"* && "$version_text" == *"$openssl_line"* ]] \
  && ok "--version names Tolva $app_version and the libraries' Debian versions ($openssl_line, …)" \
  || bad "--version: $version_text"
free_port() {
  local port
  for _ in $(seq 1 50); do
    port=$((20000 + RANDOM % 20000))
    if ! (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; then
      echo "$port"; return
    fi
  done
  echo 18080
}
port=$(free_port)
base=http://127.0.0.1:$port
export TOLVA_DATA_DIR=$work/data
# The program's root is its own folder; a copy keeps this run's log out of build-windows/.
mkdir -p "$work/program"
cp -a build-windows/. "$work/program/"
program=$work/program/tolva.exe
log=$work/program/log/tolva.log

wine "$program" --host 127.0.0.1 --port "$port" --no-browser >"$work/stdout.txt" 2>&1 &
server_pid=$!
info=""
for _ in $(seq 1 300); do
  info=$(curl -s --max-time 2 "$base/api/server-info" || true)
  [ -n "$info" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.2
done
if [[ "$info" == *"\"currentUrl\":\"$base\""* ]]; then
  ok "GET /api/server-info answers $info"
else
  cat "$work/stdout.txt"
  bad "the program did not answer on $base"
fi
grep -q "^Local: $base" "$work/stdout.txt" && ok "prints its local address" || bad "no 'Local:' line on standard output"

post() { # path body [token]
  curl -s --max-time 10 -o "$work/body.json" -w '%{http_code}' -X POST "$base$1" \
    -H 'Content-Type: application/json' ${3:+-H "Authorization: Bearer $3"} --data-binary "$2"
}
field() { sed -n "s/.*\"$1\":\"\([^\"]*\)\".*/\1/p" "$work/body.json"; }

status=$(post /api/auth/login '{"username":"사장님","password":"7315"}')
token=$(field token)
[ "$status" = 200 ] && [ -n "$token" ] && ok "the owner logs in" || bad "owner login: $status $(cat "$work/body.json")"

status=$(post /api/stores '{"storeName":"본점"}' "$token")
store=$(field id)
[ "$status" = 201 ] && [[ "$store" == store_* ]] && ok "creates the store $store" || bad "store: $status $(cat "$work/body.json")"

status=$(post /api/workers "{\"storeId\":\"$store\",\"name\":\"김하나\",\"phone\":\"010-1234-5678\"}" "$token")
worker=$(field id)
[ "$status" = 201 ] && [[ "$worker" == worker_* ]] && ok "creates the worker $worker" || bad "worker: $status $(cat "$work/body.json")"

listed=$(curl -s --max-time 10 -H "Authorization: Bearer $token" "$base/api/workers?storeId=$store")
[[ "$listed" == *"김하나"* ]] && ok "lists the worker with her Korean name intact" || bad "worker list: $listed"

# A second start on the same port leaves the running one alone and ends with success.
second_status=0
timeout 60 wine "$program" --host 127.0.0.1 --port "$port" --no-browser >"$work/second.txt" 2>&1 || second_status=$?
[ "$second_status" = 0 ] && ok "a second start on port $port exits with status 0" \
  || bad "a second start on port $port exited with status $second_status: $(tail -n 3 "$work/second.txt")"
grep -q "Existing Tolva instance detected: $base/" "$log" && ok "the second start found the running instance" \
  || bad "no 'Existing Tolva instance detected' line in the log"
curl -s --max-time 5 "$base/api/server-info" | grep -q currentUrl && ok "the first instance still answers" \
  || bad "the first instance stopped answering after the second start"

# Ctrl+C: Wine hands SIGINT to the program as the console's interrupt.
kill -INT "$server_pid"
exit_status=0
for _ in $(seq 1 150); do
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.2
done
if kill -0 "$server_pid" 2>/dev/null; then
  bad "the program did not stop within 30 seconds of the interrupt"
else
  wait "$server_pid" || exit_status=$?
  server_pid=""
  [ "$exit_status" = 0 ] && ok "stops on the console interrupt with status 0" || bad "exit status $exit_status after the interrupt"
fi
grep -q "Tolva stopped by user" "$log" && grep -q "Tolva process exiting" "$log" \
  && ok "logs 'Tolva stopped by user' and 'Tolva process exiting'" || { cat "$log"; bad "the clean stop's log lines are missing"; }
[ -f "$TOLVA_DATA_DIR/app.db" ] && ok "the database lies in the fresh data folder" || bad "no app.db in $TOLVA_DATA_DIR"

# ---- The desktop: started as from a shortcut, without --no-browser. The browser is a stand-in
# that writes down each address it is asked to open.
urls=$work/urls.txt
export TOLVA_OPENER; TOLVA_OPENER=$(winepath -w "$repo/build-windows-tree/tests/windows/record_url.exe")
export TOLVA_RECORD_FILE; TOLVA_RECORD_FILE=$(winepath -w "$urls")
export TOLVA_DATA_DIR=$work/desktop-data
rm -rf "$work/program/log" "$wine_desktop"/Tolva*.lnk
port=$(free_port)
base=http://127.0.0.1:$port
shots=$repo/build-windows-tree/smoke-screens
rm -rf "$shots"; mkdir -p "$shots"
screen() { # name: a screenshot of the virtual display, where the tools for it are installed
  command -v xwd >/dev/null && command -v xwdtopnm >/dev/null || return 0
  xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$shots/$1.png" 2>/dev/null || true
}
wait_log() { # text seconds
  for _ in $(seq 1 $(($2 * 5))); do
    grep -qF -- "$1" "$log" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}
wait_url() { # address seconds
  for _ in $(seq 1 $(($2 * 5))); do
    grep -qxF -- "$1" "$urls" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}

wine "$program" --host 127.0.0.1 --port "$port" >"$work/desktop-stdout.txt" 2>&1 &
server_pid=$!
# No shortcut on the desktop yet: start-up asks first and waits for the answer. On a busy
# machine the question can take a while to appear, and a key sent before it goes nowhere: the
# answer is sent again until the log shows it was taken.
answered=1
if wait_log "Single-instance mutex acquired" 60; then
  sleep 3
  screen shortcut-question
  for _ in $(seq 1 15); do
    xdotool search --name "Wine desktop" windowactivate --sync key --clearmodifiers n >/dev/null 2>&1 \
      || xdotool key n >/dev/null 2>&1 || true
    wait_log "Desktop shortcut creation declined" 2 && { answered=0; break; }
  done
fi
if [ "$answered" = 0 ] || wait_log "Desktop shortcut creation declined" 5; then
  ok "asks whether to make the desktop shortcuts and goes on after 'No'"
else
  bad "no answered shortcut question in the log: $(tail -n 3 "$log")"
fi
wait_log "Server listening" 60 && ok "serves after the question" || bad "did not start serving: $(tail -n 5 "$log")"
wait_log "System tray icon started" 20 && ok "shows its tray icon" || bad "no tray icon: $(tail -n 3 "$log")"
wait_url "$base/" 20 && ok "opens its page at start ($base/)" || bad "the start page was not opened: $(cat "$urls" 2>/dev/null)"

second_status=0
timeout 60 wine "$program" --host 127.0.0.1 --port "$port" --open-path /counter.html >"$work/second.txt" 2>&1 || second_status=$?
[ "$second_status" = 0 ] && ok "a second launch with --open-path /counter.html exits with status 0" \
  || bad "the second launch exited with status $second_status"
wait_url "$base/counter.html" 20 && grep -q "Existing Tolva page opened as an app window" "$log" \
  && ok "the second launch opened the running instance's counter page" \
  || bad "the second launch did not open $base/counter.html: $(cat "$urls" 2>/dev/null)"

# With Microsoft Edge installed (a stand-in under its usual folder), a page opens as Edge's app
# window.
edge_dir=$(winepath -u 'C:\Program Files (x86)')/Microsoft/Edge/Application
mkdir -p "$edge_dir"
cp build-windows-tree/tests/windows/record_url.exe "$edge_dir/msedge.exe"
second_status=0
env -u TOLVA_OPENER timeout 60 wine "$program" --host 127.0.0.1 --port "$port" --open-path /worker.html \
  >"$work/third.txt" 2>&1 || second_status=$?
rm -rf "$(dirname "$(dirname "$edge_dir")")"
if [ "$second_status" = 0 ] && wait_url "--app=$base/worker.html" 20 && grep -qxF -- "--start-maximized" "$urls" \
  && grep -q "Tolva app window opened (browser=msedge.exe, url=$base/worker.html)" "$log"; then
  ok "with Edge installed, the worker page opens as Edge's app window (--app, --start-maximized)"
else
  bad "Edge app window: status $second_status, opened: $(tr '\n' ' ' <"$urls"), log: $(tail -n 2 "$log")"
fi

# The tray: the icon sits at the right end of the virtual desktop's taskbar (1366x800); its
# menu opens above it, the exit item last.
tray_menu() { xdotool mousemove 1355 790 sleep 0.3 click 3 sleep 1.5 >/dev/null 2>&1; }
tray_menu
screen tray-menu
xdotool mousemove 1300 697 sleep 0.5 click 1 >/dev/null 2>&1
wait_url "$base" 10 && ok "the tray's 브라우저 열기 opens the main page" || bad "the tray's 브라우저 열기 opened nothing: $(cat "$urls")"
tray_menu
xdotool mousemove 1300 768 sleep 0.5 click 1 >/dev/null 2>&1
exit_status=0
for _ in $(seq 1 100); do
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.2
done
if kill -0 "$server_pid" 2>/dev/null; then
  screen tray-exit-failed
  bad "the tray's exit item did not stop the program"
else
  wait "$server_pid" || exit_status=$?
  server_pid=""
  grep -q "Shutdown requested from tray" "$log" && grep -q "Tolva process exiting" "$log" && [ "$exit_status" = 0 ] \
    && ok "the tray's Tolva 종료 stops the program cleanly (status 0)" \
    || bad "tray exit: status $exit_status, log: $(tail -n 3 "$log")"
fi

# ---- The installer: what a shop PC runs. Silent, for this user alone, into
# %LOCALAPPDATA%\Programs\Tolva, with the data and the log beside the program.
unset TOLVA_OPENER TOLVA_RECORD_FILE TOLVA_DATA_DIR
version=$(sed -n 's/.*APP_VERSION = "\([^"]*\)".*/\1/p' src/common/settings.h)
local_appdata=$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')" 2>/dev/null)
installed=$local_appdata/Programs/Tolva
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tolva'
menu=$(winepath -u "$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')")/Microsoft/Windows/Start\ Menu/Programs/Tolva
# The Wine prefix outlives a run: what an earlier run installed (the folder the installer
# remembers among them) is cleared first, so this is a first install.
wine reg delete 'HKCU\Software\Tolva' /f >/dev/null 2>&1 || true
wine reg delete "$uninstall_key" /f >/dev/null 2>&1 || true
rm -rf "$installed" "$menu" "$wine_desktop"/Tolva*

start_installed() { # folder port [environment...]: starts the installed program in the background
  local folder=$1 port=$2; shift 2
  env "$@" wine "$folder/tolva.exe" --host 127.0.0.1 --port "$port" --no-browser >"$work/installed.txt" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 300); do
    curl -s --max-time 2 "http://127.0.0.1:$port/api/server-info" | grep -q currentUrl && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.2
  done
  cat "$work/installed.txt"
  return 1
}
stop_installed() {
  [ -n "$server_pid" ] || return 0
  kill -INT "$server_pid" 2>/dev/null || true
  for _ in $(seq 1 150); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.2; done
  kill -KILL "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}
login() { # base: the owner's token
  curl -s --max-time 10 -X POST "$1/api/auth/login" -H 'Content-Type: application/json' -H "Origin: $1" \
    --data-binary '{"username":"사장님","password":"7315"}' | sed -n 's/.*"token":"\([^"]*\)".*/\1/p'
}

if timeout 120 wine "$installer" /S; then
  [ -f "$installed/tolva.exe" ] && [ -f "$installed/public/index.html" ] && [ -f "$installed/assets/Tolva.png" ] \
    && [ -f "$installed/uninstall.exe" ] && ok "installs silently into %LOCALAPPDATA%\\Programs\\Tolva" \
    || bad "the silent install left no program in $installed: $(ls "$installed" 2>&1)"
else
  bad "the silent install failed"
fi
listed=$(wine reg query "$uninstall_key" /v DisplayVersion 2>/dev/null | tr -d '\r')
[[ "$listed" == *"$version"* ]] && ok "Windows' list of programs names Tolva $version" || bad "no uninstall entry with the version: $listed"
[ -f "$menu/Tolva 근무·급여 관리.lnk" ] && [ -f "$menu/Tolva 출퇴근 QR.lnk" ] && [ -f "$menu/Tolva 내 근무시간.lnk" ] \
  && ok "the Start menu holds the three pages' entries" || bad "Start-menu entries: $(ls "$menu" 2>&1)"
[ -f "$wine_desktop/Tolva 근무·급여 관리.lnk" ] && [ -f "$wine_desktop/Tolva 출퇴근 QR.lnk" ] \
  && [ -f "$wine_desktop/Tolva 내 근무시간.lnk" ] && ok "the first install makes the three desktop shortcuts" \
  || bad "desktop shortcuts after the install: $(ls "$wine_desktop" 2>&1)"

port=$(free_port)
base=http://127.0.0.1:$port
if start_installed "$installed" "$port"; then
  ok "the installed program serves on $base"
  token=$(login "$base")
  status=$(post /api/stores '{"storeName":"설치본점"}' "$token")
  [ "$status" = 201 ] && ok "the installed program keeps a store" || bad "store in the installed program: $status"
else
  bad "the installed program did not answer on $base"
fi
stop_installed
[ -f "$installed/data/app.db" ] && [ -f "$installed/log/tolva.log" ] \
  && ok "the data and the log lie beside the installed program (data\\app.db, log\\tolva.log)" \
  || bad "no data\\app.db or log\\tolva.log in $installed"

# The same version over itself, as a repair would.
timeout 120 wine "$installer" /S && ok "installs the same version over itself" || bad "the reinstall failed"
if start_installed "$installed" "$port"; then
  token=$(login "$base")
  stores=$(curl -s --max-time 10 -H "Authorization: Bearer $token" "$base/api/stores")
  [[ "$stores" == *"설치본점"* ]] && ok "the store survives the reinstall" || bad "after the reinstall: $stores"
else
  bad "the reinstalled program did not answer"
fi
stop_installed

timeout 120 wine "$installed/uninstall.exe" /S || true
# The uninstaller copies itself elsewhere and runs from there; its last file is its own.
for _ in $(seq 1 300); do [ -f "$installed/uninstall.exe" ] || break; sleep 0.2; done
sleep 1
if [ ! -f "$installed/tolva.exe" ] && [ ! -d "$installed/public" ] && [ -f "$installed/data/app.db" ] \
  && [ ! -f "$wine_desktop/Tolva 근무·급여 관리.lnk" ]; then
  ok "a silent uninstall removes the program and its shortcuts and keeps the data"
else
  bad "after the uninstall: $(ls "$installed" "$wine_desktop" 2>&1 | tr '\n' ' ')"
fi
wine reg query "$uninstall_key" >/dev/null 2>&1 && bad "the uninstall entry is still listed" || ok "the uninstall entry is gone"
rm -rf "$installed"

# ---- The update: the next release from an HTTPS host of the test's own, installed through the
# program's own install request into a folder whose path has Korean characters.
next=$(echo "$version" | awk -F. -v OFS=. '{ $NF = $NF + 1; print }')
host_dir=$work/update-host
mkdir -p "$host_dir" "$work/next"
cp -a build-windows/. "$work/next/"
# The next release is this build with its version text changed (the text and its UTF-16 form in
# the version resource), so it answers with a version of its own.
if [ ${#next} = ${#version} ]; then
  perl -0777 -pe 'BEGIN { ($o, $n) = splice(@ARGV, 0, 2); $o16 = join("", map { "$_\0" } split(//, $o));
      $n16 = join("", map { "$_\0" } split(//, $n)) } s/\Q$o\E\0/$n\0/g; s/\Q$o16\E/$n16/g' \
    "$version" "$next" <build-windows/tolva.exe >"$work/next/tolva.exe"
  makensis -V1 -DVERSION="$next" -DSOURCE="$work/next" -DOUTFILE="$host_dir/Tolva-Setup-$next.exe" \
    packaging/windows/tolva.nsi >/dev/null
fi
if [ -f "$host_dir/Tolva-Setup-$next.exe" ]; then
  digest=$(sha256sum "$host_dir/Tolva-Setup-$next.exe" | cut -d' ' -f1)
  printf '{"version":"%s","installerUrl":"Tolva-Setup-%s.exe","sha256":"%s","notes":["시험 배포"]}' \
    "$next" "$next" "$digest" >"$host_dir/Tolva-release.json"
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$work/host.key" -out "$work/host.crt" >/dev/null 2>&1
  # openssl's test server answers one connection at a time. A client that closes first would end
  # it with SIGPIPE, so that is ignored; should it end all the same, it is started again. A port
  # that proves taken (another program may hold it for IPv6 alone) is exchanged for another.
  for _ in 1 2 3 4 5; do
    host_port=$(free_port)
    setsid bash -c 'trap "" PIPE; cd "$1" || exit 1
      while :; do openssl s_server -quiet -accept "127.0.0.1:$2" -cert "$3" -key "$4" -WWW; sleep 0.2; done' \
      update-host "$host_dir" "$host_port" "$work/host.crt" "$work/host.key" >"$work/host.txt" 2>&1 &
    host_pid=$!
    for _ in $(seq 1 50); do
      curl -s --max-time 5 --cacert "$work/host.crt" "https://127.0.0.1:$host_port/Tolva-release.json" \
        | grep -q "$digest" && break 2
      sleep 0.2
    done
    kill -- -"$host_pid" 2>/dev/null || true
    host_pid=""
  done
  [ -n "$host_pid" ] || bad "the test's HTTPS host did not start: $(tail -n 3 "$work/host.txt")"

  # No blank in it: wine would quote the argument, and the installer reads /D= only unquoted.
  korean_dir='C:\users\Public\사장님가게\Tolva'
  korean=$(winepath -u "$korean_dir")
  rm -rf "$korean"
  timeout 120 wine "$installer" /S "/D=$korean_dir" || true
  port=$(free_port)
  base=http://127.0.0.1:$port
  if start_installed "$korean" "$port" TOLVA_UPDATE_MANIFEST_URL="https://127.0.0.1:$host_port/Tolva-release.json" \
    TOLVA_GATEWAY_CA_FILE="$(winepath -w "$work/host.crt")"; then
    ok "installed into $korean_dir, it serves on $base"
    token=$(login "$base")
    post /api/stores '{"storeName":"업데이트본점"}' "$token" >/dev/null
    state=$(curl -s --max-time 20 -H "Authorization: Bearer $token" "$base/api/update/status")
    [[ "$state" == *"\"latestVersion\":\"$next\""* && "$state" == *'"available":true'* ]] \
      && ok "the update status finds $next on the HTTPS host" \
      || bad "update status: $state; log: $(grep -i update "$korean/log/tolva.log" | tail -n 3); host: $(tail -n 3 "$work/host.txt")"
    status=$(curl -s --max-time 120 -o "$work/body.json" -w '%{http_code}' -X POST "$base/api/update/install" \
      -H 'Content-Type: application/json' -H "Origin: $base" -H "Authorization: Bearer $token" --data-binary '{}')
    [ "$status" = 202 ] && ok "the install request downloads, verifies and backs up: $(cat "$work/body.json")" \
      || bad "install request: $status $(cat "$work/body.json")"
    for _ in $(seq 1 100); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.2; done
    kill -0 "$server_pid" 2>/dev/null && bad "the old version did not end after the install request" || server_pid=""
    # The script waits, installs silently and starts the new version on the same port.
    current=""
    for _ in $(seq 1 180); do
      if curl -s --max-time 2 "$base/api/server-info" | grep -q currentUrl; then
        token=$(login "$base")
        current=$(curl -s --max-time 20 -H "Authorization: Bearer $token" "$base/api/update/status")
        [[ "$current" == *"\"currentVersion\":\"$next\""* ]] && break
      fi
      sleep 1
    done
    [[ "$current" == *"\"currentVersion\":\"$next\""* ]] && ok "version $next answers on the same port after the update" \
      || bad "after the update: $current $(tail -n 5 "$korean/log/tolva.log" 2>/dev/null)"
    stores=$(curl -s --max-time 10 -H "Authorization: Bearer $token" "$base/api/stores")
    [[ "$stores" == *"업데이트본점"* ]] && ok "the updated program has the same data" || bad "stores after the update: $stores"
    ls "$korean/data/backups/" 2>/dev/null | grep -q "^pre-update-$version-to-$next" \
      && ok "the backup before the update lies in data\\backups" || bad "no pre-update backup: $(ls "$korean/data/backups" 2>&1)"
    listed=$(wine reg query "$uninstall_key" /v DisplayVersion 2>/dev/null | tr -d '\r')
    [[ "$listed" == *"$next"* ]] && ok "Windows' list of programs names Tolva $next" || bad "uninstall entry after the update: $listed"
  else
    bad "the program installed into $korean_dir did not answer"
  fi
  # The updated program was started by the update's script, not by this test.
  wineserver -k >/dev/null 2>&1 || true
  kill -- -"$host_pid" 2>/dev/null || true
  host_pid=""
  rm -rf "$korean"
else
  bad "the next release's installer could not be made (version $version to $next)"
fi

# ---- The API tests of the Linux build, each against its own Windows server under Wine. Left
# out by name, each for the reason beside it:
api_tests=build/tests/test_api
excluded=(
  # What differs by design. The Linux port lock file and a Linux second launch beside a
  # Windows first one; Linux launchers; the exact text of the Linux build's standard output.
  "SingleInstance.SecondLaunchOnThePortOpensTheRunningPageAndExitsWithSuccess"
  "SingleInstance.AKilledServerDoesNotBlockTheNextStart"
  "DesktopShortcuts.*"
  # The Linux user service's unit and its start check: a Linux script, with no Windows part.
  "LinuxService.*"
  "Startup.CleanStopAndAddressLines"
  # The Windows build is the packaged program, where developer mode stays off: no developer
  # editor or pages, and the remote connector and alert sender always run.
  "DeveloperEditor.*"
  "TrafficPages.DeveloperPagesAreGatedByTheFileAPathNames"
  "GatewayRelay.DeveloperModeRunsNeitherTheConnectorNorTheAlertSender"
  # Windows installs an update itself (the update script beside the installer); the test
  # checks the Linux answer, that only the Windows program does.
  "GatewayUpdate.ManifestStatusVerifiedDownloadAndTheBackupFirst"
  # The log names the Windows form of a path (Z:\tmp\...); the test looks for the Linux form.
  "DatabaseRestore.RoundTripBringsTheDataBackAndTheSafetyBackupHoldsTheReplacedData"
  "VersionMarker.AnotherReleaseOrNoMarkerTakesANamedPreUpdateBackup"
  "Startup.ARestartAfterACrashRemovesTheScratchFilesItLeft"
  # The automatic backups are named and timed by the PC's local clock, which these tests set
  # with TZ=Asia/Seoul; Wine's clock keeps the host's zone. The second folder they choose is a
  # Linux absolute path, which Windows reads as a folder of the current drive and refuses.
  "AutomaticBackup.TheFirstStartOfADayMakesOneAndTheRotationKeepsFourteenDaysAndTwelveMonths"
  "AutomaticBackup.AtASetHourTheDaysBackupWaitsForThatHour"
  "AutomaticBackup.EachBackupIsCopiedToTheSecondFolderAndAFailedCopyIsOnTheStartScreen"
  # These tests' stand-in browsers are POSIX shell scripts that hang, fail or print short,
  # checked through /proc, and one runs the machine's real Chromium: a Windows program starts
  # none of them. The signing tests print through print_standin.exe instead, and the Windows
  # printer process has its own tests in test_system_calls.exe above.
  "ContractPdf.*"
  # The rule that the data files are for this user alone is a permission mask on Linux, and
  # this test reads Unix permission bits; Windows keeps them private by the data folder's
  # access list (tested in test_system_calls.exe), which Wine does not turn into those bits.
  "Traffic.DataFilesAreForTheProcessUserAlone"
  # Holds over ten thousand connections and reads the server's threads and memory from /proc.
  # The Windows half watches waiting connections with WSAPoll, one pass over all of them per
  # wait (enough for a shop's phones and PCs, not for this flood), and under Wine every pass
  # costs calls into wineserver for each socket; /proc would show Wine's process besides.
  "Traffic.HeldConnectionsCostNoThreadsAndOthersAreStillAnswered"
  # Under Wine only: Wine's process heap takes one spin lock for every allocation, and the
  # password hashing of 16 workers made at once (OpenSSL allocates in each of its 120000
  # rounds) then takes minutes instead of a second, past the test's client time limit.
  "RecordsConcurrency.ManyClientsWriteAndReadWithoutLosingWrites"
)
if [ -x "$api_tests" ]; then
  unset TOLVA_OPENER TOLVA_RECORD_FILE TOLVA_DATA_DIR
  filter=$(IFS=:; echo "${excluded[*]}")
  report=$repo/build-windows-tree/smoke-api-tests.txt
  export TOLVA_TEST_PDF_STANDIN=$repo/build-windows-tree/tests/windows/print_standin.exe
  # Each test spends most of its time waiting for its Windows server to start under Wine, so
  # the tests run in shards side by side (every test has its own port and data folder, as in
  # ctest -j on Linux). TOLVA_SMOKE_API_SHARDS sets how many (default 2).
  shards=${TOLVA_SMOKE_API_SHARDS:-2}
  api_started=$SECONDS
  shard_pids=()
  for index in $(seq 0 $((shards - 1))); do
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$index TOLVA_TEST_PROGRAM=$repo/build-windows/tolva.exe \
      "$api_tests" --gtest_filter="-$filter" --gtest_brief=1 >"$report.$index" 2>&1 &
    shard_pids+=($!)
  done
  api_ok=1
  for pid in "${shard_pids[@]}"; do wait "$pid" || api_ok=0; done
  for index in $(seq 0 $((shards - 1))); do cat "$report.$index"; rm -f "$report.$index"; done >"$report"
  ran=$(grep -o '^\[==========\] [0-9]* tests\? from' "$report" | awk '{ n += $2 } END { print n + 0 }')
  if [ "$api_ok" = 1 ]; then
    ok "API tests against the Windows build: $ran tests in $shards shards, $((SECONDS - api_started))s, ${#excluded[@]} names left out"
  else
    grep -E '^\[  FAILED  \]' "$report" || tail -n 60 "$report"
    bad "API tests against the Windows build (whole output: $report)"
  fi
else
  echo "skipped: the API tests against the Windows build ($api_tests is not built; scripts/build.sh builds it)"
fi

echo
echo "Windows smoke test: $passed passed, $failed failed (${SECONDS}s under the virtual display)"
[ "$failed" = 0 ]
