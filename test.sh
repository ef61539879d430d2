#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors (without the
# benchmarks), starts a private sound server for the tests, and runs the whole
# suite on every core. Extra arguments go to ctest (for example:
# ./test.sh -R test_media).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh --tests
scripts/build.sh -DQUILTWICK_WERROR=ON -DQUILTWICK_BENCH=OFF
source scripts/test-env.sh
cd build
ctest --output-on-failure --timeout 600 -j"$(nproc)" "$@"
