#!/usr/bin/env bash
# Configures (once) and builds everything into build/.
# FW_SANITIZE=1 builds the sanitize configuration (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer, fuzz targets) into build-sanitize/ instead.
set -euo pipefail
cd "$(dirname "$0")/.."
configure_args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [[ "${FW_SANITIZE:-0}" == 1 ]]; then
  build_dir=${FW_BUILD_DIR:-build-sanitize}
  configure_args+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DFW_SANITIZE=ON -DFW_FUZZ=ON)
else
  build_dir=${FW_BUILD_DIR:-build}
fi
# ccache, when present, lets several checkouts of the tree share compiled objects.
if command -v ccache > /dev/null; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
  configure_args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [[ ! -f "$build_dir/build.ninja" ]]; then
  cmake -S . -B "$build_dir" "${configure_args[@]}"
fi
cmake --build "$build_dir" -j "${FW_BUILD_JOBS:-$(nproc)}"
