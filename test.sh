#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (display tests under Xvfb
# when there is no display).
set -euo pipefail
cd "$(dirname "$0")"
./tools/install_deps.sh
./tools/build.sh
cd build
# Tests never need a sound card; the player started by tests mixes into SDL's dummy output.
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
ctest_cmd=(ctest --output-on-failure -j "$(nproc)" "$@")
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "${ctest_cmd[@]}"
fi
exec "${ctest_cmd[@]}"
