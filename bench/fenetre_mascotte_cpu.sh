#!/bin/bash
# CPU time of quor-ui-poc's web process over 10 s with no terminal output,
# with the side list's character animated, still, and animated but with the
# window minimised (run by hand, never by the tests):
#   bench/fenetre_mascotte_cpu.sh <quor-ui-poc of a test build> [seconds] [--2d]
# --2d: the page's canvas refuses WebGL2, so the character takes its 2D path
# even where the GL is a hardware one (under Xvfb it takes it anyway).
# Under Xvfb and openbox as the test user (QV_UTILISATEUR_ESSAI, quortest by
# default) when run as root. The test build reads a probe script that shows
# the side list and switches the character's display; the page starts no
# manager of its own.
set -euo pipefail
programme=$(readlink -f "${1:?usage : $0 <quor-ui-poc> [secondes]}")
duree=${2:-10}
rendu2d=false
[ "${3:-}" = --2d ] && rendu2d=true
utilisateur=${QV_UTILISATEUR_ESSAI:-quortest}
ici=$(cd "$(dirname "$0")/.." && pwd)
comme=()
if [ "$(id -u)" = 0 ]; then comme=(runuser -u "$utilisateur" --); fi

dossier=$(mktemp -d /tmp/qv-fenetre-cpu.XXXXXX)
chmod 755 "$dossier"
mkdir -p "$dossier/maison" "$dossier/run"
chmod 700 "$dossier/run"
[ "$(id -u)" = 0 ] && chown "$utilisateur" "$dossier/maison" "$dossier/run"
pids=()
finir() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$dossier"
}
trap finir EXIT

"${comme[@]}" /usr/bin/Xvfb -displayfd 3 -nolisten tcp -screen 0 1920x1080x24 3>"$dossier/ecran" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$dossier/ecran" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$dossier/ecran")"
"${comme[@]}" env DISPLAY="$DISPLAY" HOME="$dossier/maison" /usr/bin/openbox --config-file "$ici/desktop/webvue/tests/rc.xml" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_WORKAREA 2>/dev/null | grep -q 40 && break; sleep 0.05; done

cat >"$dossier/sonde.js" <<EOF
(async () => {
  "use strict";
  // The page is made of modules: what the probe drives, it imports.
  const { etat } = await import("quor://app/modele.mjs");
  const { illustration, choisirMascotte } = await import("quor://app/apparence.mjs");
  const { basculerLateral } = await import("quor://app/lateral.mjs");
  const dire = (t) => console.log("SONDE " + t);
  const etatMascotte = () => {
    const z = document.getElementById("illustration");
    const a = illustration.animateur;
    return z.dataset.mode + " anime=" + z.dataset.anime + " rendu=" + (a ? a.state.rendu : "-") +
      " pause=" + (a ? a.state.enPause : "-") + " ralenti=" + (a ? a.state.ralenti : "-") + " images=" + (a ? a.state.images : 0) + " zone=" + z.clientWidth + "x" + z.clientHeight;
  };
  const attente = setInterval(() => {
    if (!(window.quor && window.quor.pret)) return;
    clearInterval(attente);
    if (!etat.lateral) basculerLateral(true);
    if ($rendu2d) {
      // A fresh canvas that refuses WebGL2, before the animator is made again.
      choisirMascotte("illustration", "logo");
      const f = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (genre, ...r) {
        return genre === "webgl2" ? null : f.call(this, genre, ...r);
      };
      const c = document.getElementById("mascotte");
      c.replaceWith(c.cloneNode(false));
    }
    choisirMascotte("illustration", "personnage");
    choisirMascotte("affichage", "animee");
    const phases = [["anime", null], ["statique", "statique"], ["reduire", "animee"]];
    let i = 0;
    const suivante = () => {
      if (i > 0) dire("fin " + phases[i - 1][0] + " " + etatMascotte());
      if (i === phases.length) return;
      const [nom, affichage] = phases[i++];
      if (affichage) choisirMascotte("affichage", affichage);
      dire("phase " + nom + " " + etatMascotte());
      setTimeout(suivante, ($duree + 4) * 1000);
    };
    setTimeout(suivante, 3000);
  }, 100);
})();
EOF
chmod 644 "$dossier/sonde.js"
[ "$(id -u)" = 0 ] && chown "$utilisateur" "$dossier"

"${comme[@]}" env DISPLAY="$DISPLAY" HOME="$dossier/maison" XDG_RUNTIME_DIR="$dossier/run" PATH=/usr/bin:/bin LANG=C.UTF-8 \
  ${WEBKIT_DISABLE_COMPOSITING_MODE:+WEBKIT_DISABLE_COMPOSITING_MODE=$WEBKIT_DISABLE_COMPOSITING_MODE} \
  NO_AT_BRIDGE=1 QV_ESSAI_SONDE="$dossier/sonde.js" QV_CONTROLE_ESSAI="absent-$$" "$programme" >"$dossier/sortie" 2>&1 &
pids+=($!)
racine=$!
sleep 1

# The program itself when runuser stays in between.
principal=$(pgrep -n -f "^$programme" || echo "$racine")
tic=$(getconf CLK_TCK)
cpu() { # utime + stime of a pid, in clock ticks
  awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0
}
fils() { # per thread: tid name ticks
  for f in /proc/"$1"/task/*; do
    printf '%s %s %s\n' "${f##*/}" "$(tr ' ' '_' <"$f/comm")" "$(awk '{ print $14 + $15 }' "$f/stat" 2>/dev/null || echo 0)"
  done
}
web() { pgrep -P "$principal" -f WebKitWebProcess | head -n1; }

attendre() {
  for _ in $(seq 600); do grep -q "$1" "$dossier/sortie" && return 0; kill -0 "$racine" 2>/dev/null || break; sleep 0.1; done
  echo "jamais vu : $1" >&2
  cat "$dossier/sortie" >&2
  exit 1
}

mesurer() { # phase name: waits for it, lets it settle 2 s, samples $duree s
  attendre "SONDE phase $1"
  [ "$1" = reduire ] && xdotool search --sync --name Quorvane windowminimize >/dev/null 2>&1
  sleep 2
  local w
  w=$(web)
  local a0 p0 a1 p1
  a0=$(cpu "$w")
  p0=$(cpu "$principal")
  fils "$w" >"$dossier/fils0"
  sleep "$duree"
  a1=$(cpu "$w")
  p1=$(cpu "$principal")
  fils "$w" >"$dossier/fils1"
  awk -v n="$1" -v a="$((a1 - a0))" -v p="$((p1 - p0))" -v t="$tic" -v d="$duree" \
    'BEGIN { printf "%-9s processus web %5.1f %% d un cœur (%.2f s sur %d s) ; processus de la fenêtre %5.1f %%\n", n, 100 * a / t / d, a / t, d, 100 * p / t / d }'
  # where the web process spends it, by thread name
  join -j1 <(sort "$dossier/fils0") <(sort "$dossier/fils1") |
    awk -v t="$tic" -v d="$duree" '{ c[$2] += $5 - $3 } END { for (n in c) if (c[n] > 0) printf "%s %.1f\n", n, 100 * c[n] / t / d }' |
    sort -k2 -nr | head -n4 | awk '{ printf "          fil %-20s %5.1f %%\n", $1, $2 }'
}

echo "charge : $(cut -d' ' -f1-3 /proc/loadavg)"
mesurer anime
mesurer statique
mesurer reduire
attendre "SONDE fin reduire"
grep "SONDE" "$dossier/sortie" | sed 's/^.*SONDE/  SONDE/'
echo "charge : $(cut -d' ' -f1-3 /proc/loadavg)"
xdotool search --name Quorvane windowactivate >/dev/null 2>&1 || true
