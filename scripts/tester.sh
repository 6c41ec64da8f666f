#!/usr/bin/env bash
# Builds and runs every test: once as a normal build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer. Run as root on Debian 12.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
cd "$racine"
bash scripts/installer.sh

# A second, unprivileged identity, so that refusing another user's peer is
# tested for real.
utilisateur=quortest
id -u "$utilisateur" >/dev/null 2>&1 || useradd --system --no-create-home --shell /bin/bash "$utilisateur"
export QV_UTILISATEUR_ESSAI="$utilisateur"

# The shells the tests start must not depend on this machine's dotfiles (a
# slow or locked ~/.bashrc would turn into timeouts): each run gets a home of
# its own.
maison=$(mktemp -d /tmp/quorvane-essais-XXXXXX)
chmod 0755 "$maison"
trap 'rm -rf "$maison"' EXIT
export HOME="$maison"

# The test command is CI's: a test that needs a missing tool or package
# fails instead of being skipped.
export CI=${CI:-true}

cpus=$(nproc)
etiquettes=${QV_ETIQUETTES:-}
exclure=${QV_EXCLURE:-}

construire_et_tester() {
  local dossier=$1; shift
  cmake -S . -B "$dossier" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dossier" -j "$cpus"
  # The test user must be able to reach the binaries it runs.
  chmod -R a+rX "$dossier"
  local args=(--test-dir "$dossier" --output-on-failure -j "$cpus" --timeout 300)
  [ -n "$etiquettes" ] && args+=(-L "$etiquettes")
  [ -n "$exclure" ] && args+=(-LE "$exclure")
  ctest "${args[@]}"
}

construire_et_tester build/essai
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  construire_et_tester build/asan -DQV_SANITIZE=ON -DQV_BENCH=OFF
echo "tous les tests sont passés"
