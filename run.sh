#!/usr/bin/env bash
# Sets up, builds and starts the editor. Arguments go to the editor.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/scripts/setup.sh" "$here/build/release" -DCMAKE_BUILD_TYPE=Release -DVELL_BUILD_TESTS=OFF >&2
exec "$here/build/release/bin/zarni" "$@"
