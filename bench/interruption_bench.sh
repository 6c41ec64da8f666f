#!/bin/bash
# Ctrl+C during a flood, and a long output, where the user sees them (run by
# hand as root, never by the tests):
#   bench/interruption_bench.sh <test build folder> [reference build folder ...]
# In a tab split in two (Ctrl+Maj+D), the right panel runs a flood of `seq`
# for 5 s, then Ctrl+C is pressed: the figures are the time from the key
# event to the last change of the pixels of the terminal's middle half
# (before 5 s of stillness: a band over the top or bottom rows, such as the
# desktop's notice after a resynchronisation, is not the text scrolling),
# and to the shell's trap on the interrupt, with how many times the panel
# announced a resynchronisation meanwhile (output its stream dropped, never
# drawn). Then `seq 1 3000000` (21 MB):
# from Return to the final screen, and to the shell's end. Calm, then with 4
# busy loops beside the window. Windows, one after the other on one Xvfb
# display (1600 × 1000), each in the same run:
#   - the desktop window of each reference build given (a test build of
#     another commit, with quor-ui-poc and quor-session-poc);
#   - the desktop window of the test build;
#   - the administrator window of the test build.
# QV_BANC_REPETITIONS: how many Ctrl+C per window and load (default 5).
# The desktop windows run as QV_UTILISATEUR_ESSAI (quortest by default)
# against a manager of the bench's own; the administrator window as root in
# a mount and PID namespace of its own. Every figure is printed with its
# target and the load average. QV_BANC_GARDER=1 keeps the run's folder.
set -euo pipefail
construction=$(readlink -f "${1:?usage : $0 <dossier de construction d essai> [construction de référence ...]}")
shift
references=()
for c in "$@"; do references+=("$(readlink -f "$c")"); done
repetitions=${QV_BANC_REPETITIONS:-5}
[ "$(id -u)" = 0 ] || { echo "à lancer comme root (la fenêtre d'administration ne s'ouvre que pour root)" >&2; exit 2; }
ici=$(cd "$(dirname "$0")/.." && pwd)
outil=$construction/bench/ecran_touche
a_verifier=("$construction/programmes/quor-ui-poc" "$construction/programmes/quor-admin"
  "$construction/programmes/quor-session-poc" "$outil")
for c in "${references[@]}"; do a_verifier+=("$c/programmes/quor-ui-poc" "$c/programmes/quor-session-poc"); done
for f in "${a_verifier[@]}"; do
  [ -x "$f" ] || { echo "introuvable : $f (construire quor-ui-poc quor-admin quor-session-poc ecran_touche)" >&2; exit 2; }
done
utilisateur=${QV_UTILISATEUR_ESSAI:-quortest}

dossier=$(mktemp -d /tmp/qv-interruption-banc.XXXXXX)
chmod 755 "$dossier"
pids=()
occupes=()
fenetre_pids=()
# shellcheck source=bench/commun_fenetres.sh
. "$ici/bench/commun_fenetres.sh"
mkdir -p "$dossier/marques"
chmod 777 "$dossier/marques"
# The commands the bench types: the flood writes when its shell takes the
# interrupt, the long output when it ends (the seconds since the epoch).
cat >"$dossier/maison/.bashrc" <<EOF
PS1='invite\$ '
inonder() { sh -c 'trap "date +%s.%N > $dossier/marques/interruption; exit 130" INT; seq 1 2000000000'; }
defiler() { seq 1 3000000; date +%s.%N > $dossier/marques/fin; }
EOF
arreter_occupes() {
  for p in "${occupes[@]}"; do kill "$p" 2>/dev/null || true; done
  occupes=()
}
fermer_fenetre() { # the window of the phase, its manager and its hosts
  arreter_hotes
  for p in "${fenetre_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  # the administrator window's namespace goes with its first process
  for p in "${fenetre_pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  fenetre_pids=()
  rm -rf "$dossier/maison/.local" "$dossier/maison/.cache"
}
# The window of the phase too, when the run ends in the middle of one.
avant_fin() {
  arreter_occupes
  fermer_fenetre
}

demarrer_ecran 1600x1000
charge() { cut -d' ' -f1 /proc/loadavg; }
mediane() { sort -n | awk '{ v[NR] = $1 } END { if (NR) printf "%d", v[int((NR + 1) / 2)]; else printf "-" }'; }
etendue() { sort -n | awk '{ v[NR] = $1 } END { if (NR) printf "%d-%d", v[1], v[NR] }'; }

declare -A r
sortie_bureau=
# How many times the measured panel (the right one) showed the notice of a
# resynchronisation since line <from> of the window's output: output the
# page never drew, dropped by the view's stream when its page fell behind.
resynchronisations() {
  tail -n +"$(($1 + 1))" "$sortie_bureau" | grep -a 'SONDE etat' | sed 's/.*SONDE etat //' | python3 -c "import json, sys
n, avant = 0, ''
for l in sys.stdin:
    try:
        p = json.loads(l)['panneaux']
    except ValueError:
        continue
    if not p:
        continue
    b = max(p, key=lambda q: q['terminal'][0]).get('bandeau', '')
    if b.startswith('Affichage remis à jour') and not avant.startswith('Affichage remis à jour'):
        n += 1
    avant = b
print(n)"
}
# One load on the window shown: `repetitions` Ctrl+C after 5 s of flood in
# the terminal (x y w h of the window), then the long output once; each
# watched in the terminal's middle half.
mesurer() { # label window x y w h
  local n=$1 w=$2 x=$3 y=$(($4 + $6 / 4)) l=$5 h=$(($6 / 2)) i c ligne arret recu
  c=$(charge)
  local depart=0
  [ -n "$sortie_bureau" ] && depart=$(wc -l <"$sortie_bureau")
  : >"$dossier/arret-$n"
  : >"$dossier/signal-$n"
  for i in $(seq "$repetitions"); do
    rm -f "$dossier/marques/interruption"
    ligne=$("$outil" arret "$w" "$x" "$y" "$l" "$h" "inonder" 5)
    read -r _ arret _ cc <<<"$ligne"
    echo "$arret" >>"$dossier/arret-$n"
    for _ in $(seq 100); do [ -s "$dossier/marques/interruption" ] && break; sleep 0.1; done
    if [ -s "$dossier/marques/interruption" ]; then
      recu=$(cat "$dossier/marques/interruption")
      awk -v a="$recu" -v b="$cc" 'BEGIN { printf "%.0f\n", a * 1000 - b }' >>"$dossier/signal-$n"
    fi
    sleep 1
  done
  r[resync-$n]=-
  [ -n "$sortie_bureau" ] && r[resync-$n]=$(resynchronisations "$depart")
  r[arret-$n]="$(mediane <"$dossier/arret-$n") ms ($(etendue <"$dossier/arret-$n"))"
  r[signal-$n]="$(mediane <"$dossier/signal-$n") ms ($(etendue <"$dossier/signal-$n"))"
  rm -f "$dossier/marques/fin"
  local debut t
  debut=$(date +%s.%N)
  t=$("$outil" flot "$w" "$x" "$y" "$l" "$h" "defiler" | awk '{ print $2 }')
  local fin=0
  [ -s "$dossier/marques/fin" ] && fin=$(awk -v a="$(cat "$dossier/marques/fin")" -v b="$debut" 'BEGIN { printf "%.0f", (a - b) * 1000 }')
  r[defiler-$n]="écran $t ms, shell $fin ms"
  r[charge-$n]="$c → $(charge)"
  import -window root "${QV_CAPTURES:-$dossier}/interruption-banc-$n.png" 2>/dev/null || true
}
# Both loads on the window shown.
mesurer_charges() { # label window x y w h
  local n=$1
  shift
  mesurer "$n-calme" "$@"
  for _ in 1 2 3 4; do setsid sh -c 'while :; do :; done' & occupes+=($!); done
  sleep 5
  mesurer "$n-4-boucles" "$@"
  arreter_occupes
  sleep 5
}

# The desktop window of a build: one tab, split; the right panel measured.
bureau() { # label build folder
  local n=$1 programmes=$2/programmes
  demarrer_gestionnaire "$programmes" "$dossier/gestion-$n" "banc-$n" QV_MODELE=complet
  fenetre_pids+=("$gestionnaire_pid")
  "${comme[@]}" "${env_utilisateur[@]}" DISPLAY="$DISPLAY" NO_AT_BRIDGE=1 QV_ESSAI_SONDE="$ici/desktop/tests/sonde_page.js" \
    QV_CONTROLE_ESSAI="$instance" "$programmes/quor-ui-poc" >"$dossier/bureau-$n.txt" 2>&1 &
  fenetre_pids+=($!)
  sortie_bureau=$dossier/bureau-$n.txt
  local w
  w=$(fenetre --name '^Quorvane$')
  xdotool windowmove --sync "$w" 0 0 windowsize --sync "$w" 1600 960 windowactivate --sync "$w"
  attendre_panneaux 1
  xdotool key --clearmodifiers ctrl+shift+d
  attendre_panneaux 2
  sleep 2
  local ox oy x y l h
  read -r ox oy < <(xwininfo -id "$w" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print x, y }')
  read -r x y l h < <(etat | python3 -c "import json, sys
p = json.load(sys.stdin)['panneaux']
print(*max(p, key=lambda q: q['terminal'][0])['terminal'])")
  # the new panel, on the right, has the keyboard; a click keeps it there
  xdotool mousemove --sync $((ox + x + l / 2)) $((oy + y + h / 2)) click 1
  sleep 1
  mesurer_charges "$n" "$w" "$x" "$y" "$l" "$h"
  fermer_fenetre
}

# The commit a build was made from, to name it in the table.
commit() { git -C "$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$1/CMakeCache.txt")" rev-parse --short HEAD 2>/dev/null || echo "?"; }
noms=()
for i in "${!references[@]}"; do
  bureau "reference-$i" "${references[$i]}"
  noms+=("reference-$i")
done
bureau essai "$construction"
noms+=(essai admin)

# The administrator window of the test build.
sortie_bureau=
lancer_admin "$construction/programmes/quor-admin" "$dossier/admin.txt"
fenetre_pids+=("$admin_pid")
admin=$(fenetre --class QuorvaneAdministrateur)
xdotool windowmove --sync "$admin" 0 0 windowsize --sync "$admin" 1600 960 windowactivate --sync "$admin"
sleep 5
xdotool key --clearmodifiers ctrl+shift+d
sleep 5
# Two panes side by side: the new one, on the right, has the keyboard.
largeur=$(xwininfo -id "$admin" | awk '/Width:/ { print $2 }')
hauteur=$(xwininfo -id "$admin" | awk '/Height:/ { print $2 }')
mesurer_charges admin "$admin" $((largeur / 2 + 20)) 60 $((largeur / 2 - 40)) $((hauteur - 120))
fermer_fenetre

ligne() { printf '%-34s %-34s %-34s %s\n' "$@"; }
echo
for f in "${noms[@]}"; do
  case $f in
    reference-*) c=${references[${f#reference-}]}; echo "bureau, référence $(commit "$c") ($c)" ;;
    essai) echo "bureau, essai $(commit "$construction") ($construction)" ;;
    admin) echo "administrateur, essai $(commit "$construction")" ;;
  esac
  ligne "  mesure (médiane, étendue)" "calme (charge ${r[charge-$f-calme]})" "4 boucles (charge ${r[charge-$f-4-boucles]})" "cible (bureau)"
  ligne "  Ctrl+C → écran immobile" "${r[arret-$f-calme]}" "${r[arret-$f-4-boucles]}" "≤ 500 ms calme, ≤ 1500 ms 4 boucles"
  ligne "  Ctrl+C → shell interrompu" "${r[signal-$f-calme]}" "${r[signal-$f-4-boucles]}" "—"
  ligne "  remises à jour (sortie jetée)" "${r[resync-$f-calme]}" "${r[resync-$f-4-boucles]}" "—"
  ligne "  seq 1 3000000 : Entrée → …" "${r[defiler-$f-calme]}" "${r[defiler-$f-4-boucles]}" "—"
done
