// What the browser tests and the page bench reach inside the page: every
// export of the page's modules as a global of the same name, read live, so
// that a scenario reads `etat` or calls `rendre()` as the page itself does.
// Served by banc.js beside the page, never part of the program.
const MODULES = ["aide", "apparence", "demarrage", "disposition", "glisser", "historique_commandes", "lateral",
  "lien_panneau", "menus", "operations", "modele", "onglets", "outils", "panneau", "pont", "preferences", "raccourcis", "rendu", "sessions", "theme"];

for (const nom of MODULES) {
  const m = await import("../" + nom + ".mjs");
  for (const cle of Object.keys(m)) {
    // the window's own members stay; an element's id (#espace) gives way
    if (Object.prototype.hasOwnProperty.call(globalThis, cle)) continue;
    Object.defineProperty(globalThis, cle, { get: () => m[cle], configurable: true });
  }
}
