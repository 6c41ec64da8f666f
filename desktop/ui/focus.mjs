// The active panel, the keyboard focus and the panels' input statuses.
import { agir } from "./actions.mjs";
import { activerPanneau, etat, panneauActif } from "./modele.mjs";
import { $ } from "./outils.mjs";

// Whether panel `p` is shown in the area: in the layer of panels
// (rendu.mjs) and not hidden there.
export function estMontre(p) {
  const parent = p && p.racine.parentNode;
  return !!parent && !!parent.classList && parent.classList.contains("couche-panneaux") && !p.racine.classList.contains("invisible");
}

export function activer(p) {
  if (!p || p.detruit) return;
  activerPanneau(p.id);
  for (const x of etat.panneaux.values()) x.racine.classList.toggle("actif", x.id === p.id);
  agir("rendreOnglets");
  if (etat.lateral) agir("rendreLateral");
  rafraichirSaisies();
}

export function interactionBloquante() {
  return !!document.querySelector("dialog[open]") || !$("menu").hidden;
}

// On the next frame, never taking the focus from a dialog, the menu or a
// field the user types in.
export function focusActif() {
  requestAnimationFrame(() => {
    const p = panneauActif();
    if (!estMontre(p) || interactionBloquante()) return;
    const a = document.activeElement;
    if (a && a !== document.body && !a.classList.contains("xterm-helper-textarea")
        && (a.matches("input, textarea, select") || a.isContentEditable)) return;
    p.focus();
  });
}

let saisiesPrevues = false;
// At most once per frame.
export function rafraichirSaisies() {
  if (saisiesPrevues) return;
  saisiesPrevues = true;
  requestAnimationFrame(() => {
    saisiesPrevues = false;
    for (const p of etat.panneaux.values()) if (p.racine.isConnected) p.rafraichirRole();
  });
}
