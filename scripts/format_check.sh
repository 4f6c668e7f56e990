#!/usr/bin/env bash
# Fails, naming file and line, where the product's sources differ from .clang-format.
#   scripts/format_check.sh [files...]     the named files, or every source of the product folders
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "format check: clang-format missing" >&2; exit 1; }
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files 'common/*.cpp' 'common/*.h' 'host/*.cpp' 'host/*.h' 'dsp/*.cpp' 'dsp/*.h' \
    'plugin/*.cpp' 'plugin/*.h' 'ui/*.cpp' 'ui/*.h')
fi
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "format check: run clang-format -i on the files above" >&2
  exit 1
fi
echo "format check: ${#files[@]} files as .clang-format says"
