#!/usr/bin/env bash
# One command to play: installs what is missing, builds, makes data/ and starts
# the game from the folder that holds data/, as the desktop entry starts it
# (--desktop: the picture as large as the screen allows, at most 60 frames a
# second).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bash "$top/scripts/setup.sh" play
echo "== Starting Zorko Vider"
cd "$top/build"
exec ./zorkovider --desktop
