#include "session/gestionnaire/integration_bash.h"

#include "session/gestionnaire/script_integration.h"

namespace qv {

namespace {

// --rcfile replaces the usual start-up files, so they are read first: the
// user's prompt, aliases and history settings must be the ones they know.
constexpr std::string_view SCRIPT = R"__(# Quorvane shell integration for bash.
# Marks: OSC 133 D and A before the prompt, B after it; OSC 633 E (the line,
# escaped, the token and the command number) then OSC 133 C when a command
# starts; OSC 633 P QuorAttente=1/0 around an interactive `read`.
[ -r /etc/bash.bashrc ] && . /etc/bash.bashrc
[ -r ~/.bashrc ] && . ~/.bashrc
__quor_jeton='__QUOR_JETON__'
__quor_historique=
__quor_ps1=
__quor_ps1_utilisateur=$PS1
# One UTF-16 unit at a time, so readers on every side agree on the escaping.
__quor_echapper() {
  local LC_ALL=C.UTF-8
  local ligne=$1 sortie= c n i
  for ((i = 0; i < ${#ligne}; i++)); do
    c=${ligne:i:1}
    printf -v n '%d' "'$c"
    if ((n < 0)); then ((n += 256)); fi
    if ((n >= 0x20 && n <= 0x7e && n != 0x3b && n != 0x5c)); then
      sortie+=$c
    elif ((n < 0x100)); then
      printf -v c '\\x%02x' "$n"; sortie+=$c
    elif ((n < 0x10000)); then
      printf -v c '\\u%04x' "$n"; sortie+=$c
    else
      ((n -= 0x10000))
      printf -v c '\\u%04x\\u%04x' $((0xd800 + (n >> 10))) $((0xdc00 + (n & 0x3ff))); sortie+=$c
    fi
  done
  printf '%s' "$sortie"
}
# Runs in PS0, once a line is accepted: $1 is the number of the newest history
# entry, $2 the command number. A line that history ignored leaves the newest
# entry older than the prompt, and must not report that older line again.
__quor_debut_commande() {
  local entree
  if [[ -n $__quor_historique ]] && (($1 >= __quor_historique)); then
    entree=$(HISTTIMEFORMAT= builtin history 1)
    if [[ $entree =~ ^\ *[0-9]+[\ *]\ (.*)$ ]]; then
      printf '\033]633;E;%s;%s;%s\007' "$(__quor_echapper "${BASH_REMATCH[1]}")" "$__quor_jeton" "$2"
    fi
  fi
  printf '\033]133;C\007'
}
# Last in PROMPT_COMMAND: whatever set PS1 before it, its text is kept as is
# and only framed by the marks.
__quor_invite() {
  local statut=$?
  __quor_historique=$HISTCMD
  if [[ $PS1 != "$__quor_ps1" ]]; then __quor_ps1_utilisateur=$PS1; fi
  __quor_ps1='\[\e]133;D\a\e]133;A\a\]'"$__quor_ps1_utilisateur"'\[\e]133;B\a\]'
  PS1=$__quor_ps1
  return $statut
}
PROMPT_COMMAND+=(__quor_invite)
PS0='$(__quor_debut_commande \! \#)'"$PS0"
# Only a read from the terminal waits for an answer; a loop over a file
# does not.
read() {
  if [[ -t 0 ]]; then
    { printf '\033]633;P;QuorAttente=1\007' >/dev/tty; } 2>/dev/null
    builtin read "$@"
    local __quor_statut=$?
    { printf '\033]633;P;QuorAttente=0\007' >/dev/tty; } 2>/dev/null
    return $__quor_statut
  fi
  builtin read "$@"
}
)__";

}  // namespace

// preparer_script drops the script's comment lines and puts jeton in place of the token marker.
std::string script_integration_bash(std::string_view jeton) { return preparer_script(SCRIPT, jeton); }

std::string commande_bash_integree(std::string_view programme_bash, std::string_view programme_base64,
                                   std::string_view jeton) {
    std::string c;
    c.append(programme_bash);
    // The outer bash -c is what reads the <(...) process substitution, which is bash syntax; exec
    // then replaces that outer shell with the interactive one.
    c.append(" -c 'exec ");
    c.append(programme_bash);
    c.append(" --rcfile <(printf %s ");
    // Base64 text holds no single quote, so it sits unchanged inside the single-quoted -c
    // argument.
    c.append(base64(script_integration_bash(jeton)));
    c.append(" | ");
    c.append(programme_base64);
    c.append(" -d) -i'");
    return c;
}

}  // namespace qv
