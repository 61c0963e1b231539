#!/usr/bin/env bash
# Configures and builds into build/.
#   tools/build.sh          everything: the player, tests, benchmarks and tools
#   tools/build.sh player   only the player, its crash handler and the sample film
# FW_SANITIZE=1 builds the sanitize configuration (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer, fuzz targets) into build-sanitize/ instead.
# FW_SANITIZE=thread builds the thread-sanitize configuration (clang,
# ThreadSanitizer) into build-tsan/: only the suites that run threads
# (thread_sanitized_targets below) and what their tests start.
set -euo pipefail
cd "$(dirname "$0")/.."
player_only=0
[[ "${1:-}" == player ]] && player_only=1
configure_args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
# A ThreadSanitizer build is slow to compile and its tests slow to run: only
# the suites of the layers whose code runs threads (the threads and jobs, the
# resource loader, video, sound, the services) and the crash handler program
# their tests start.
thread_sanitized_targets=(test_platform test_framework test_media test_services crash_handler)
thread_sanitize=0
# Speed is measured in the normal build only: the sanitized builds leave the
# benchmarks out.
benchmarks=ON
if [[ "${FW_SANITIZE:-0}" == 1 ]]; then
  build_dir=${FW_BUILD_DIR:-build-sanitize}
  benchmarks=OFF
  configure_args+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DFW_SANITIZE=ON -DFW_FUZZ=ON)
elif [[ "${FW_SANITIZE:-0}" == thread ]]; then
  thread_sanitize=1
  build_dir=${FW_BUILD_DIR:-build-tsan}
  benchmarks=OFF
  configure_args+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DFW_SANITIZE_THREAD=ON)
else
  build_dir=${FW_BUILD_DIR:-build}
fi
# ccache, when present, lets several checkouts of the tree share compiled objects.
if command -v ccache > /dev/null; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
  configure_args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# The player alone needs neither the test nor the benchmark libraries, which a
# machine set up only for playing does not have; a later full build turns the
# test and benchmark trees on in the same folder.
tests_on() { grep -q '^FW_BUILD_TESTS:BOOL=ON' "$build_dir/CMakeCache.txt"; }
if [[ ! -f "$build_dir/build.ninja" ]]; then
  if ((player_only)); then
    cmake -S . -B "$build_dir" "${configure_args[@]}" -DFW_BUILD_TESTS=OFF -DFW_BUILD_BENCH=OFF
  else
    cmake -S . -B "$build_dir" "${configure_args[@]}" -DFW_BUILD_TESTS=ON -DFW_BUILD_BENCH=$benchmarks
  fi
elif ((!player_only)) && ! tests_on; then
  cmake -S . -B "$build_dir" -DFW_BUILD_TESTS=ON -DFW_BUILD_BENCH=$benchmarks
fi
if ((player_only)); then
  cmake --build "$build_dir" -j "${FW_BUILD_JOBS:-$(nproc)}" --target tavro
elif ((thread_sanitize)); then
  cmake --build "$build_dir" -j "${FW_BUILD_JOBS:-$(nproc)}" --target "${thread_sanitized_targets[@]}"
else
  cmake --build "$build_dir" -j "${FW_BUILD_JOBS:-$(nproc)}"
fi
