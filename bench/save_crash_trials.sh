#!/usr/bin/env bash
# Kills a project save at random moments and checks what each kill left:
# the project must open as its old state or its new one, never a mix.
# Usage: bench/save_crash_trials.sh [TRIALS] [MEGABYTES]   (defaults: 30 and 300)
# Builds test_project_assets if needed; prints the trials' whole output, then
# their figures again, and exits non-zero when a trial fails.
# QtTest stops a test function after 5 minutes; the trials take longer on a
# loaded machine, so they get a limit of their own (SAVE_TRIALS_TIMEOUT_MS,
# default one minute per trial and never under 10 minutes).
set -euo pipefail
cd "$(dirname "$0")/.."
trials="${1:-30}"
megabytes="${2:-300}"
limit_ms="${SAVE_TRIALS_TIMEOUT_MS:-$(( trials * 60000 > 600000 ? trials * 60000 : 600000 ))}"
cmake --build build --target test_project_assets >/dev/null
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
status=0
QT_QPA_PLATFORM=offscreen QTEST_FUNCTION_TIMEOUT="$limit_ms" \
  QUILTWICK_SAVE_TRIALS="$trials" QUILTWICK_SAVE_TRIAL_MB="$megabytes" \
  build/tests/project/test_project_assets killed_saves_leave_the_old_or_the_new_project 2>&1 | tee "$log" ||
  status=$?
echo "---- figures (time limit ${limit_ms} ms per test function)"
grep -E "save crash trials|Totals" "$log" || true
if [ "$status" -ne 0 ]; then
  echo "save crash trials FAILED (exit status $status); the output above says which trial and why" >&2
fi
exit "$status"
