#!/usr/bin/env bash
# Sets up, builds and starts CadriLumen Editor. Arguments are passed to the program.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${CL_BUILD_DIR:-$top/build}
"$top/scripts/setup.sh"
cmake --build "$build" --target cadrilumen-editor
exec "$build/app/cadrilumen-editor" "$@"
