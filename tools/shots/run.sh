#!/usr/bin/env bash
# The designers' picture set: the game in a virtual 720x1280 screen against the stand-in service, walked
# through its screens by the game's own picture tour (--shots), in English and in French, into
# build/shots/<lang>/. A fresh player first (table, sign-in, card flip, jackpot stage), then the same
# player after five minutes of the bot's play (table, shop, progress screens, mini-games, dialogs).
# Seeded: the same build gives the same pictures.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${PUSHER_BUILD_DIR:-$ROOT/build/release}"
OUT="${PUSHER_SHOTS_DIR:-$ROOT/build/shots}"

read -r -a LANGS <<<"${*:-en fr}"
WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
log() { printf '[shots] %s\n' "$*" >&2; }

for tool in Xvfb; do command -v "$tool" >/dev/null || { log "$tool is missing (./pusher deps)"; exit 1; }; done
DISPLAY_NUM=$((900 + $$ % 90))
Xvfb ":$DISPLAY_NUM" -screen 0 720x1280x24 -nolisten tcp >/dev/null 2>&1 &
PIDS+=($!)
"$BUILD/bin/lottery-service" --cert "$ROOT/build/certs/server.pem" --key "$ROOT/build/certs/server.key" \
  --port 0 --upload-port 0 --data-dir "$WORK/service" >"$WORK/service.log" 2>&1 &
PIDS+=($!)
PORT=""
for _ in $(seq 1 100); do
  PORT="$(sed -n 's/^listening lottery=\([0-9]*\).*/\1/p' "$WORK/service.log")"
  [ -n "$PORT" ] && break
  sleep 0.1
done
[ -n "$PORT" ] || { log "the stand-in service did not start"; cat "$WORK/service.log" >&2; exit 1; }

game() {  # lang data stage
  local lang="$1" data="$2" stage="$3" locale=en_US.UTF-8
  [ "$lang" = fr ] && locale=fr_FR.UTF-8
  [ "$lang" = jp ] && locale=ja_JP.UTF-8
  (cd "$ROOT" && DISPLAY=":$DISPLAY_NUM" SDL_AUDIODRIVER=dummy LANG="$locale" timeout 600 \
    "$BUILD/bin/pusher-game" --assets assets --data-dir "$data" --service "https://127.0.0.1:$PORT" \
    --ca-file "$ROOT/build/certs/ca.pem" --seed 5 --shots "$OUT/$lang" "$stage" >"$WORK/$lang-$stage.out" 2>&1) ||
    { log "the $stage walk in $lang failed:"; tail -20 "$WORK/$lang-$stage.out" >&2; exit 1; }
}

sleep 1
for lang in "${LANGS[@]}"; do
  rm -rf "${OUT:?}/$lang"
  mkdir -p "$OUT/$lang"
  data="$WORK/$lang-player"
  log "$lang: a fresh player"
  game "$lang" "$data" start
  log "$lang: five minutes of the bot's play"
  (cd "$ROOT" && "$BUILD/bin/pusher-game" --headless --assets assets --data-dir "$data" --seed 5 --bot 8 \
    --seconds 300 >"$WORK/$lang-bot.out" 2>&1) || { log "the bot failed"; tail "$WORK/$lang-bot.out" >&2; exit 1; }
  log "$lang: every screen"
  game "$lang" "$data" played
  log "$lang: $(ls "$OUT/$lang" | wc -l) pictures in $OUT/$lang"
done
