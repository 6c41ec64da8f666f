#!/bin/bash
# Typing beside a flood, where the user feels it (run by hand as root, never
# by the tests):
#   bench/frappes_inondation.sh <test build folder> [lines per phase]
# A line of 40 characters typed at 25 keys a second with xdotool, then
# Enter; the figure is the time from the Enter's key event to the shell
# running the line (the line writes bash's $EPOCHREALTIME into a file).
# Desktop window (quor-ui-poc of a test build as the test user
# QV_UTILISATEUR_ESSAI, quortest by default, against a manager of the
# bench's own), 1600 × 1000 screen, one tab A | B over C, typed in A:
#   - calm: nothing else runs;
#   - flood: `yes` runs in B, shown;
#   - flood and 4 busy loops beside the window.
# Then the administrator window (quor-admin as root in a mount and PID
# namespace of its own), two panes, `yes` in one, typed in the other, calm.
# Every figure is printed beside its target, with the load average.
# QV_BANC_GARDER=1 keeps the run's folder.
set -euo pipefail
construction=$(readlink -f "${1:?usage : $0 <dossier de construction d essai> [lignes par phase]}")
lignes=${2:-10}
[ "$(id -u)" = 0 ] || { echo "à lancer comme root (la fenêtre d'administration ne s'ouvre que pour root)" >&2; exit 2; }
ici=$(cd "$(dirname "$0")/.." && pwd)
programmes=$construction/programmes
for f in "$programmes/quor-ui-poc" "$programmes/quor-admin" "$programmes/quor-session-poc"; do
  [ -x "$f" ] || { echo "introuvable : $f (construire quor-ui-poc quor-admin quor-session-poc)" >&2; exit 2; }
done
utilisateur=${QV_UTILISATEUR_ESSAI:-quortest}

dossier=$(mktemp -d /tmp/qv-frappes-banc.XXXXXX)
chmod 755 "$dossier"
pids=()
occupes=()
# shellcheck source=bench/commun_fenetres.sh
. "$ici/bench/commun_fenetres.sh"
mkdir -p "$dossier/marques"
chmod 777 "$dossier/marques"
printf "PS1='invite\$ '\n" >"$dossier/maison/.bashrc"
demarrer_ecran 1600x1000
demarrer_gestionnaire "$programmes" "$dossier/gestion" "banc-$$" QV_MODELE=complet
pids+=("$gestionnaire_pid")

# The window tests' probe reports what the page shows, the panels' places
# among it.
"${comme[@]}" "${env_utilisateur[@]}" DISPLAY="$DISPLAY" NO_AT_BRIDGE=1 QV_ESSAI_SONDE="$ici/desktop/tests/sonde_page.js" \
  QV_CONTROLE_ESSAI="$instance" "$programmes/quor-ui-poc" >"$dossier/bureau.txt" 2>&1 &
sortie_bureau=$dossier/bureau.txt
bureau_pid=$!
pids+=($bureau_pid)

# "<x> <y>" of the middle of the terminal of the panel chosen by a Python
# expression over `p` (the probe's panels), e.g. min(p, key=lambda q: q["terminal"][0]).
milieu() {
  etat | python3 -c "import json, sys
p = json.load(sys.stdin)['panneaux']
r = ($1)['terminal']
print(r[0] + r[2] // 2, r[1] + r[3] // 2)"
}
bureau=$(fenetre --name '^Quorvane$')
xdotool windowmove --sync "$bureau" 0 0 windowsize --sync "$bureau" 1600 960 windowactivate --sync "$bureau"
attendre_panneaux 1
sleep 2
read -r ox oy < <(xwininfo -id "$bureau" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print x, y }')
cliquer() { xdotool mousemove --sync $((ox + $1)) $((oy + $2)) click 1; }

A='min(p, key=lambda q: q["terminal"][0])'
B='sorted([q for q in p if q["terminal"][0] > 100], key=lambda q: q["terminal"][1])[0]'
read -r ax ay < <(milieu "$A")
cliquer "$ax" "$ay"
sleep 0.5
xdotool key --clearmodifiers ctrl+shift+d
attendre_panneaux 2
xdotool key --clearmodifiers ctrl+shift+e
attendre_panneaux 3
read -r ax ay < <(milieu "$A")
read -r bx by < <(milieu "$B")

charge() { cut -d' ' -f1 /proc/loadavg; }
declare -A r
# One phase: `lignes` lines typed after a click at (x, y); the figures of
# the time from each Enter to its shell.
taper_lignes() { # label x y
  local n=$1 x=$2 y=$3 i debut
  local c
  c=$(charge)
  for i in $(seq "$lignes"); do
    cliquer "$x" "$y"
    sleep 0.3
    xdotool type --delay 40 ": abcdefghijklmnopqrstuvwxyz; echo \$EPOCHREALTIME > $dossier/marques/$n-$i"
    debut=$(date +%s.%N)
    xdotool key Return
    echo "$debut" >"$dossier/marques/$n-$i.debut"
    for _ in $(seq 600); do [ -s "$dossier/marques/$n-$i" ] && break; sleep 0.05; done
    sleep 0.5
  done
  r[$n]=$(for i in $(seq "$lignes"); do
    if [ -s "$dossier/marques/$n-$i" ]; then
      echo "$(cat "$dossier/marques/$n-$i") $(cat "$dossier/marques/$n-$i.debut")" | awk '{ printf "%.0f\n", ($1 - $2) * 1000 }'
    else
      echo 30000
    fi
  done | sort -n | awk '{ v[NR] = $1 } END { printf "médiane %d ms, p90 %d ms, max %d ms (%d lignes)", v[int((NR + 1) / 2)], v[int(NR * 0.9 + 0.5)], v[NR], NR }')
  r[$n]="${r[$n]}, charge $c → $(charge)"
}

taper_lignes bureau-calme "$ax" "$ay"
cliquer "$bx" "$by"
sleep 0.3
xdotool type --delay 40 "yes inondation"
xdotool key Return
sleep 3
taper_lignes bureau-inondation "$ax" "$ay"
for _ in 1 2 3 4; do setsid sh -c 'while :; do :; done' & occupes+=($!); done
sleep 5
taper_lignes bureau-inondation-4-boucles "$ax" "$ay"
for p in "${occupes[@]}"; do kill "$p" 2>/dev/null || true; done
occupes=()
import -window root "${QV_CAPTURES:-$dossier}/frappes-banc-bureau.png" 2>/dev/null || true
cliquer "$bx" "$by"
xdotool key ctrl+c
sleep 1
kill "$bureau_pid" 2>/dev/null || true
# `yes` must not go on beside the administrator window, whether or not the
# Ctrl+C above reached it.
arreter_hotes

lancer_admin "$programmes/quor-admin" "$dossier/admin.txt"
pids+=("$admin_pid")
admin=$(fenetre --class QuorvaneAdministrateur)
xdotool windowmove --sync "$admin" 0 0 windowsize --sync "$admin" 1600 960 windowactivate --sync "$admin"
sleep 5
read -r ox oy < <(xwininfo -id "$admin" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print x, y }')
xdotool key --clearmodifiers ctrl+shift+d
sleep 5
# Two panes side by side: the new one, on the right, has the keyboard.
xdotool type --delay 40 "yes inondation"
xdotool key Return
sleep 3
taper_lignes admin-inondation 400 480
import -window root "${QV_CAPTURES:-$dossier}/frappes-banc-admin.png" 2>/dev/null || true
xdotool mousemove --sync $((ox + 1200)) $((oy + 480)) click 1 key ctrl+c

echo "Entrée à l'exécution par le shell, ligne tapée à 25 touches par seconde :"
echo "  bureau, calme :                       ${r[bureau-calme]}"
echo "  bureau, yes dans un panneau visible : ${r[bureau-inondation]}   (cible : médiane ≤ 200 ms)"
echo "  bureau, yes et 4 boucles :            ${r[bureau-inondation-4-boucles]}   (cible : médiane ≤ 500 ms)"
echo "  administrateur, yes dans l'autre volet : ${r[admin-inondation]}"
