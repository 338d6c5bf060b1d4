#!/usr/bin/env bash
# Sets up, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and
# runs the whole test suite; then builds the Release configuration that users
# run (no sanitizers, so the shared heap's allocator binding is in force; a
# build folder of its own) and runs the whole suite there too; then builds
# the fuzz targets with clang (a build folder of their own), replays every
# target's corpus and regression inputs and fuzzes each briefly
# (VELL_FUZZ_SECONDS, default 20; 0 only replays). A failing replay fails the
# suite; a new finding of the brief fuzzing is printed with its input, for the
# next change to mend.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/scripts/setup.sh" "$here/build/test" -DCMAKE_BUILD_TYPE=Debug -DVELL_SANITIZE=ON
(cd "$here/build/test" && ctest --output-on-failure -j "$(nproc)" --timeout 600)

"$here/scripts/setup.sh" "$here/build/test-release" -DCMAKE_BUILD_TYPE=Release -DVELL_SANITIZE=OFF -DVELL_BUILD_TESTS=ON
(cd "$here/build/test-release" && ctest --output-on-failure -j "$(nproc)" --timeout 600)

"$here/scripts/setup.sh" "$here/build/fuzz" -DVELL_BUILD_FUZZ=ON -DVELL_BUILD_TESTS=OFF
"$here/fuzz/run.sh" --build "$here/build/fuzz" --report-new "${VELL_FUZZ_SECONDS:-20}"
