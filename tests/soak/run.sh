#!/usr/bin/env bash
# Long play with the headless bot: tests/soak/run.sh [--hours H] (2 by default); soak.py --help for the rest.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
args=("$@")
case " $* " in
  *" --hours "* | *" --sessions "*) ;;
  *) args=(--hours 2 "${args[@]}") ;;
esac
exec python3 "$HERE/soak.py" "${args[@]}"
