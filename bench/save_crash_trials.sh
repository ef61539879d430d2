#!/usr/bin/env bash
# Kills a project save at random moments and checks what each kill left:
# the project must open as its old state or its new one, never a mix.
# Usage: bench/save_crash_trials.sh [TRIALS] [MEGABYTES]   (defaults: 30 and 300)
# Builds test_project_assets if needed; prints the trials' figures.
set -euo pipefail
cd "$(dirname "$0")/.."
trials="${1:-30}"
megabytes="${2:-300}"
cmake --build build --target test_project_assets >/dev/null
QT_QPA_PLATFORM=offscreen QUILTWICK_SAVE_TRIALS="$trials" QUILTWICK_SAVE_TRIAL_MB="$megabytes" \
  build/tests/project/test_project_assets killed_saves_leave_the_old_or_the_new_project 2>&1 |
  grep -E "save crash trials|FAIL|PASS.*killed|Totals"
