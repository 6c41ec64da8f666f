#!/usr/bin/env bash
# Fails when a C++ file of the tree does not follow .clang-format; prints
# what clang-format would change.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
cd "$racine"
command -v clang-format >/dev/null || { echo "clang-format introuvable (paquet clang-format)" >&2; exit 1; }
find plateforme conpty emulateur session desktop admin bench essais \
     \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 clang-format --dry-run -Werror
