#!/usr/bin/env bash
# Builds Ambidex if needed and runs the server's main job.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" "$root/build"
exec "$root/build/ambidex" "$@"
