#!/usr/bin/env bash
# Shared set-up for run.sh, test.sh and bench.sh: installs the Debian packages
# the build needs (only those missing) and configures a build folder.
set -euo pipefail

QUVA_PACKAGES=(
  g++ cmake ninja-build pkg-config
  # The linker of the builds (CMakeLists.txt), much faster than ld.bfd.
  lld
  qt6-base-dev libgl1-mesa-dev
  libftdi1-dev libsodium-dev libudev-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  # The window tests under a real window manager (tests/wm).
  openbox x11-utils
)
# The fuzz targets of the tests need clang and its libFuzzer runtime.
QUVA_FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# quva_install_packages [extra packages...]: the build's packages and the
# ones named.
quva_install_packages() {
  local missing=()
  for p in "${QUVA_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# quva_configure BUILD_DIR [cmake args...]
quva_configure() {
  local dir="$1"; shift
  cmake -S "$(dirname "${BASH_SOURCE[0]}")/.." -B "$dir" -G Ninja "$@"
}

# True when clang can build and link a libFuzzer target with the sanitizers.
quva_have_libfuzzer() {
  command -v clang++ >/dev/null 2>&1 || return 1
  local tmp ok=1
  tmp=$(mktemp -d)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$tmp/f.cpp"
  if clang++ -fsanitize=fuzzer,address,undefined "$tmp/f.cpp" -o "$tmp/f" >/dev/null 2>&1; then ok=0; fi
  rm -rf "$tmp"
  return $ok
}
