// Added after the page probe by the window tests of presses that the page
// answers by building the pressed element again. F9 arms the next press to
// make the page render the tab strip and the side list before the pressed
// element's own handler runs: the shown terminal loses the focus and takes
// it again, and its panel, activated, renders them. F8 arms the next press
// on a panel header to hide that header's panel, taking the header out of
// the page during its press. Each arming is reported on the console.
(() => {
  "use strict";
  let arme = null;
  window.addEventListener("keydown", (e) => {
    if (e.key !== "F9" && e.key !== "F8") return;
    e.preventDefault();
    e.stopImmediatePropagation();
    arme = e.key === "F9" ? "rendre" : "masquer";
    console.log("SONDE arme " + arme);
  }, true);
  document.addEventListener("pointerdown", (e) => {
    const mode = arme;
    arme = null;
    if (mode === "rendre") {
      const entree = document.querySelector("#espace .panneau.actif .xterm-helper-textarea");
      if (entree) {
        entree.blur();
        entree.focus();
      }
    } else if (mode === "masquer") {
      const p = e.target.closest && e.target.closest(".panneau");
      if (p) p.querySelector(".fermer-panneau").click();
    }
  }, true);
})();
