# Sourced by the benchmarks that drive the real windows (fenetres_bench.sh,
# frappes_inondation.sh, interruption_bench.sh), as root: a display of
# their own, a manager of the bench's own run as the test user, its control
# socket, windows found by name, the administrator window in namespaces of
# its own. The caller has set `ici` (the source tree), `utilisateur` (the
# test user), `dossier` (the run's folder, readable by that user), the
# arrays `pids` (what must end with the run) and `occupes` (busy loops),
# and may define `avant_fin`, run first when the run ends. Sourcing it sets
# the traps that end the run.

comme=(runuser -u "$utilisateur" --)
uid=$(id -u "$utilisateur")
instance=banc-$$
# The test user's home and runtime folder in the run's folder.
mkdir -p "$dossier/maison" "$dossier/run"
chmod 700 "$dossier/run"
chown "$utilisateur" "$dossier/maison" "$dossier/run"
env_utilisateur=(env HOME="$dossier/maison" XDG_RUNTIME_DIR="$dossier/run" PATH=/usr/bin:/bin LANG=C.UTF-8 SHELL=/bin/bash)

# An Xvfb screen of <width>x<height> with openbox; sets DISPLAY.
demarrer_ecran() {
  /usr/bin/Xvfb -displayfd 3 -nolisten tcp -screen 0 "$1x24" 3>"$dossier/ecran" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$dossier/ecran" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$dossier/ecran")"
  env DISPLAY="$DISPLAY" HOME="$dossier/maison" /usr/bin/openbox --config-file "$ici/desktop/webvue/tests/rc.xml" \
    </dev/null >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do xprop -root _NET_WORKAREA 2>/dev/null | grep -q 40 && break; sleep 0.05; done
}

# One JSON-RPC request on the manager's control socket, as the test user.
controle() {
  "${comme[@]}" perl -MSocket -MIO::Socket::UNIX -e \
    'my $s = IO::Socket::UNIX->new(Type => SOCK_STREAM(), Peer => $ARGV[0]) or exit 1; print $s "$ARGV[1]\n"; my $l = <$s>; print $l if defined $l;' \
    "/tmp/quorvane-$uid/ctl.$instance" "$1"
}

# A manager of <programs folder> on <folder> (its output beside it, in
# <folder>.txt) with one bash session named <session>; `gestionnaire_pid`.
# Further arguments are variables of its environment (QV_MODELE=complet).
demarrer_gestionnaire() {
  local programmes=$1 gestion=$2 session=$3
  shift 3
  mkdir -p "$gestion"
  chown "$utilisateur" "$gestion"
  "${comme[@]}" "${env_utilisateur[@]}" "$@" "$programmes/quor-session-poc" gestionnaire \
    --dossier "$gestion" --test-controle "$instance" >"$gestion.txt" 2>&1 &
  gestionnaire_pid=$!
  for _ in $(seq 100); do controle '{"jsonrpc":"2.0","id":1,"method":"sessions.lister","params":{}}' 2>/dev/null | grep -q result && break; sleep 0.1; done
  controle "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"session.creer\",\"params\":{\"profil\":\"powershell\",\"session\":\"$session\"}}" | grep -q result
}

# The hosts outlive their manager by design: the running manager's, by the
# pids it lists.
arreter_hotes() {
  for p in $(controle '{"jsonrpc":"2.0","id":3,"method":"sessions.lister","params":{}}' 2>/dev/null |
    grep -o '"pid":[0-9]*' | cut -d: -f2); do kill "$p" 2>/dev/null || true; done
}

# Window id by xdotool search arguments.
fenetre() {
  for _ in $(seq 300); do
    local w
    w=$(xdotool search --onlyvisible "$@" 2>/dev/null | head -n1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  echo "fenêtre introuvable : $*" >&2
  return 1
}

# <quor-admin> as root in a mount and PID namespace of its own, its output in
# <file>: its manager and copy never meet the machine's. `admin_pid`.
lancer_admin() {
  unshare --mount --pid --fork --kill-child --propagation private sh -c '
    mount -t proc proc /proc && mkdir -p /tmp/quorvane-0 /run/quorvane-0 &&
    mount -t tmpfs -o mode=0700 tmpfs /tmp/quorvane-0 && mount -t tmpfs -o mode=0700 tmpfs /run/quorvane-0 &&
    mount -t tmpfs -o mode=0755 tmpfs /var/lib && exec "$@"' sh \
    env DISPLAY="$DISPLAY" NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory HOME="$dossier/maison" "$1" --profil powershell \
    >"$2" 2>&1 &
  admin_pid=$!
}

# What the desktop window's page probe (desktop/tests/sonde_page.js) last
# said of the page, from the window's output in `sortie_bureau`.
etat() { grep -a 'SONDE etat' "$sortie_bureau" | tail -n1 | sed 's/.*SONDE etat //'; }

# Until the page shows <count> panels, each at a prompt ("invite$ ").
attendre_panneaux() {
  for _ in $(seq 600); do
    etat | python3 -c "import json, sys
p = json.load(sys.stdin)['panneaux']
sys.exit(0 if len(p) == $1 and all(any(l.startswith('invite\$') for l in q['lignes']) for q in p) else 1)" 2>/dev/null && return 0
    sleep 0.2
  done
  echo "la page ne montre pas $1 panneaux à l'invite" >&2
  return 1
}

finir() {
  if declare -F avant_fin >/dev/null; then avant_fin; fi
  for p in "${occupes[@]}"; do kill "$p" 2>/dev/null || true; done
  arreter_hotes
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rmdir /tmp/quorvane-0 /run/quorvane-0 "/tmp/quorvane-$uid" 2>/dev/null || true
  if [ "${QV_BANC_GARDER:-}" = 1 ]; then echo "dossier gardé : $dossier"; else rm -rf "$dossier"; fi
}
trap finir EXIT
trap 'exit 1' INT TERM
