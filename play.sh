#!/usr/bin/env bash
# One command to play: installs what is missing, builds, makes data/ and starts
# the game from the folder that holds data/.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bash "$top/scripts/setup.sh" play
echo "== Starting Zorko Vider"
cd "$top/build"
exec ./zorkovider
