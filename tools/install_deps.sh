#!/usr/bin/env bash
# Installs every Debian package the build, the player and the tests need.
# Only packages that are missing are installed, so a set-up machine costs one dpkg query.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev liblua5.2-dev libtinyxml2-dev libstb-dev libzip-dev
  libimgui-dev libglew-dev libpystring-dev
  libsdl2-dev libsndfile1-dev libcurl4-openssl-dev libssl-dev libunwind-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libharfbuzz-dev libfribidi-dev libunibreak-dev
  # the viewer play-through reads windows and sends input through the X server
  libx11-dev libxtst-dev
  xvfb xauth x11-utils libgl1-mesa-dri mesa-utils ffmpeg fonts-dejavu-core fonts-font-awesome zip ccache
  # ./test.sh --sanitize: clang with its sanitizer and libFuzzer runtimes
  clang libclang-rt-14-dev
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
