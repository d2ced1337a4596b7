#!/usr/bin/env bash
# Shared set-up for run.sh, test.sh and bench.sh: installs the Debian packages
# the build needs (only those missing) and configures a build folder.
set -euo pipefail

QUVA_PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libgl1-mesa-dev
  libftdi1-dev libsodium-dev libudev-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
)

quva_install_packages() {
  local missing=()
  for p in "${QUVA_PACKAGES[@]}"; do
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
