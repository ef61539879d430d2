#!/usr/bin/env bash
# Configures and builds Quiltwick into build/ (or $QUILTWICK_BUILD_DIR).
# Extra arguments go to CMake (for example -DQUILTWICK_BENCH=OFF).
# Compiles through ccache when it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${QUILTWICK_BUILD_DIR:-build}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # The tests' precompiled headers can be cached too.
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"
