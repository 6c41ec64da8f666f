// Small helpers of the page: elements, icons, buttons, stored values.
export const $ = (id) => document.getElementById(id);
// What the window program calls into (fenetreReduite) and its tests read
// (pret): the page's one global of its own.
export const quor = (globalThis.quor = globalThis.quor || {});
quor.pret = false;

// --- identifiers and small helpers ---------------------------------------------

// What a failure says, whether it came as an error or as a plain value.
export function texteErreur(e) {
  if (e && typeof e === "object" && "message" in e) return String(e.message);
  return String(e);
}

export function elem(balise, classe, texte) {
  const e = document.createElement(balise);
  if (classe) e.className = classe;
  if (texte !== undefined) e.textContent = texte;
  return e;
}

export function icone(nom) {
  const ns = "http://www.w3.org/2000/svg";
  const svg = document.createElementNS(ns, "svg");
  svg.setAttribute("class", "ico");
  svg.setAttribute("aria-hidden", "true");
  const u = document.createElementNS(ns, "use");
  u.setAttribute("href", "#" + nom);
  svg.appendChild(u);
  return svg;
}

export function bouton(classe, texte, aide, action) {
  const b = elem("button", classe, texte);
  b.type = "button";
  if (aide) b.dataset.aide = aide;
  if (action) b.addEventListener("click", action);
  return b;
}

export function lireStockage(cle) {
  try {
    const t = localStorage.getItem(cle);
    return t === null ? null : JSON.parse(t);
  } catch (_) {
    return null;
  }
}

export function ecrireStockage(cle, valeur) {
  try {
    localStorage.setItem(cle, JSON.stringify(valeur));
  } catch (_) {
    // a storage that refuses writes keeps the choice for this run only
  }
}


// A key event's letter, upper case, from the key's place on the keyboard
// when it is a letter key (so a shortcut holds whatever the layout or Shift).
export function lettre(e) {
  if (/^Key[A-Z]$/.test(e.code || "")) return e.code.slice(3);
  return (e.key || "").toUpperCase();
}
