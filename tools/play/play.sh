#!/usr/bin/env bash
# Plays the game: starts the stand-in lottery service on free loopback ports, runs the game against both of
# its services and stops it afterwards. The service keeps its books in DATA-service beside the player's
# data folder DATA, so the cash won stays with the player from one play to the next. With no display it
# runs an autoplay session in a virtual display instead and writes screenshots and the bot's summary to a
# folder it names.
#   play.sh [game options: --data-dir DIR --seed N ...]
# Environment: PUSHER_AUTOPLAY_SECONDS (default 60), PUSHER_AUTOPLAY_TAPS (taps per second, default 2),
# PUSHER_AUTOPLAY_DIR (where the session's files go).
set -euo pipefail
BIN="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="$(dirname "$BIN")"
ROOT="${PUSHER_SOURCE_DIR:-@PUSHER_SOURCE_DIR@}"
CERTS="$ROOT/build/certs"
RUN="$(mktemp -d "${TMPDIR:-/tmp}/pusher-play.XXXXXX")"

service_pid=""
xvfb_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

# The player's data folder: the one given to the game, else the default (the autoplay session's own below).
data_dir=""
prev=""
for a in "$@"; do
  [ "$prev" = "--data-dir" ] && data_dir="$a"
  prev="$a"
done
has_data_dir=0
[ -n "$data_dir" ] && has_data_dir=1
out=""
if [ $has_data_dir = 0 ]; then
  if [ -n "${DISPLAY:-}" ]; then
    data_dir="${PUSHER_DATA_DIR:-$HOME/.local/share/pusher}"
  else
    out="${PUSHER_AUTOPLAY_DIR:-$BUILD/autoplay-$(date +%Y%m%d-%H%M%S)}"
    data_dir="$out/data"
  fi
fi
service_dir="${data_dir%/}-service"
mkdir -p "$service_dir"

# Port 0: the service binds free loopback ports and names them.
"$BIN/lottery-service" --cert "$CERTS/server.pem" --key "$CERTS/server.key" --port 0 --upload-port 0 \
  --data-dir "$service_dir" >"$RUN/service.log" 2>&1 &
service_pid=$!
port=""
upload_port=""
for _ in $(seq 1 100); do
  port="$(sed -n 's/^listening lottery=\([0-9]*\) upload=.*/\1/p' "$RUN/service.log" 2>/dev/null | head -n1)"
  upload_port="$(sed -n 's/^listening lottery=[0-9]* upload=\([0-9]*\).*/\1/p' "$RUN/service.log" 2>/dev/null | head -n1)"
  [ -n "$port" ] && [ -n "$upload_port" ] && break
  kill -0 "$service_pid" 2>/dev/null || { cat "$RUN/service.log" >&2; echo "the lottery service did not start" >&2; exit 1; }
  sleep 0.1
done
[ -n "$port" ] && [ -n "$upload_port" ] || { echo "the lottery service did not report its ports" >&2; exit 1; }
echo "lottery service on https://127.0.0.1:$port, uploads on https://127.0.0.1:$upload_port, books in $service_dir"

game=("$BIN/pusher-game" --service "https://127.0.0.1:$port" --upload-service "https://127.0.0.1:$upload_port"
  --ca-file "$CERTS/ca.pem" --assets "$ROOT/assets")
[ $has_data_dir = 1 ] || game+=(--data-dir "$data_dir")

if [ -n "${DISPLAY:-}" ]; then
  "${game[@]}" "$@"
  exit $?
fi

[ -n "$out" ] || out="${PUSHER_AUTOPLAY_DIR:-$BUILD/autoplay-$(date +%Y%m%d-%H%M%S)}"
mkdir -p "$out"
echo "no display: running a ${PUSHER_AUTOPLAY_SECONDS:-60} s autoplay session in a virtual display; files go to $out"
display=":$(( 90 + RANDOM % 400 ))"
Xvfb "$display" -screen 0 720x1280x24 -nolisten tcp >"$RUN/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 50); do DISPLAY="$display" xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
status=0
SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" DISPLAY="$display" "${game[@]}" "$@" \
  --seconds "${PUSHER_AUTOPLAY_SECONDS:-60}" --bot "${PUSHER_AUTOPLAY_TAPS:-2}" \
  --screenshot "$out/end.png" --summary "$out/summary.json" >"$out/game.log" 2>&1 || status=$?

echo "screenshot: $out/end.png"
echo "summary:    $out/summary.json"
cat "$out/summary.json"
exit $status
