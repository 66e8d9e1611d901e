#!/usr/bin/env bash
# Runs every test: installs what is missing, then each workflow preset
# (configure, build, ctest): the native library, the same under the
# sanitizers, both Windows DLLs under Wine; then the native tests labelled
# "memcheck" under valgrind through ctest, the fuzzers for a bounded time,
# and two release builds of the commit in two folders, which must give the
# same archives (scripts/check-reproducible.sh). Exits non-zero when any of
# them fails; the last line sums up what ctest itself recorded.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

presets=(native native-asan mingw-i686 mingw-x86_64)
failed_steps=()
results=()

# Each test preset writes its results to test-results.xml in its build
# folder; an old one must not stand in for a run that never got there.
for preset in "${presets[@]}"; do
  rm -f "build/$preset/test-results.xml"
done

for preset in "${presets[@]}"; do
  echo "=== $preset"
  cmake --workflow --preset "$preset" || failed_steps+=("$preset")
  results+=("build/$preset/test-results.xml")
done

echo "=== valgrind memcheck (native, ctest -T memcheck)"
# ctest -T writes its results (not JUnit) under Testing/, in the folder
# that Testing/TAG names.
rm -rf build/native/Testing
ctest --test-dir build/native -T memcheck -L memcheck -j 6 --output-on-failure ||
  failed_steps+=(memcheck)
memcheck_tag=$(head -n 1 build/native/Testing/TAG 2>/dev/null || echo none)
results+=("build/native/Testing/$memcheck_tag/DynamicAnalysis-Test.xml")

echo "=== fuzzers"
bash scripts/run-fuzzers.sh "${TAVRELO_FUZZ_SECONDS:-30}" || failed_steps+=(fuzzers)

echo "=== reproducible release (two builds of this commit in two folders)"
reproducible_start=$SECONDS
bash scripts/check-reproducible.sh || failed_steps+=(reproducible)
echo "reproducible release: $((SECONDS - reproducible_start)) s"

# The totals of the result files ctest wrote, skipped tests included: JUnit
# from the test presets, CTest's own XML from the memcheck run.
python3 - "${results[@]}" <<'PYTHON'
import sys
import xml.etree.ElementTree as ElementTree

passed = failed = skipped = 0
missing = []
for path in sys.argv[1:]:
    try:
        root = ElementTree.parse(path).getroot()
    except (OSError, ElementTree.ParseError):
        missing.append(path)
        continue
    for case in root.iter("testcase"):
        if case.find("failure") is not None:
            failed += 1
        elif case.find("skipped") is not None:
            skipped += 1
        else:
            passed += 1
    for test in root.iter("Test"):
        status = test.get("Status")
        if status == "passed":
            passed += 1
        elif status == "notrun":
            skipped += 1
        elif status is not None:
            failed += 1
line = f"all suites: {passed} passed, {failed} failed, {skipped} skipped"
if missing:
    line += f"; no results from {', '.join(missing)}"
print(line)
PYTHON

if ((${#failed_steps[@]})); then
  echo "failed: ${failed_steps[*]}" >&2
  exit 1
fi
