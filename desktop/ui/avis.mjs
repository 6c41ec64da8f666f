// Notices: the stack at the bottom right through which every operation
// reports to the user.
import { $, bouton, elem, icone } from "./outils.mjs";

// Guillemets keep their words on their line, as French typesetting wants.
export function insecable(texte) {
  return String(texte).replace(/« /g, "«\u00a0").replace(/ »/g, "\u00a0»");
}

export function notifier(texte, action = null, classe = "", persistante = false) {
  const n = elem("div", "notification" + (classe ? " " + classe : ""));
  n.setAttribute("role", classe === "alerte" ? "alert" : "status");
  n.appendChild(elem("span", "texte-notification", insecable(texte)));
  if (action) {
    n.appendChild(bouton("action-notification", action.libelle, null, () => {
      n.remove();
      action.action();
    }));
  }
  const f = bouton("fermer-notification icone", undefined, null, () => n.remove());
  f.setAttribute("aria-label", "Fermer la notification");
  f.appendChild(icone("i-fermer"));
  n.appendChild(f);
  $("notifications").appendChild(n);
  if (!persistante) setTimeout(() => n.remove(), 6000);
  return n;
}
