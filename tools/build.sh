#!/usr/bin/env bash
# Configures (once) and builds everything into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${FW_BUILD_DIR:-build}
configure_args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
# ccache, when present, lets several checkouts of the tree share compiled objects.
if command -v ccache > /dev/null; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
  configure_args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [[ ! -f "$build_dir/build.ninja" ]]; then
  cmake -S . -B "$build_dir" "${configure_args[@]}"
fi
cmake --build "$build_dir" -j "${FW_BUILD_JOBS:-$(nproc)}"
