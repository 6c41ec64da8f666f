#!/usr/bin/env bash
# A first run of the back end, end to end: a session manager on a temporary
# folder, one session created through the manager's control socket, and the
# test client typing "echo bonjour" into it. The client's JSON lines show the
# echo and the fingerprint of the screen it rebuilt.
#
#   bash session/client/exemple.sh          (after scripts/lancer.sh has built the program)
#   QV_PROGRAMME=/path/to/quor-session-poc bash session/client/exemple.sh
set -euo pipefail
racine=$(cd "$(dirname "$0")/../.." && pwd)
programme=${QV_PROGRAMME:-$racine/build/prod/programmes/quor-session-poc}
[ -x "$programme" ] || { echo "programme introuvable : $programme (lancer d'abord scripts/lancer.sh)" >&2; exit 2; }

dossier=$(mktemp -d /tmp/quorvane-exemple-XXXXXX)
instance=exemple-$$
session=bonjour-$$
pid_hote=""
terminer() {
  [ -n "${pid_gestionnaire:-}" ] && kill "$pid_gestionnaire" 2>/dev/null || true
  # Hosts outlive their manager by design: end ours if the client did not.
  [ -n "$pid_hote" ] && kill "$pid_hote" 2>/dev/null || true
  rm -rf "$dossier"
}
trap terminer EXIT

# The full terminal model, so that the fingerprint covers every cell.
QV_MODELE=complet "$programme" gestionnaire --dossier "$dossier" --test-controle "$instance" \
  >"$dossier/sortie.txt" 2>&1 &
pid_gestionnaire=$!

# An elevated manager (root) marks its sockets "adm." so that the elevated
# and the ordinary worlds never meet.
if [ "$(id -u)" = 0 ]; then
  socket_controle=/run/quorvane-0/adm.ctl.$instance
else
  socket_controle=/tmp/quorvane-$(id -u)/ctl.$instance
fi

# One JSON-RPC request per connection, one reply line (perl-base is on every
# Debian system and speaks Unix sockets).
controle() {
  perl -MSocket -MIO::Socket::UNIX -e '
    my $s = IO::Socket::UNIX->new(Type => SOCK_STREAM(), Peer => $ARGV[0]) or exit 1;
    print $s "$ARGV[1]\n";
    my $ligne = <$s>;
    print $ligne if defined $ligne;' "$socket_controle" "$1"
}

for _ in $(seq 100); do
  controle '{"jsonrpc":"2.0","id":0,"method":"sessions.lister"}' >/dev/null 2>&1 && break
  sleep 0.1
done

echo "# session.creer"
reponse=$(controle '{"jsonrpc":"2.0","id":1,"method":"session.creer","params":{"profil":"cmd","session":"'"$session"'"}}')
echo "$reponse"
pid_hote=$(printf '%s' "$reponse" | sed -n 's/.*"pid":\([0-9]*\).*/\1/p')
[ -n "$pid_hote" ] || { echo "la session n'a pas été créée" >&2; exit 1; }

# The output line "bonjour" follows a line end; the echo of the typed
# command does not, so the wait ends on the shell's answer.
echo "# client"
sortie=$("$programme" client --session "$session" --envoyer 'echo bonjour\r' \
  --attendre $'\r\nbonjour' --maintenir-ms 300 --fin fermer) && code=0 || code=$?
printf '%s\n' "$sortie"

echo "# en bref"
echo "code de sortie du client : $code"
resultat=$(printf '%s\n' "$sortie" | grep '^{"evenement":"resultat"' || true)
echo "motif trouvé : $(printf '%s' "$resultat" | sed -n 's/.*"motif_trouve":\([a-z]*\).*/\1/p')"
echo "empreinte de l'écran : $(printf '%s' "$resultat" | sed -n 's/.*"ecran_empreinte":\([0-9a-z]*\).*/\1/p')"
echo "écran :"
printf '%s' "$resultat" | sed -n 's/.*"ecran":"\([^"]*\)".*/\1/p' | sed 's/\\u000a/\n/g' | sed 's/ *$//' | sed '/^$/d'
exit "$code"
