#!/usr/bin/env bash
# The member naming rule of .clang-tidy over every translation unit of the compile database.
#   tools/naming/run.sh          lists each member that breaks the rule once; exit 1 when there is any
#   tools/naming/run.sh --fix    renames them across all units and headers, formats the files it changed,
#                                then checks again and lists what still needs a hand (names in macros)
# PUSHER_BUILD_DIR picks the build (build/release), PUSHER_JOBS the parallel runs.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${PUSHER_BUILD_DIR:-$ROOT/build/release}"
JOBS="${PUSHER_JOBS:-$(nproc)}"
DIRS='engine|common|network|game|shell|services|tools|tests'

fix=0
for arg in "$@"; do
  case "$arg" in
    --fix) fix=1 ;;
    *) echo "usage: tools/naming/run.sh [--fix]" >&2; exit 2 ;;
  esac
done
for tool in clang-tidy run-clang-tidy clang-apply-replacements clang-format; do
  command -v "$tool" >/dev/null || { echo "naming: $tool is missing (./pusher deps installs it)" >&2; exit 2; }
done
if [ ! -f "$BUILD/compile_commands.json" ]; then
  echo "naming: no compile database in $BUILD; run ./pusher build first" >&2
  exit 2
fi

# Only the tree's own files: no generated sources, no library headers. The build's warnings stay out of
# the way (clang warns on other things than the compiler the build uses).
tidy() {
  run-clang-tidy -p "$BUILD" -j "$JOBS" -quiet -header-filter="^$ROOT/($DIRS)/" \
    -extra-arg=-Wno-error "$@" "^$ROOT/($DIRS)/.*\\.cpp\$"
}

# Each breaking member once (a header's members are seen by every unit that includes it).
report() {
  grep -E 'warning: .*\[readability-identifier-naming\]' "$1" | sed "s|^$ROOT/||" | sort -u -t: -k1,1 -k2,2n -k3,3n
}

check() {
  local log found
  log="$(mktemp)"
  tidy >"$log" 2>&1 || true
  if grep -qE '^(Error|error:)|clang-tidy: error|: error: ' "$log"; then
    grep -E '^(Error|error:)|: error: ' "$log" | sort -u | head -20 >&2
    echo "naming: clang-tidy could not read some units (see above)" >&2
    rm -f "$log"
    return 2
  fi
  found="$(report "$log" || true)"
  rm -f "$log"
  if [ -n "$found" ]; then
    printf '%s\n' "$found"
    echo "naming: $(printf '%s\n' "$found" | wc -l) members break the rule (tools/naming/run.sh --fix renames them)" >&2
    return 1
  fi
  echo "naming: every member follows the rule" >&2
}

if [ "$fix" = 0 ]; then
  check
  exit $?
fi

if ! git -C "$ROOT" diff --quiet; then
  echo "naming: --fix wants a clean work tree, so that its renames can be seen and undone" >&2
  exit 2
fi
log="$(mktemp)"
# run-clang-tidy gathers the fixes of every unit and applies them once: a header's rename is made a
# single time however many units include it.
tidy -fix >"$log" 2>&1 || true
rm -f "$log"
changed="$(git -C "$ROOT" diff --name-only)"
if [ -n "$changed" ]; then
  (cd "$ROOT" && printf '%s\n' "$changed" | grep -E '\.(h|cpp)$' | xargs -r clang-format -i)
  echo "naming: renamed in $(printf '%s\n' "$changed" | wc -l) files" >&2
fi
check
