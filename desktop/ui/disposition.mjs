// Layout model of the workspace: predefined layouts, filling them with
// panels, checking what comes back from storage, minimum sizes, shifted
// insertion, and the tree primitives every layout operation rests on.
// No document access here: everything is a pure function over plain
// objects, so the same module runs in the page and under node --test.
//
// A tree node is {t:"p", id, session} (panel), {t:"v", id} (empty cell) or
// {t:"d", sens:"ligne"|"colonne", enfants:[...], parts:[...]} (division).
// Reading order is depth-first, children in array order.
const MAX_CELLULES = 16;
// Sixteen cases can be built as a chain of divisions 15 deep; a tab the
// page saved must come back at the next start, so storage accepts that.
const PROFONDEUR_MAX = MAX_CELLULES - 1;

function division(sens, enfants, parts) {
  return { sens, parts: parts || enfants.map(() => 1), enfants };
}

function grille(colonnes, lignes) {
  const rangees = [];
  for (let r = 0; r < lignes; r++) {
    const cases = [];
    for (let c = 0; c < colonnes; c++) cases.push("c");
    rangees.push(division("ligne", cases));
  }
  return division("colonne", rangees);
}

const X = " \u00d7 ";
const MODELES = [
  { id: "1", court: "1", nom: "Un seul panneau", modele: "c" },
  { id: "2c", court: "2 col.", nom: "2 colonnes", modele: division("ligne", ["c", "c"]) },
  { id: "2l", court: "2 lig.", nom: "2 lignes", modele: division("colonne", ["c", "c"]) },
  { id: "3c", court: "3 col.", nom: "3 colonnes", modele: division("ligne", ["c", "c", "c"]) },
  { id: "g+2", court: "G + 2", nom: "Principal à gauche + 2",
    modele: division("ligne", ["c", division("colonne", ["c", "c"])], [2, 1]) },
  { id: "g+3", court: "G + 3", nom: "Principal à gauche + 3",
    modele: division("ligne", ["c", division("colonne", ["c", "c", "c"])], [2, 1]) },
  { id: "h+2", court: "H + 2", nom: "Principal en haut + 2",
    modele: division("colonne", ["c", division("ligne", ["c", "c"])], [2, 1]) },
  { id: "h+3", court: "H + 3", nom: "Principal en haut + 3",
    modele: division("colonne", ["c", division("ligne", ["c", "c", "c"])], [2, 1]) },
];
for (const [c, l] of [[2, 2], [2, 3], [3, 2], [3, 3], [4, 2], [2, 4], [3, 4], [4, 3], [4, 4]]) {
  MODELES.push({
    id: c + "x" + l,
    court: c + X + l,
    nom: "Grille " + c + X + l + " (" + c + " colonnes, " + l + " lignes)",
    modele: grille(c, l),
  });
}

function modele(id) {
  return MODELES.find((m) => m.id === id) || null;
}

function cellules(m) {
  if (m === "c") return 1;
  return m.enfants.reduce((n, e) => n + cellules(e), 0);
}

function appliquer(m, panneaux, nouvelId) {
  const total = cellules(m);
  if (panneaux.length > total) {
    throw new Error(panneaux.length + " panneaux pour " + total + " cellules");
  }
  let i = 0;
  const construire = (forme) => {
    if (forme === "c") {
      const p = panneaux[i++];
      return p ? { t: "p", id: p.id, session: p.session } : { t: "v", id: nouvelId() };
    }
    return { t: "d", sens: forme.sens, enfants: forme.enfants.map(construire), parts: forme.parts.slice() };
  };
  return construire(m);
}

// --- tree primitives (no document) ---------------------------------------

function cases(n) {
  const r = [];
  const parcourir = (x) => {
    if (!x) return;
    if (x.t === "d") x.enfants.forEach(parcourir);
    else r.push(x);
  };
  parcourir(n);
  return r;
}

function feuilles(n) {
  return cases(n).filter((x) => x.t === "p");
}

function parent(n, id) {
  if (!n) return null;
  if (n.t !== "d") return n.id === id ? { p: null, n } : null;
  const chercher = (d) => {
    for (const e of d.enfants) {
      if (e.t === "d") {
        const r = chercher(e);
        if (r) return r;
      } else if (e.id === id) {
        return { p: d, n: e };
      }
    }
    return null;
  };
  return chercher(n);
}

function remplacer(o, id, nouveau) {
  const r = parent(o.racine, id);
  if (!r) return false;
  if (!r.p) o.racine = nouveau;
  else r.p.enfants[r.p.enfants.indexOf(r.n)] = nouveau;
  return true;
}

function simplifierNoeud(n) {
  if (!n || n.t !== "d") return n;
  const enfants = [];
  const parts = [];
  n.enfants.forEach((e, i) => {
    const s = simplifierNoeud(e);
    if (s.t === "d" && s.sens === n.sens) {
      const q = s.parts.reduce((a, b) => a + b, 0);
      s.enfants.forEach((f, j) => {
        enfants.push(f);
        parts.push((n.parts[i] * s.parts[j]) / q);
      });
    } else {
      enfants.push(s);
      parts.push(n.parts[i]);
    }
  });
  if (enfants.length === 1) return enfants[0];
  n.enfants = enfants;
  n.parts = parts;
  return n;
}

function simplifier(o) {
  o.racine = simplifierNoeud(o.racine);
}

function retirerFeuille(o, id) {
  const r = parent(o.racine, id);
  if (!r) return false;
  if (!r.p) {
    o.racine = null;
    return true;
  }
  const i = r.p.enfants.indexOf(r.n);
  r.p.enfants.splice(i, 1);
  r.p.parts.splice(i, 1);
  simplifier(o);
  return true;
}

function placer(o, f, cibleId, cote) {
  if (!o.racine) {
    o.racine = f;
    return;
  }
  const sens = cote === "gauche" || cote === "droite" ? "ligne" : "colonne";
  const avant = cote === "gauche" || cote === "haut";
  const r = cibleId != null ? parent(o.racine, cibleId) : null;
  if (!r) {
    o.racine = { t: "d", sens, enfants: avant ? [f, o.racine] : [o.racine, f], parts: [1, 1] };
    simplifier(o);
    return;
  }
  if (r.p && r.p.sens === sens) {
    const i = r.p.enfants.indexOf(r.n);
    const moitie = r.p.parts[i] / 2;
    r.p.parts[i] = moitie;
    const j = avant ? i : i + 1;
    r.p.enfants.splice(j, 0, f);
    r.p.parts.splice(j, 0, moitie);
    return;
  }
  remplacer(o, cibleId, { t: "d", sens, enfants: avant ? [f, r.n] : [r.n, f], parts: [1, 1] });
}

// --- shifted insertion -----------------------------------------------------

function decaler(racine, feuille, k) {
  const liste = cases(racine).slice();
  const total = liste.length;
  const i = liste.findIndex((c) => c.id === feuille.id);
  if (i >= 0) {
    liste.splice(i, 1);
    if (i < k) k -= 1;
  }
  liste.splice(k, 0, feuille);
  if (liste.length > total) {
    let v = -1;
    for (let j = k + 1; j < liste.length; j++) {
      if (liste[j].t === "v") { v = j; break; }
    }
    if (v < 0) {
      for (let j = k - 1; j >= 0; j--) {
        if (liste[j].t === "v") { v = j; break; }
      }
    }
    if (v < 0) return null;
    liste.splice(v, 1);
  }
  let n = 0;
  const reconstruire = (x) => {
    if (x.t !== "d") {
      const c = liste[n++];
      return c.t === "p" ? { t: "p", id: c.id, session: c.session } : { t: "v", id: c.id };
    }
    return { t: "d", sens: x.sens, enfants: x.enfants.map(reconstruire), parts: x.parts.slice() };
  };
  return reconstruire(racine);
}

// --- stored data -----------------------------------------------------------

function estObjet(x) {
  return x !== null && typeof x === "object" && !Array.isArray(x);
}

function texteBorne(x, max) {
  return typeof x === "string" && x.length >= 1 && x.length <= max;
}

function valider(n, p = 0) {
  if (!estObjet(n) || p > PROFONDEUR_MAX) return false;
  if (n.t === "p") return texteBorne(n.id, 64) && texteBorne(n.session, 128);
  if (n.t === "v") return texteBorne(n.id, 64);
  if (n.t !== "d") return false;
  if (n.sens !== "ligne" && n.sens !== "colonne") return false;
  if (!Array.isArray(n.enfants) || !Array.isArray(n.parts)) return false;
  if (n.enfants.length < 2 || n.parts.length !== n.enfants.length) return false;
  if (!n.parts.every((x) => typeof x === "number" && Number.isFinite(x) && x > 0)) return false;
  return n.enfants.every((e) => valider(e, p + 1));
}

function identifiants(n) {
  const vus = new Set();
  for (const c of cases(n)) {
    if (vus.has(c.id)) return false;
    vus.add(c.id);
  }
  return true;
}

function migrer(s) {
  if (!estObjet(s) || (s.version !== 1 && s.version !== 2) || !Array.isArray(s.onglets)) {
    return { etat: null, ecartes: 0, source: null };
  }
  const v2 = s.version === 2;
  const onglets = [];
  const idsOnglets = new Set();
  // A leaf shown in two tabs would give one panel two places in the
  // document: the later tab repeating an id is dropped like a bad one.
  const idsFeuilles = new Set();
  let ecartes = 0;
  for (const o of s.onglets) {
    const racine = estObjet(o) ? o.racine : undefined;
    const bon =
      estObjet(o) &&
      typeof o.id === "string" &&
      !idsOnglets.has(o.id) &&
      (racine === null ||
        (valider(racine) &&
          identifiants(racine) &&
          (v2 || !cases(racine).some((c) => c.t === "v")) &&
          !cases(racine).some((c) => idsFeuilles.has(c.id))));
    if (!bon) {
      ecartes++;
      continue;
    }
    idsOnglets.add(o.id);
    for (const c of cases(racine)) idsFeuilles.add(c.id);
    onglets.push({
      id: o.id,
      titre: typeof o.titre === "string" ? o.titre.slice(0, 60) : "",
      racine,
      actif: typeof o.actif === "string" ? o.actif : null,
      grille: v2 && typeof o.grille === "string" && modele(o.grille) ? o.grille : null,
    });
  }
  return {
    etat: {
      version: 2,
      onglets,
      ongletActif: typeof s.ongletActif === "string" ? s.ongletActif : null,
      lateral: !!s.lateral,
      profilDefaut: typeof s.profilDefaut === "string" ? s.profilDefaut : null,
      largeurLateral: v2 && typeof s.largeurLateral === "number" && Number.isFinite(s.largeurLateral)
        ? s.largeurLateral : null,
    },
    ecartes,
    source: s.version,
  };
}

function tailleMin(n, l, h, sep = 6) {
  if (!n || n.t !== "d") return { l, h };
  const tailles = n.enfants.map((e) => tailleMin(e, l, h, sep));
  const joints = sep * (tailles.length - 1);
  if (n.sens === "ligne") {
    return { l: tailles.reduce((a, t) => a + t.l, 0) + joints, h: Math.max(...tailles.map((t) => t.h)) };
  }
  return { l: Math.max(...tailles.map((t) => t.l)), h: tailles.reduce((a, t) => a + t.h, 0) + joints };
}

export const QuorDispo = {
  MAX_CELLULES, PROFONDEUR_MAX, MODELES, modele, cellules, grille, appliquer, decaler,
  valider, identifiants, migrer, tailleMin,
  // tree primitives without document access, used by the workspace model
  cases, feuilles, parent, remplacer, simplifier, simplifierNoeud, retirerFeuille, placer,
};

// Published in the page as its global of the layout rules: the very object
// the page's modules import.
globalThis.QuorDispo = QuorDispo;

export default QuorDispo;
