// The modal confirmation dialog, one question at a time: stopping a
// terminal, pasting several lines, erasing a command history.
import { rafraichirSaisies } from "./focus.mjs";
import { $ } from "./outils.mjs";

let confirmationEnCours = null;

export function confirmer(titre, texte, boutonTexte) {
  const d = $("dialogue-confirmer");
  if (confirmationEnCours) {
    // the earlier question is answered as cancelled
    const r = confirmationEnCours;
    confirmationEnCours = null;
    r(false);
    if (d.open) d.close("annuler");
  }
  $("confirmer-titre").textContent = titre;
  $("confirmer-texte").textContent = texte;
  $("confirmer-ok").textContent = boutonTexte;
  d.returnValue = "";
  return new Promise((resoudre) => {
    confirmationEnCours = resoudre;
    d.showModal();
    d.querySelector('button[value="annuler"]').focus();
    rafraichirSaisies();
  });
}

export function poserConfirmation() {
  const d = $("dialogue-confirmer");
  d.addEventListener("close", () => {
    const r = confirmationEnCours;
    confirmationEnCours = null;
    rafraichirSaisies();
    if (r) r(d.returnValue === "ok");
  });
  d.addEventListener("keydown", (ev) => {
    const boutons = [...d.querySelectorAll("button")];
    const i = boutons.indexOf(document.activeElement);
    if (["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Tab"].includes(ev.key)) {
      ev.preventDefault();
      const arriere = ev.key === "ArrowLeft" || ev.key === "ArrowUp" || (ev.key === "Tab" && ev.shiftKey);
      boutons[(i + (arriere ? boutons.length - 1 : 1)) % boutons.length].focus();
    } else if (ev.key === "Escape") {
      ev.preventDefault();
      d.close("annuler");
    }
  });
}
