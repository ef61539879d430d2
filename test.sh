#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, starts a private
# sound server for the tests, and runs the whole suite. Extra arguments go to
# ctest (for example: ./test.sh -R test_media).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh --tests
scripts/build.sh -DQUILTWICK_WERROR=ON
source scripts/test-env.sh
cd build
ctest --output-on-failure --timeout 600 "$@"
