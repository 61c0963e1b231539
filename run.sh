#!/usr/bin/env bash
# Installs what the player needs, builds the player, and plays the sample film.
# Extra arguments go to the player (for example: ./run.sh -gfx none).
set -euo pipefail
cd "$(dirname "$0")"
./tools/install_deps.sh player
./tools/build.sh player
if [[ -z "${DISPLAY:-}" ]]; then
  # No display usually means no sound card either: mix into SDL's dummy output.
  export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
  exec xvfb-run -a -s "-screen 0 1920x1080x24" build/bin/tavro "$@"
fi
exec build/bin/tavro "$@"
