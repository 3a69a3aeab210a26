#!/bin/sh
# Runs a command on a private D-Bus session of its own with a real notification server (dunst,
# on a private X display), or with none at all when the first argument is --no-server. The
# test drives dunst with dunstctl; its menu program picks the action the test names.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${TROVEK_PRIVATE_BUS:-}" ]; then
  TROVEK_PRIVATE_BUS=1 exec dbus-run-session --config-file="$here/bus.conf" -- "$0" "$@"
fi

server=dunst
if [ "${1:-}" = --no-server ]; then
  server=
  shift
fi

home=$(mktemp -d)
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
export XDG_RUNTIME_DIR="$home/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
pids=
cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  for pid in $pids; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$home"
}
trap cleanup EXIT

if [ -n "$server" ]; then
  Xvfb -displayfd 5 -nolisten tcp 5>"$home/display" >/dev/null 2>&1 &
  pids="$pids $!"
  for _ in $(seq 100); do [ -s "$home/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$home/display")"

  export TROVEK_DUNST_MENU="$home/menu" TROVEK_DUNST_CHOICE="$home/choice"
  : >"$TROVEK_DUNST_CHOICE"
  cat >"$home/dunstrc" <<CONF
[global]
dmenu = $here/choose-action.sh
[urgency_normal]
timeout = 0
CONF
  dunst -config "$home/dunstrc" >"$home/dunst.log" 2>&1 &
  pids="$pids $!"
  gdbus wait --session --timeout 10 org.freedesktop.Notifications
fi

"$@"
