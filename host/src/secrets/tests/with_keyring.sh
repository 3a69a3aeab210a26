#!/bin/sh
# Runs a command inside a private D-Bus session with its own unlocked keyring, so tests of the
# secret store never touch the user's keyring and leave nothing behind.
set -eu
if [ -z "${TROVEK_PRIVATE_KEYRING:-}" ]; then
  TROVEK_PRIVATE_KEYRING=1 exec dbus-run-session -- "$0" "$@"
fi

home=$(mktemp -d)
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
export XDG_RUNTIME_DIR="$home/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"

printf test | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
keyring=$!
cleanup() {
  kill "$keyring" 2>/dev/null || true
  wait "$keyring" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
gdbus wait --session --timeout 10 org.freedesktop.secrets

"$@"
