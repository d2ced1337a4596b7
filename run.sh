#!/usr/bin/env bash
# Builds the tool (installing what is missing) and starts it.
# Usage: ./run.sh [port] [speed] [CONNECT|CONNECT_NO_AT]
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
quva_install_packages
quva_configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUVA_TESTS=OFF -DQUVA_BENCH=OFF >/dev/null
cmake --build build --target quva
# Install the stock base command file, as an installer would; the tool only reads it.
data="${XDG_DATA_HOME:-$HOME/.local/share}/Kestrix/QUVA/DATA"
mkdir -p "$data/BACKUP"
[ -e "$data/ATCommands_Base.txt" ] || cp res/ATCommands_Base.txt "$data/ATCommands_Base.txt"
exec ./build/app/quva "$@"
