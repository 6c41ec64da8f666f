#!/usr/bin/env bash
# Builds the system and runs its main job: a session manager on a private
# folder, one session created through its control socket, and the test client
# typing into it. Run as root on Debian 12.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
cd "$racine"
bash scripts/installer.sh
cmake -S . -B build/prod -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF >/dev/null
cmake --build build/prod -j "$(nproc)"
./build/prod/session/quor-session-poc "$@" || true
