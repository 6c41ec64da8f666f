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
uid=$(id -u "$utilisateur")
comme=(runuser -u "$utilisateur" --)

dossier=$(mktemp -d /tmp/qv-frappes-banc.XXXXXX)
chmod 755 "$dossier"
mkdir -p "$dossier/maison" "$dossier/run" "$dossier/gestion" "$dossier/marques"
chmod 700 "$dossier/run"
chmod 777 "$dossier/marques"
printf "PS1='invite\$ '\n" >"$dossier/maison/.bashrc"
chown -R "$utilisateur" "$dossier/maison" "$dossier/run" "$dossier/gestion"
instance=banc-$$
pids=()
occupes=()
controle() { # one JSON-RPC request on the manager's control socket, as the test user
  "${comme[@]}" perl -MSocket -MIO::Socket::UNIX -e \
    'my $s = IO::Socket::UNIX->new(Type => SOCK_STREAM(), Peer => $ARGV[0]) or exit 1; print $s "$ARGV[1]\n"; my $l = <$s>; print $l if defined $l;' \
    "/tmp/quorvane-$uid/ctl.$instance" "$1"
}
# The hosts outlive their manager by design: this run's, by the pids it lists.
arreter_hotes() {
  for p in $(controle '{"jsonrpc":"2.0","id":3,"method":"sessions.lister","params":{}}' 2>/dev/null |
    grep -o '"pid":[0-9]*' | cut -d: -f2); do kill "$p" 2>/dev/null || true; done
}
finir() {
  for p in "${occupes[@]}"; do kill "$p" 2>/dev/null || true; done
  arreter_hotes
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rmdir /tmp/quorvane-0 /run/quorvane-0 2>/dev/null || true
  if [ "${QV_BANC_GARDER:-}" = 1 ]; then echo "dossier gardé : $dossier"; else rm -rf "$dossier"; fi
}
trap finir EXIT
trap 'exit 1' INT TERM

/usr/bin/Xvfb -displayfd 3 -nolisten tcp -screen 0 1600x1000x24 3>"$dossier/ecran" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$dossier/ecran" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$dossier/ecran")"
env DISPLAY="$DISPLAY" HOME="$dossier/maison" /usr/bin/openbox --config-file "$ici/desktop/webvue/tests/rc.xml" \
  </dev/null >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_WORKAREA 2>/dev/null | grep -q 40 && break; sleep 0.05; done

env_utilisateur=(env HOME="$dossier/maison" XDG_RUNTIME_DIR="$dossier/run" PATH=/usr/bin:/bin LANG=C.UTF-8 SHELL=/bin/bash)
"${comme[@]}" "${env_utilisateur[@]}" QV_MODELE=complet "$programmes/quor-session-poc" gestionnaire \
  --dossier "$dossier/gestion" --test-controle "$instance" >"$dossier/gestionnaire.txt" 2>&1 &
pids+=($!)
for _ in $(seq 100); do controle '{"jsonrpc":"2.0","id":1,"method":"sessions.lister","params":{}}' 2>/dev/null | grep -q result && break; sleep 0.1; done
controle "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"session.creer\",\"params\":{\"profil\":\"powershell\",\"session\":\"banc-$$\"}}" | grep -q result

# The window tests' probe reports what the page shows, the panels' places
# among it.
"${comme[@]}" "${env_utilisateur[@]}" DISPLAY="$DISPLAY" NO_AT_BRIDGE=1 QV_ESSAI_SONDE="$ici/desktop/tests/sonde_page.js" \
  QV_CONTROLE_ESSAI="$instance" "$programmes/quor-ui-poc" >"$dossier/bureau.txt" 2>&1 &
bureau_pid=$!
pids+=($bureau_pid)

fenetre() { # window id by xdotool search arguments
  for _ in $(seq 300); do
    local w
    w=$(xdotool search --onlyvisible "$@" 2>/dev/null | head -n1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  echo "fenêtre introuvable : $*" >&2
  return 1
}
etat() { grep -a 'SONDE etat' "$dossier/bureau.txt" | tail -n1 | sed 's/.*SONDE etat //'; }
# "<x> <y>" of the middle of the terminal of the panel chosen by a Python
# expression over `p` (the probe's panels), e.g. min(p, key=lambda q: q["terminal"][0]).
milieu() {
  etat | python3 -c "import json, sys
p = json.load(sys.stdin)['panneaux']
r = ($1)['terminal']
print(r[0] + r[2] // 2, r[1] + r[3] // 2)"
}
attendre_panneaux() { # count: until the page shows that many panels, each at a prompt
  for _ in $(seq 600); do
    etat | python3 -c "import json, sys
p = json.load(sys.stdin)['panneaux']
sys.exit(0 if len(p) == $1 and all(any(l.startswith('invite\$') for l in q['lignes']) for q in p) else 1)" 2>/dev/null && return 0
    sleep 0.2
  done
  echo "la page ne montre pas $1 panneaux à l'invite" >&2
  return 1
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

# The administrator window in namespaces of its own: its manager and copy
# never meet the machine's.
unshare --mount --pid --fork --kill-child --propagation private sh -c '
  mount -t proc proc /proc && mkdir -p /tmp/quorvane-0 /run/quorvane-0 &&
  mount -t tmpfs -o mode=0700 tmpfs /tmp/quorvane-0 && mount -t tmpfs -o mode=0700 tmpfs /run/quorvane-0 &&
  mount -t tmpfs -o mode=0755 tmpfs /var/lib && exec "$@"' sh \
  env DISPLAY="$DISPLAY" NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory "$programmes/quor-admin" --profil powershell \
  >"$dossier/admin.txt" 2>&1 &
pids+=($!)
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
