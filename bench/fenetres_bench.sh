#!/bin/bash
# Both windows side by side on one Xvfb display, measured where the user sees
# them, calm and then with 4 busy loops beside them (run by hand as root,
# never by the tests):
#   bench/fenetres_bench.sh <test build folder> [keys per window]
# The desktop window (quor-ui-poc of a test build, as the test user
# QV_UTILISATEUR_ESSAI, quortest by default, against a manager of the
# bench's own) and the administrator window (quor-admin, as root in a mount
# and PID namespace whose socket folder and /var/lib are empty tmpfs), each
# on a bash session, 940 × 700, not overlapping. At each load, back to back:
#   - key to echo: XTEST key event to the first changed pixel of the
#     cursor's row (bench/ecran_touche.cpp), median / p90 / max;
#   - `clear; seq 1 200000`: Return to the last change of the terminal's
#     pixels before 3 s of stillness;
#   - a flooded panel against the bare widget in headless Chromium, WebGL
#     off as in the real window (bench/page_bench.js --debit-seul);
#   - the side list's character: the real window's web process
#     (bench/fenetre_mascotte_cpu.sh, its animated phase).
# Every figure is printed beside its target; the load average beside each.
# QV_BANC_ECHO_SEUL=1: key to echo only; QV_BANC_DETAIL=1: where the desktop
# window's keys spend their time, from a trace of the page; QV_BANC_GARDER=1
# keeps the run's folder (the windows' output, that trace).
set -euo pipefail
construction=$(readlink -f "${1:?usage : $0 <dossier de construction d essai> [touches]}")
touches=${2:-150}
[ "$(id -u)" = 0 ] || { echo "à lancer comme root (la fenêtre d'administration ne s'ouvre que pour root)" >&2; exit 2; }
ici=$(cd "$(dirname "$0")/.." && pwd)
programmes=$construction/programmes
outil=$construction/bench/ecran_touche
for f in "$programmes/quor-ui-poc" "$programmes/quor-admin" "$programmes/quor-session-poc" "$outil"; do
  [ -x "$f" ] || { echo "introuvable : $f (construire quor-ui-poc quor-admin quor-session-poc ecran_touche)" >&2; exit 2; }
done
utilisateur=${QV_UTILISATEUR_ESSAI:-quortest}

dossier=$(mktemp -d /tmp/qv-fenetres-banc.XXXXXX)
chmod 755 "$dossier"
pids=()
occupes=()
# shellcheck source=bench/commun_fenetres.sh
. "$ici/bench/commun_fenetres.sh"
printf "PS1='\$ '\n" >"$dossier/maison/.bashrc"
demarrer_ecran 1920x1080
demarrer_gestionnaire "$programmes" "$dossier/gestion" "banc-$$"
pids+=("$gestionnaire_pid")

# The page reports where its one panel's terminal is, until it stays put.
# With QV_BANC_DETAIL=1 it also traces each key's way through the page
# (wall clock, ms): the key event, each write's arrival and parse, each render.
cat >"$dossier/sonde.js" <<EOF
(() => {
  "use strict";
  if ("${QV_BANC_DETAIL:-}" === "1") {
    const ep = () => performance.timeOrigin + performance.now();
    document.addEventListener("keydown", (e) => console.log("BANC k " + ep().toFixed(1)), true);
    const poser = setInterval(() => {
      if (typeof Terminal === "undefined") return;
      clearInterval(poser);
      const ecrire = Terminal.prototype.write;
      Terminal.prototype.write = function (d, f) {
        const t = ep();
        return ecrire.call(this, d, () => {
          console.log("BANC w " + t.toFixed(1) + " " + ep().toFixed(1) + " " + d.length);
          if (f) f();
        });
      };
      const ouvrir = Terminal.prototype.open;
      Terminal.prototype.open = function (...a) {
        const r = ouvrir.apply(this, a);
        this.onRender(() => console.log("BANC r " + ep().toFixed(1)));
        return r;
      };
    }, 1);
  }
  let dernier = "";
  let stable = 0;
  const t = setInterval(() => {
    if (!(window.quor && window.quor.pret)) return;
    const p = document.querySelector("#espace .panneau");
    if (!p || !(p.querySelector(".role") || {}).textContent) return;
    const r = p.querySelector(".terminal").getBoundingClientRect();
    const l = [r.left, r.top, r.width, r.height].map(Math.round).join(" ");
    if (l !== dernier) {
      console.log("BANC terminal " + l);
      dernier = l;
      stable = 0;
    } else if (++stable > 20) {
      clearInterval(t);
    }
  }, 250);
})();
EOF
chmod 644 "$dossier/sonde.js"
"${comme[@]}" "${env_utilisateur[@]}" DISPLAY="$DISPLAY" NO_AT_BRIDGE=1 QV_ESSAI_SONDE="$dossier/sonde.js" \
  QV_CONTROLE_ESSAI="$instance" "$programmes/quor-ui-poc" >"$dossier/bureau.txt" 2>&1 &
pids+=($!)

lancer_admin "$programmes/quor-admin" "$dossier/admin.txt"
pids+=("$admin_pid")

bureau=$(fenetre --name '^Quorvane$')
admin=$(fenetre --class QuorvaneAdministrateur)
xdotool windowsize --sync "$bureau" 940 700 windowmove --sync "$bureau" 0 60
xdotool windowsize --sync "$admin" 940 700 windowmove --sync "$admin" 975 60

# The terminal's rectangle once the page has settled at its size.
for _ in $(seq 300); do
  l=$(grep '^BANC terminal\|CONSOLE.*BANC terminal' "$dossier/bureau.txt" | tail -n1 | sed 's/.*BANC terminal //' || true)
  [ -n "$l" ] && [ "$(echo "$l" | cut -d' ' -f3)" -gt 600 ] 2>/dev/null && break
  sleep 0.1
done
sleep 6
terminal=$(grep 'BANC terminal' "$dossier/bureau.txt" | tail -n1 | sed 's/.*BANC terminal //')
[ -n "$terminal" ] || { echo "la page n'a pas dit où est son terminal" >&2; cat "$dossier/bureau.txt" >&2; exit 1; }
read -r tx ty tl th <<<"$terminal"
hauteur_admin=$(xwininfo -id "$admin" | awk '/Height:/ { print $2 }')
largeur_admin=$(xwininfo -id "$admin" | awk '/Width:/ { print $2 }')
sleep 2
import -window root "$dossier/depart.png" 2>/dev/null && cp "$dossier/depart.png" "${QV_CAPTURES:-/tmp}/fenetres-banc-depart.png" || true

charge() { cut -d' ' -f1 /proc/loadavg; }
declare -A r
mesurer() { # label: every figure at the current load
  local n=$1 c
  c=$(charge)
  xdotool windowactivate --sync "$bureau"
  "$outil" echo "$bureau" "$touches" >"$dossier/echo-bureau-$n.txt"
  if [ "${QV_BANC_DETAIL:-}" = 1 ]; then
    echo "bureau, $n (charge $(charge)) :"
    python3 "$ici/bench/detail_touches.py" "$dossier/echo-bureau-$n.txt" "$dossier/bureau.txt"
  fi
  xdotool windowactivate --sync "$admin"
  "$outil" echo "$admin" "$touches" >"$dossier/echo-admin-$n.txt"
  r[echo-bureau-$n]=$(sed -n 's/^resume n=[0-9]* perdues=\([0-9]*\) mediane=\([0-9.]*\) p90=\([0-9.]*\) max=\([0-9.]*\)/\2 \3 \4 (perdues \1)/p' "$dossier/echo-bureau-$n.txt")
  r[echo-admin-$n]=$(sed -n 's/^resume n=[0-9]* perdues=\([0-9]*\) mediane=\([0-9.]*\) p90=\([0-9.]*\) max=\([0-9.]*\)/\2 \3 \4 (perdues \1)/p' "$dossier/echo-admin-$n.txt")
  r[charge-$n]="$c → $(charge)"
  [ "${QV_BANC_ECHO_SEUL:-}" = 1 ] && return 0
  xdotool windowactivate --sync "$bureau"
  r[flot-bureau-$n]=$("$outil" flot "$bureau" "$tx" "$ty" "$tl" "$th" "clear; seq 1 200000" | awk '{ print $2 }')
  xdotool windowactivate --sync "$admin"
  r[flot-admin-$n]=$("$outil" flot "$admin" 0 0 "$largeur_admin" "$hauteur_admin" "clear; seq 1 200000" | awk '{ print $2 }')
  import -window root "${QV_CAPTURES:-/tmp}/fenetres-banc-$n.png" 2>/dev/null || true
  r[debit-$n]=$(cd "$ici" && node bench/page_bench.js "$construction/desktop/page" "$construction/desktop/page-csp.txt" \
    --sans-webgl --mo 32 --debit-seul 2>&1 | sed -n 's/^débit.*: \([0-9.]*\) Mo\/s affichés.*widget nu, même flot : \([0-9.]*\) Mo\/s/\1 \2/p')
  r[mascotte-$n]=$(QV_UTILISATEUR_ESSAI=$utilisateur "$ici/bench/fenetre_mascotte_cpu.sh" "$programmes/quor-ui-poc" 10 2>&1 |
    sed -n 's/^anime *processus web *\([0-9.]*\) %.*/\1/p')
  r[charge-$n]="$c → $(charge)"
}

mesurer calme
# Each loop in a session of its own, as four programs started apart would be
# (the kernel shares the processor between sessions first).
for _ in 1 2 3 4; do setsid sh -c 'while :; do :; done' & occupes+=($!); done
sleep 5
mesurer occupe
for p in "${occupes[@]}"; do kill "$p" 2>/dev/null || true; done
occupes=()

# Side by side, with the targets.
ligne() { printf '%-44s %-30s %-30s %s\n' "$@"; }
echo
ligne "mesure" "calme (charge ${r[charge-calme]})" "4 boucles (charge ${r[charge-occupe]})" "cible"
for f in bureau admin; do
  ligne "touche → écho, $f : méd. p90 max (ms)" "${r[echo-$f-calme]:-}" "${r[echo-$f-occupe]:-}" "méd. ≤ 15, p90 ≤ 25 (4 boucles)"
done
for n in calme occupe; do
  b=${r[flot-bureau-$n]:-0}
  a=${r[flot-admin-$n]:-0}
  r[flot-$n]="bureau $b ms, admin $a ms, $(awk -v b="$b" -v a="$a" 'BEGIN { printf "%.2f×", (a > 0 ? b / a : 0) }')"
  read -r p nu <<<"${r[debit-$n]:-0 0}"
  r[debit-$n]="$p / $nu Mo/s, $(awk -v p="$p" -v n="$nu" 'BEGIN { printf "%.2f×", (n > 0 ? p / n : 0) }')"
done
ligne "clear; seq 1 200000 jusqu'à l'écran final" "${r[flot-calme]}" "${r[flot-occupe]}" "bureau ≤ 1.5× admin"
ligne "panneau inondé / widget nu" "${r[debit-calme]}" "${r[debit-occupe]}" "≥ 0.8×"
ligne "personnage animé, processus web (% cœur)" "${r[mascotte-calme]:-}" "${r[mascotte-occupe]:-}" "≤ 10 (4 boucles)"
