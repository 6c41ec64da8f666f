#!/usr/bin/env bash
# Builds the system and runs its main job: a session manager on a temporary
# folder, one session created through its control socket, and the test client
# typing "echo bonjour" into it. Run as root on Debian 12.
#
#   bash scripts/lancer.sh                  the whole example
#   bash scripts/lancer.sh <arguments>      quor-session-poc with these arguments
#   bash scripts/lancer.sh ui               the desktop window, as $QV_UTILISATEUR
#                                           (default quortest), on $DISPLAY or on
#                                           its own Xvfb with openbox
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
cd "$racine"
bash scripts/installer.sh
cmake -S . -B build/prod -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF >/dev/null
cmake --build build/prod -j "$(nproc)"
if [ "${1:-}" = ui ]; then
  utilisateur=${QV_UTILISATEUR:-quortest}
  id -u "$utilisateur" >/dev/null 2>&1 || useradd --system --create-home --shell /bin/bash "$utilisateur"
  chmod -R a+rX build/prod
  maison=$(getent passwd "$utilisateur" | cut -d: -f6)
  [ -d "$maison" ] || { maison=$(mktemp -d /tmp/quorvane-ui-XXXXXX); chown "$utilisateur" "$maison"; }
  run=$(mktemp -d /tmp/quorvane-run-XXXXXX)
  chown "$utilisateur" "$run"
  chmod 0700 "$run"
  if [ -z "${DISPLAY:-}" ]; then
    # A display of its own: Xvfb and openbox as that user, ended with this script.
    n=90
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    export DISPLAY=:$n
    runuser -u "$utilisateur" -- Xvfb "$DISPLAY" -nolisten tcp -screen 0 1920x1080x24 >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill "$xvfb" ${openbox:-} 2>/dev/null || true' EXIT
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    runuser -u "$utilisateur" -- env HOME="$maison" DISPLAY="$DISPLAY" openbox \
      --config-file desktop/webvue/tests/rc.xml >/dev/null 2>&1 &
    openbox=$!
    echo "quor-ui-poc sur l'affichage $DISPLAY (Xvfb) ; capture : DISPLAY=$DISPLAY import -window root capture.png"
  fi
  runuser -u "$utilisateur" -- env HOME="$maison" XDG_RUNTIME_DIR="$run" DISPLAY="$DISPLAY" \
    ${XAUTHORITY:+XAUTHORITY="$XAUTHORITY"} LANG=C.UTF-8 ./build/prod/programmes/quor-ui-poc
  exit $?
fi
if [ "$#" -gt 0 ]; then
  exec ./build/prod/programmes/quor-session-poc "$@"
fi
exec bash session/client/exemple.sh
