#!/usr/bin/env bash
# Builds the system and runs its main job: a session manager on a temporary
# folder, one session created through its control socket, and the test client
# typing "echo bonjour" into it. Run as root on Debian 12.
#
#   bash scripts/lancer.sh                  the whole example
#   bash scripts/lancer.sh <arguments>      quor-session-poc with these arguments
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
cd "$racine"
bash scripts/installer.sh
cmake -S . -B build/prod -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF >/dev/null
cmake --build build/prod -j "$(nproc)"
if [ "$#" -gt 0 ]; then
  exec ./build/prod/programmes/quor-session-poc "$@"
fi
exec bash session/client/exemple.sh
