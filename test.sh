#!/usr/bin/env bash
# Sets up, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and
# runs the whole test suite.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/scripts/setup.sh" "$here/build/test" -DCMAKE_BUILD_TYPE=Debug -DVELL_SANITIZE=ON
cd "$here/build/test"
ctest --output-on-failure -j "$(nproc)" --timeout 600
