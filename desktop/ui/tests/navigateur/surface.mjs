// What the browser tests and the page bench reach inside the page: every
// export of the page's modules as a global of the same name, read live, so
// that a scenario reads `etat` or calls `rendre()` as the page itself does.
// Served by banc.js beside the page, never part of the program.
//
// These globals exist only for the scenarios: a page module that reads one
// (a name it forgot to import) gets the ReferenceError it gets in the
// window, so a missing import fails here as it fails there.
const MODULES = ["aide", "apparence", "demarrage", "disposition", "glisser", "historique_commandes", "lateral",
  "lien_panneau", "menus", "operations", "modele", "onglets", "outils", "panneau", "pont", "preferences", "raccourcis", "rendu", "sessions", "theme",
  "actions", "avis", "bulles", "confirmation", "focus", "menu", "noms"];

// A stack frame in one of the page's own modules (this file is not one).
const MODULE_PAGE = new RegExp("^\\s*at .*\\(?" + location.origin.replace(/[.*+?^${}()|[\]\\]/g, "\\$&") + "/(?!__essais/)[^/]+\\.mjs:\\d+");

function lecteur(cle, m) {
  return function () {
    // frames: the Error, this getter, then whoever read the name
    const appelant = (new Error().stack || "").split("\n")[2] || "";
    if (MODULE_PAGE.test(appelant)) throw new ReferenceError(cle + " is not defined");
    return m[cle];
  };
}

for (const nom of MODULES) {
  const m = await import("../" + nom + ".mjs");
  for (const cle of Object.keys(m)) {
    // the window's own members stay; an element's id (#espace) gives way
    if (Object.prototype.hasOwnProperty.call(globalThis, cle)) continue;
    Object.defineProperty(globalThis, cle, { get: lecteur(cle, m), configurable: true });
  }
}
