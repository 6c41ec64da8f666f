// The page's table of named actions. A module that owns actions (the
// workspace operations, sessions, drag and drop, and the views for what they
// show) offers them as its `ACTIONS`, a map from name to handler; start-up
// (demarrage.mjs) registers each of those once. A module that must reach
// upward, a view asking for a new terminal, calls `agir` with the name: it
// never imports the module that does it, so the page's imports stay a tree
// (tests/verifications/graphe_imports.test.mjs checks both the imports and
// that every name asked for is offered).
const table = new Map();

export function definirActions(proprietaire, actions) {
  for (const [nom, faire] of Object.entries(actions)) {
    if (table.has(nom)) throw new Error("action « " + nom + " » déjà offerte par " + table.get(nom).proprietaire);
    if (typeof faire !== "function") throw new Error("action « " + nom + " » de " + proprietaire + " : pas une fonction");
    table.set(nom, { proprietaire, faire });
  }
}

// Runs action `nom` with the arguments given and returns what it returns.
export function agir(nom, ...args) {
  const a = table.get(nom);
  if (!a) throw new Error("action inconnue : " + nom);
  return a.faire(...args);
}
