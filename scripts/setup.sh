#!/usr/bin/env bash
# Installs the Debian packages the build needs (when missing), then configures
# and builds into the given build folder.
#   scripts/setup.sh BUILD_DIR [extra cmake args...]
# With -DVELL_BUILD_FUZZ=ON it also installs clang with its libFuzzer and
# sanitizer runtimes and the symbolizer, and configures the folder with clang
# (unless the arguments name a compiler); see fuzz/README.md.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:?build folder}"
shift

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgtest-dev libgmock-dev libbenchmark-dev
          libfluidsynth-dev timgm6mb-soundfont libsndfile1-dev qt6-multimedia-dev fonts-dejavu-core)
fuzz=0
compiler_given=0
for a in "$@"; do
  case "$a" in
    -DVELL_BUILD_FUZZ=ON|-DVELL_BUILD_FUZZ:BOOL=ON) fuzz=1 ;;
    -DCMAKE_CXX_COMPILER=*|-DCMAKE_CXX_COMPILER:*) compiler_given=1 ;;
  esac
done
if ((fuzz)); then
  packages+=(clang libclang-rt-14-dev llvm-14)
  ((compiler_given)) || set -- "$@" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S "$here" -B "$build" -G Ninja "$@"
cmake --build "$build" -j "$(nproc)"
