// The page's one pop-up menu element (`#menu`), used for every menu: items,
// headings, separators and inserted elements, placement under or above its
// anchor, keys, closing and the focus given back. What each menu holds is
// menus.mjs and the views that open one.
import { cacherBulle } from "./bulles.mjs";
import { focusActif, rafraichirSaisies } from "./focus.mjs";
import { noterFocusAvantMenu, prendreFocusAvantMenu } from "./modele.mjs";
import { $, elem } from "./outils.mjs";

export function ouvrirMenu(ancre, items) {
  const menu = $("menu");
  cacherBulle();
  if (menu.hidden) noterFocusAvantMenu(document.activeElement);
  menu.replaceChildren();
  menu.classList.toggle("large", items.some((x) => x && x.element));
  for (const it of items) {
    if (it === "-") {
      menu.appendChild(elem("div", "menu-separateur")).setAttribute("role", "separator");
    } else if (it.titre !== undefined) {
      menu.appendChild(elem("div", "menu-titre", it.titre));
    } else if (it.element) {
      menu.appendChild(it.element);
    } else {
      const b = elem("button", "menu-item" + (it.danger ? " danger" : ""));
      b.type = "button";
      b.setAttribute("role", "menuitem");
      b.appendChild(elem("span", "menu-libelle", it.libelle));
      if (it.raccourci) b.appendChild(elem("kbd", "", it.raccourci));
      if (it.aide) b.dataset.aide = it.aide;
      if (it.desactive) {
        b.disabled = true;
        b.setAttribute("aria-disabled", "true");
      }
      b.addEventListener("click", () => {
        fermerMenu(false);
        if (it.action) it.action();
      });
      menu.appendChild(b);
    }
  }
  menu.hidden = false;
  const r = ancre.getBoundingClientRect();
  const l = menu.offsetWidth;
  const h = menu.offsetHeight;
  menu.style.left = Math.max(8, Math.min(r.left, innerWidth - l - 8)) + "px";
  let haut = r.bottom + 2;
  if (haut + h > innerHeight - 8) haut = Math.max(8, r.top - h);
  menu.style.top = haut + "px";
  const premier = elementsMenu()[0];
  if (premier) premier.focus();
  rafraichirSaisies();
}

export function elementsMenu() {
  return [...$("menu").querySelectorAll(".menu-item, .tuile")].filter((b) => !b.disabled);
}

export function fermerMenu(rendreFocus = true) {
  const menu = $("menu");
  if (menu.hidden) return;
  menu.hidden = true;
  cacherBulle();
  rafraichirSaisies();
  const f = prendreFocusAvantMenu();
  if (rendreFocus) {
    if (f && f.isConnected && f !== document.body) f.focus();
    else focusActif();
  }
}

export function poserMenu() {
  const menu = $("menu");
  menu.addEventListener("keydown", (ev) => {
    const liste = elementsMenu();
    const i = liste.indexOf(document.activeElement);
    const tuile = document.activeElement && document.activeElement.classList.contains("tuile");
    if (ev.key === "ArrowDown" || (tuile && ev.key === "ArrowRight")) {
      ev.preventDefault();
      if (liste.length) liste[(i + 1) % liste.length].focus();
    } else if (ev.key === "ArrowUp" || (tuile && ev.key === "ArrowLeft")) {
      ev.preventDefault();
      if (liste.length) liste[(i - 1 + liste.length) % liste.length].focus();
    } else if (ev.key === "Escape" || ev.key === "Tab") {
      ev.preventDefault();
      fermerMenu(true);
    }
  });
  document.addEventListener("pointerdown", (ev) => {
    if (!menu.hidden && !menu.contains(ev.target)) fermerMenu(false);
  }, true);
}
