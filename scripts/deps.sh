#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Quick when all are present: apt-get runs only for missing packages.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libcurl4-openssl-dev libssl-dev zlib1g-dev libminizip-dev libpng-dev libfreetype-dev
  llvm-14-dev libsdl2-dev libgl-dev libx11-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool imagemagick zip unzip libgl1-mesa-dri aria2 libarchive-tools
  libxres-dev  # which X clients a test's program holds (the X-Resource extension)
  time  # GNU time: what a program held at most, for the tests and benchmarks
  fonts-dejavu-core fonts-roboto-unhinted fonts-noto-cjk python3-fonttools
  clang libclang-rt-14-dev
  zenity xdg-utils  # the folder dialog and the web page opener that the program starts
  inetutils-telnet  # a client for the automation console: telnet 127.0.0.1 49000
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
