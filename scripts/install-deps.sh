#!/usr/bin/env bash
# Installs the Debian packages Zelkon builds and tests with; does nothing when all are present.
set -euo pipefail
pkgs=(
  build-essential cmake pkg-config ccache
  libopenscenegraph-dev openscenegraph
  libfltk1.3-dev fluid
  liblua5.2-dev
  libxml2-dev
  libglu1-mesa-dev
  xvfb xauth
  googletest libgtest-dev libgmock-dev
  imagemagick
  clang libclang-rt-14-dev
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
