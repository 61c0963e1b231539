#!/usr/bin/env bash
# Installs the Debian packages the project needs. Only packages that are
# missing are installed, so a set-up machine costs one dpkg query.
#   tools/install_deps.sh          everything: the player, tests, benchmarks, sanitizers
#   tools/install_deps.sh player   only what building and running the player needs
set -euo pipefail

# What the player, its crash handler and the sample film's packing need.
player_packages=(
  build-essential cmake ninja-build pkg-config
  nlohmann-json3-dev liblua5.2-dev libtinyxml2-dev libstb-dev libzip-dev
  libimgui-dev libglew-dev libpystring-dev
  libsdl2-dev libsndfile1-dev libcurl4-openssl-dev libunwind-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libharfbuzz-dev libfribidi-dev libunibreak-dev
  # a display for machines without one, and OpenGL in software
  xvfb xauth libgl1-mesa-dri
  fonts-dejavu-core fonts-font-awesome
  # the build draws the sample film's clips with the ffmpeg tool
  ffmpeg
)
# What only the tests, the benchmarks and the developer tools need.
test_packages=(
  git libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
  # shares compiled objects between checkouts and build folders; a single
  # first build of the player gains nothing from it
  ccache
  # the viewer play-through drives the player's window through the X server
  libx11-dev libxtst-dev
  x11-utils mesa-utils zip
  # ./test.sh --sanitize: clang with its sanitizer and libFuzzer runtimes
  clang libclang-rt-14-dev
)

packages=("${player_packages[@]}")
if [[ "${1:-all}" != player ]]; then
  packages+=("${test_packages[@]}")
fi

# One query for all of them: a query a package costs seconds on a slow machine.
# (It fails for a package this machine has never heard of, listing the rest.)
installed=" $({ dpkg-query -W -f='${Package}:${Status}\n' "${packages[@]}" 2>/dev/null || true; } |
  sed -n 's/:install ok installed$//p' | tr '\n' ' ')"
missing=()
for package in "${packages[@]}"; do
  [[ "$installed" == *" $package "* ]] || missing+=("$package")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
