#!/usr/bin/env bash
# Sets up a Debian 12 machine for Nimbra, builds the program and its content, then
# plays the production or runs the tests.
#
#   ./build.sh play    install what is missing, build, and play the production
#   ./build.sh test    install what is missing, build, and run the tests
#   ./build.sh build   install what is missing and build only
#   ./build.sh fuzz [SECONDS]
#                      build the fuzz targets with clang (in FUZZ_DIR, default build-fuzz)
#                      and run each for SECONDS (default 60) from seeds of the built
#                      content; ends with status 1 on any finding
#
# Settings (environment): BUILD_DIR (default build), BUILD_TYPE (Release or Debug),
# SANITIZE=1 (address and undefined-behaviour sanitizers), JOBS (parallel jobs).
set -euo pipefail
cd "$(dirname "$0")"

mode=${1:-build}
BUILD_DIR=${BUILD_DIR:-build}
BUILD_TYPE=${BUILD_TYPE:-Release}
JOBS=${JOBS:-$(nproc)}

PACKAGES=(
  cmake g++ make pkg-config
  libsdl2-dev libx11-dev libxext-dev libmpg123-dev libmp3lame-dev libpng-dev libjpeg62-turbo-dev zlib1g-dev
  libegl-dev libgl-dev libgl1-mesa-dri libegl-mesa0 libglu1-mesa-dev
  libshaderc-dev glslang-dev spirv-cross libspirv-cross-c-shared-dev
  libfreetype-dev fonts-dejavu-core libtinyxml2-dev libassimp-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils xfonts-base ffmpeg imagemagick parallel
)

# The fuzz build's compiler and the fuzzer's runtime.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build() {
  local extra=()
  [ "${SANITIZE:-0}" = 1 ] && extra+=(-DNIMBRA_SANITIZE=ON)
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="$BUILD_TYPE" "${extra[@]}"
  cmake --build "$BUILD_DIR" -j "$JOBS"
}

case "$mode" in
  build)
    install_packages; build ;;
  play)
    install_packages; build
    if [ ! -x "$BUILD_DIR/src/app/nimbra" ]; then
      echo "The demo program was not built: see the build output above." >&2
      exit 1
    fi
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
      echo "No display to play on. Render a video instead:" >&2
      echo "  (cd $BUILD_DIR/run && ../src/app/nimbra-render -o nimbra.mp4)" >&2
      exit 1
    fi
    cd "$BUILD_DIR/run" && exec "../src/app/nimbra" ;;
  fuzz)
    seconds=${2:-60}
    install_packages "${FUZZ_PACKAGES[@]}"
    # Seeds come from the built content of the ordinary build.
    if [ ! -f "$BUILD_DIR/run/cache/curl.dat" ]; then
      cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="$BUILD_TYPE"
      cmake --build "$BUILD_DIR" -j "$JOBS" --target content
    fi
    FUZZ_DIR=${FUZZ_DIR:-build-fuzz}
    # Only the libraries the targets need are built: no tests, benchmarks or content.
    CC=clang CXX=clang++ cmake -S . -B "$FUZZ_DIR" -DCMAKE_BUILD_TYPE=Release -DNIMBRA_FUZZ=ON \
      -DNIMBRA_TESTS=OFF -DNIMBRA_BENCH=OFF
    cmake --build "$FUZZ_DIR" -j "$JOBS" --target fuzz
    exec fuzz/run.sh "$FUZZ_DIR" "$BUILD_DIR/run" "$seconds" ;;
  test)
    install_packages; build
    export MESA_SHADER_CACHE_DIR="$PWD/$BUILD_DIR/mesa-shader-cache"
    export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
    cd "$BUILD_DIR" && ctest --output-on-failure -j "$JOBS" --timeout 600 ;;
  *)
    echo "usage: $0 play|test|build|fuzz [SECONDS]" >&2; exit 2 ;;
esac
