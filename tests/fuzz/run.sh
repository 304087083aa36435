#!/usr/bin/env bash
# Builds the libFuzzer programs with clang (AddressSanitizer + UBSan, in build/fuzz) and runs every target
# from its seeds (the saved crash inputs are replayed by the regression test of the normal build).
#   tests/fuzz/run.sh --short   a fixed number of runs per target with a fixed seed (seconds in all)
#   tests/fuzz/run.sh --long    PUSHER_FUZZ_SECONDS (default 300) per target, growing build/fuzz/corpus
#   tests/fuzz/run.sh --long table_snapshot ...   only the named targets
# A crash input is written to build/fuzz/findings/<target>/; keep it by copying it to
# tests/corpus/regressions/<target>/, where the normal test run replays it. Exit status 1 when a target
# found something.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${PUSHER_FUZZ_BUILD_DIR:-$ROOT/build/fuzz}"
JOBS="${PUSHER_JOBS:-$(nproc)}"
MODE="${1:---short}"
shift || true

# Runs of the short mode, by target: the table targets step the physics world, the service ones go over
# loopback HTTPS, so they get fewer.
declare -A SHORT_RUNS=(
  [config_table]=600 [prefs_value]=3000 [table_snapshot]=1000 [spawn_queue]=1000
  [bridge_messages]=3000 [lottery_answers]=3000 [service_requests]=200 [game_tables]=1000
)
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(config_table prefs_value table_snapshot spawn_queue bridge_messages
                                     lottery_answers service_requests game_tables)

log() { printf '[fuzz] %s\n' "$*" >&2; }

case "$MODE" in
  --short | --long) ;;
  *) echo "usage: tests/fuzz/run.sh --short|--long [target...]" >&2; exit 2 ;;
esac

# Everything is built with coverage for the fuzzer. clang 14 cannot emit the function-type check of UBSan
# together with coverage in code with coroutines, so that one check is left out.
SAN="-fsanitize=address,undefined -fno-sanitize=function -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
FLAGS="-fsanitize=fuzzer-no-link $SAN"
[ -f "$BUILD/build.ninja" ] || log "configuring the clang fuzz build in $BUILD"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPUSHER_SANITIZE=OFF -DPUSHER_WERROR=OFF -DPUSHER_BENCH=OFF \
  -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" -DCMAKE_EXE_LINKER_FLAGS="$SAN" >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target "${TARGETS[@]/#/fuzz_}"

export PUSHER_SOURCE_DIR="$ROOT"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
failed=()
for t in "${TARGETS[@]}"; do
  findings="$BUILD/findings/$t"
  logfile="$BUILD/findings/$t-${MODE#--}.log"
  mkdir -p "$findings"
  dirs=()
  # Saved crash inputs are replayed by the regression test; the fuzzer starts from the seeds, so one known
  # fault does not stop it looking for others.
  for kind in seeds; do
    [ -d "$ROOT/tests/corpus/$kind/$t" ] && dirs+=("$ROOT/tests/corpus/$kind/$t")
  done
  if [ "$MODE" = --short ]; then
    # A scratch corpus each time, so the same runs happen on every machine.
    work="$(mktemp -d)"
    args=(-runs="${SHORT_RUNS[$t]}" -seed=1 -max_total_time=120)
  else
    work="$BUILD/corpus/$t"
    mkdir -p "$work"
    args=(-max_total_time="${PUSHER_FUZZ_SECONDS:-300}")
  fi
  log "$t: ${args[*]}"
  set +e
  "$BUILD/fuzz/fuzz_$t" "${args[@]}" -timeout=20 -rss_limit_mb=4096 -max_len=65536 -print_final_stats=1 -dict="$ROOT/tests/fuzz/json.dict" \
    -artifact_prefix="$findings/" "$work" "${dirs[@]}" >"$logfile" 2>&1
  rc=$?
  set -e
  [ "$MODE" = --short ] && rm -rf "$work"
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$logfile" | grep -o '[0-9]*$' || true)"
  if [ $rc -ne 0 ]; then
    failed+=("$t")
    log "$t: FOUND A FAULT after ${runs:-?} runs (log: $logfile)"
    grep -m1 -E 'ERROR: (AddressSanitizer|libFuzzer|LeakSanitizer)|runtime error|==ERROR|deadly signal' \
      "$logfile" >&2 || true
    ls -t "$findings" | head -1 | sed "s|^|[fuzz]   input: $findings/|" >&2
  else
    log "$t: ${runs:-?} runs, nothing found"
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  log "targets with findings: ${failed[*]}"
  exit 1
fi
