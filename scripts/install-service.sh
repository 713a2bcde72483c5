#!/usr/bin/env bash
# Installs Tolva as a systemd user service on Linux: the server starts with the user's session
# (or at boot, with lingering on), runs without opening a browser, and restarts if it fails.
#
#   scripts/install-service.sh --data-dir DIR [--port N] [--host ADDR] [--binary PATH]
#   scripts/install-service.sh --remove
#
# The unit is ~/.config/systemd/user/tolva.service. Removing it stops the service and deletes
# the unit; the data folder is never touched.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
unit_dir="${XDG_CONFIG_HOME:-$HOME/.config}/systemd/user"
unit="$unit_dir/tolva.service"
systemctl="${SYSTEMCTL:-systemctl}"

data_dir=""
port=8080
host="0.0.0.0"
binary="$here/build/tolva"
remove=0

usage() {
  sed -n '5,6p' "$0" | sed 's/^# *//' >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    --data-dir) [ $# -ge 2 ] || usage; data_dir="$2"; shift 2 ;;
    --port) [ $# -ge 2 ] || usage; port="$2"; shift 2 ;;
    --host) [ $# -ge 2 ] || usage; host="$2"; shift 2 ;;
    --binary) [ $# -ge 2 ] || usage; binary="$2"; shift 2 ;;
    --remove) remove=1; shift ;;
    -h|--help) usage ;;
    *) echo "unknown option: $1" >&2; usage ;;
  esac
done

if [ "$remove" -eq 1 ]; then
  if [ -f "$unit" ]; then
    "$systemctl" --user disable --now tolva.service || true
    rm -f "$unit"
    "$systemctl" --user daemon-reload
    echo "Removed $unit (the data folder is left as it was)."
  else
    echo "No Tolva service is installed ($unit does not exist)."
  fi
  exit 0
fi

[ -n "$data_dir" ] || { echo "choose the data folder with --data-dir DIR" >&2; usage; }
[[ "$port" =~ ^[0-9]+$ ]] && [ "$port" -ge 1 ] && [ "$port" -le 65535 ] || { echo "not a port: $port" >&2; exit 2; }
[[ "$host" =~ ^[0-9A-Za-z.:]+$ ]] || { echo "not an address: $host" >&2; exit 2; }
[ -x "$binary" ] || { echo "no tolva program at $binary (build it with scripts/build.sh, or pass --binary)" >&2; exit 1; }

binary="$(realpath "$binary")"
# systemd refuses to start an executable whose path holds a quote, a backslash or a control
# character, however it is quoted; blanks, "%", "$" and Korean are fine.
if [[ "$binary" =~ [\"\'\\[:cntrl:]] ]]; then
  echo "systemd cannot start a program whose path contains a quote or a backslash: $binary" >&2
  echo "(move the program, or pass --binary with a path without them)" >&2
  exit 1
fi
data_dir="$(realpath -m "${data_dir/#\~/$HOME}")"
# The data folder holds the shop's records and the owner's sessions: for this user alone.
mkdir -p "$data_dir"
chmod 700 "$data_dir"

# A value as one quoted word of a unit file: backslashes and quotes escaped, "%" doubled so
# systemd does not read it as a specifier.
quote() {
  local value="$1"
  value="${value//\\/\\\\}"
  value="${value//\"/\\\"}"
  value="${value//%/%%}"
  printf '"%s"' "$value"
}
# The same for an argument of a command line, where systemd also expands "$NAME": "$" is
# doubled. (The executable's own path is not expanded, so it takes quote alone.)
exec_quote() {
  local value; value=$(quote "$1")
  printf '%s' "${value//\$/\$\$}"
}

# Where something already answers on the port (another Tolva, or another program), the server
# would exit at once with success and systemd would never start it again. The check below fails
# the start instead, says why in the journal, and Restart= tries again until the port is free.
probe=127.0.0.1
case "$host" in 0.0.0.0|::|127.0.0.1) ;; *) probe=$host ;; esac
port_check="if (exec 3<>/dev/tcp/$probe/$port) 2>/dev/null; then echo \"Tolva: port $port is already in use (another Tolva or another program); not starting\" >&2; exit 1; fi"

# The log lies in the working copy's log folder when it can be written there; otherwise the
# server writes it to standard error, which the journal keeps.
if { [ -d "$here/log" ] && [ -w "$here/log" ]; } || { [ ! -e "$here/log" ] && [ -w "$here" ]; }; then
  log_hint="Log: $here/log/tolva.log"
else
  log_hint="Log: journalctl --user -u tolva (the folder $here/log cannot be written)"
fi

mkdir -p "$unit_dir"
tmp="$(mktemp "$unit_dir/.tolva.service.XXXXXX")"
cat > "$tmp" <<UNIT
[Unit]
Description=Tolva work and payroll server
# A user manager has no network-online.target; the server binds its address itself and the
# remote connector retries until the network is there.

[Service]
Type=simple
Environment=$(quote "TOLVA_ROOT=$here")
Environment=$(quote "TOLVA_DATA_DIR=$data_dir")
ExecStartPre=/bin/bash -c $(exec_quote "$port_check")
ExecStart=$(quote "$binary") --no-browser --host $host --port $port
Restart=on-failure
RestartSec=5

[Install]
WantedBy=default.target
UNIT
chmod 644 "$tmp"
mv "$tmp" "$unit"

"$systemctl" --user daemon-reload
"$systemctl" --user enable --now tolva.service
echo "Installed $unit"
echo "  data folder: $data_dir"
echo "  address:     http://127.0.0.1:$port"
echo "Status: systemctl --user status tolva   $log_hint"
echo "To keep it running while nobody is logged in: loginctl enable-linger $(id -un)"
