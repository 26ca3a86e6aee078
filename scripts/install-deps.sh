#!/usr/bin/env bash
# install-deps.sh [run|test|bench]: installs the Debian packages that are missing, with
# apt-get (as root, or through sudo); does nothing when all are present.
#   run   what building and running Zelkon needs
#   test  that and what the test suite needs (the default): GoogleTest, a virtual X
#         server and a window manager, ImageMagick, xdotool, clang for the fuzz build, ccache
#   bench what building Zelkon needs and the peers the benchmarks measure against:
#         OpenSceneGraph's tools (osgviewer, osgconv) and Blender
set -euo pipefail
set_name=${1:-test}
run_pkgs=(
  build-essential cmake pkg-config
  libopenscenegraph-dev
  # FLTK's CMake package checks that /usr/bin/fluid exists, and fluid is only a
  # recommendation of libfltk1.3-dev.
  libfltk1.3-dev fluid
  liblua5.2-dev
  libtbb-dev
  libjpeg-dev
)
test_pkgs=(
  ccache
  libgtest-dev
  xvfb xauth xdotool
  # A window manager, for the window tests that run with one as well as without.
  openbox
  imagemagick
  clang libclang-rt-14-dev
)
bench_pkgs=(
  openscenegraph
  blender
)
case "$set_name" in
  run) pkgs=("${run_pkgs[@]}") ;;
  bench) pkgs=("${run_pkgs[@]}" "${bench_pkgs[@]}") ;;
  test) pkgs=("${run_pkgs[@]}" "${test_pkgs[@]}") ;;
  *) echo "usage: $0 [run|test|bench]" >&2; exit 2 ;;
esac
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
