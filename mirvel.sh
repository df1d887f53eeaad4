#!/usr/bin/env bash
# Installs what is missing, builds Mirvel and its hook helper (Release, in build/), and starts it with the
# arguments and environment given here, e.g. `TQ_DATA_DIR=/tmp/try ./mirvel.sh`.
set -euo pipefail
cd "$(dirname "$0")"
source ./scripts/setup.sh
mirvel_install_packages

# Optimised without debug information, as ./test.sh builds it.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" >/dev/null
cmake --build build -j "$(nproc)" --target mirvel tq-hook
exec build/bin/mirvel "$@"
