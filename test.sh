#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (display tests under Xvfb
# when there is no display).
#   ./test.sh             the normal build in build/
#   ./test.sh --sanitize  the same suite built with AddressSanitizer and
#                         UndefinedBehaviorSanitizer in build-sanitize/, then
#                         each fuzz target for a bounded time
set -euo pipefail
cd "$(dirname "$0")"
sanitize=0
if [[ "${1:-}" == "--sanitize" ]]; then
  sanitize=1
  shift
fi
./tools/install_deps.sh
# Under this script a display test without a GL context, or a test whose clips
# or tools are missing, fails instead of skipping.
export FW_REQUIRE_ALL=1
# Tests never need a sound card; the player started by tests mixes into SDL's dummy output.
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
if ((sanitize)); then
  FW_SANITIZE=1 ./tools/build.sh
  build_dir=build-sanitize
  source tools/sanitize/options.sh
else
  ./tools/build.sh
  build_dir=build
fi
ctest_cmd=(ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" "$@")
run=()
if [[ -z "${DISPLAY:-}" ]]; then
  run=(xvfb-run -a -s "-screen 0 1920x1080x24")
fi
if ((sanitize)); then
  "${run[@]}" "${ctest_cmd[@]}"
  exec ./tools/sanitize/run_fuzzers.sh "$build_dir"
fi
exec "${run[@]}" "${ctest_cmd[@]}"
