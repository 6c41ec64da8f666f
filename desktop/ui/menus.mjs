// Menus (the panel's, layouts, Plus), notices, tooltips and the
// confirmation dialog.
import D from "./disposition.mjs";
import { diagnostics, ouvrirAide } from "./aide.mjs";
import { sectionFond, sectionMascotte, sectionSouris } from "./apparence.mjs";
import { ouvrirHistorique } from "./historique_commandes.mjs";
import { etat, feuilles, ongletCourant, ongletDe, peutAnnuler } from "./modele.mjs";
import { titreOnglet } from "./onglets.mjs";
import { annulerDisposition, appliquerDisposition, basculerAgrandi, deplacer, echangerVoisin, equilibrer, fermerPanneau, proposerAnnulation, trouverVoisin } from "./operations.mjs";
import { $, bouton, elem, icone } from "./outils.mjs";
import { toutSelectionner } from "./raccourcis.mjs";
import { activer, focusActif, rafraichirSaisies } from "./rendu.mjs";
import { arreterTerminal, basculerFavori, demanderNom, diviser, nouveauTerminal, ouvrirVue, sessionInfos } from "./sessions.mjs";

// --- menus -----------------------------------------------------------------------------

export let focusAvantMenu = null;

export function ouvrirMenu(ancre, items) {
  const menu = $("menu");
  cacherBulle();
  if (menu.hidden) focusAvantMenu = document.activeElement;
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
  if (rendreFocus) {
    const f = focusAvantMenu;
    if (f && f.isConnected && f !== document.body) f.focus();
    else focusActif();
  }
  focusAvantMenu = null;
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

export function menuPanneau(p, ancre) {
  activer(p);
  const o = ongletDe(p.id);
  const seul = !o || feuilles(o.racine).length < 2;
  const s = sessionInfos(p.session);
  const items = [
    { libelle: "Nouveau terminal à droite", raccourci: "Ctrl+Maj+D", action: () => nouveauTerminal(etat.profilDefaut, { cible: p.id, cote: "droite" }) },
    { libelle: "Nouveau terminal en dessous", raccourci: "Ctrl+Maj+E", action: () => nouveauTerminal(etat.profilDefaut, { cible: p.id, cote: "bas" }) },
    { libelle: "Autre vue de ce terminal à droite", aide: "Affiche le même terminal une seconde fois (lecture seule), sans nouveau shell", action: () => ouvrirVue(p.session, { cible: p.id, cote: "droite" }, false) },
    { libelle: "Autre vue de ce terminal en dessous", aide: "Affiche le même terminal une seconde fois (lecture seule), sous ce panneau", action: () => ouvrirVue(p.session, { cible: p.id, cote: "bas" }, false) },
    "-",
    o && o.agrandi
      ? { libelle: "Restaurer la disposition", raccourci: "Ctrl+Maj+Entrée", desactive: seul, action: basculerAgrandi }
      : { libelle: "Agrandir ce panneau", raccourci: "Ctrl+Maj+Entrée", desactive: seul, action: basculerAgrandi },
    { libelle: "Déplacer vers un nouvel onglet", desactive: seul, action: () => { if (deplacer(p.id, { nouvelOngletVide: true })) proposerAnnulation(); } },
  ];
  for (const x of etat.onglets) {
    if (x === o) continue;
    items.push({ libelle: "Déplacer vers « " + titreOnglet(x) + " »", action: () => { if (deplacer(p.id, { ongletId: x.id })) proposerAnnulation(); } });
  }
  items.push(
    "-",
    { libelle: "Tout sélectionner", raccourci: "Ctrl+Maj+S", aide: "Tout le texte conservé, historique compris ; rien n’est envoyé au terminal", action: () => toutSelectionner(p) },
    { libelle: "Historique des commandes…", raccourci: "Ctrl+Maj+H", aide: "Retrouver, copier ou réinsérer une commande (jamais exécutée)", action: () => ouvrirHistorique(p) },
    { libelle: "Renommer le terminal…", raccourci: "F2", aide: "Nom affiché seulement : le terminal n’est ni recréé ni modifié", action: () => demanderNom(p.session) },
    { libelle: s && s.favori ? "Retirer des favoris" : "Ajouter aux favoris", action: () => basculerFavori(p.session) },
    "-",
    { libelle: "Masquer — le terminal continue", raccourci: "Ctrl+Maj+W", aide: "Retire cet affichage ; le terminal continue (liste Terminaux)", action: () => fermerPanneau(p.id) },
    { libelle: "Arrêter le terminal…", danger: true, aide: "Termine le programme du terminal", action: () => arreterTerminal(p.session) },
  );
  ouvrirMenu(ancre, items);
}

export function apercu(m) {
  const a = elem("div", "apercu");
  const dessiner = (forme, parent, part) => {
    const el = elem("div", forme === "c" ? "apercu-case" : "apercu-division " + forme.sens);
    el.style.flex = part + " 1 0";
    if (forme !== "c") forme.enfants.forEach((e, i) => dessiner(e, el, forme.parts[i]));
    parent.appendChild(el);
  };
  dessiner(m.modele, a, 1);
  return a;
}

export function selecteurDispositions(o) {
  const g = elem("div", "selecteur-dispositions");
  g.setAttribute("role", "group");
  g.setAttribute("aria-label", "Dispositions prédéfinies");
  const n = o ? feuilles(o.racine).length : 0;
  for (const m of D.MODELES) {
    const C = D.cellules(m.modele);
    const t = elem("button", "tuile");
    t.type = "button";
    t.setAttribute("role", "menuitemradio");
    t.dataset.dispo = m.id;
    t.setAttribute("aria-label", m.nom);
    const choisi = !!o && o.grille === m.id;
    t.setAttribute("aria-checked", String(choisi));
    t.classList.toggle("choisie", choisi);
    if (C < n) {
      t.disabled = true;
      t.dataset.aide = m.nom + " : " + C + " cellules pour " + n + " panneaux";
    } else {
      const K = C - n;
      t.dataset.aide = m.nom + (K > 0 ? " — " + K + (K > 1 ? " cellules libres" : " cellule libre") + ", aucun terminal créé" : "");
    }
    t.appendChild(apercu(m));
    t.appendChild(elem("span", "court", m.court));
    t.addEventListener("click", () => {
      fermerMenu(false);
      appliquerDisposition(m);
    });
    g.appendChild(t);
  }
  return g;
}

export function menuDisposition(ancre) {
  const o = ongletCourant();
  const n = o ? feuilles(o.racine).length : 0;
  ouvrirMenu(ancre, [
    { titre: "Nouveau terminal" },
    { libelle: "À droite", raccourci: "Ctrl+Maj+D", action: () => diviser("droite") },
    { libelle: "En dessous", raccourci: "Ctrl+Maj+E", action: () => diviser("bas") },
    "-",
    { titre: "Dispositions (colonnes × lignes)" },
    { element: selecteurDispositions(o) },
    "-",
    { titre: "Disposition de l’onglet (" + n + (n > 1 ? " panneaux)" : " panneau)") },
    { libelle: "Colonnes égales", desactive: n < 2, action: () => equilibrer("colonnes") },
    { libelle: "Lignes égales", desactive: n < 2, action: () => equilibrer("lignes") },
    { libelle: "Grille", desactive: n < 3, action: () => equilibrer("grille") },
    { libelle: o && o.agrandi ? "Restaurer la disposition" : "Agrandir le panneau actif", raccourci: "Ctrl+Maj+Entrée", desactive: n < 2, action: basculerAgrandi },
    "-",
    { titre: "Réorganiser (aussi par glisser)" },
    ...[["gauche", "de gauche", "←"], ["droite", "de droite", "→"], ["haut", "du haut", "↑"], ["bas", "du bas", "↓"]].map(([d, l, f]) => ({
      libelle: "Échanger avec le panneau " + l, raccourci: "Alt+Maj+" + f, desactive: !trouverVoisin(d), action: () => echangerVoisin(d),
    })),
    { libelle: "Annuler la dernière disposition", raccourci: "Ctrl+Maj+Z", desactive: !peutAnnuler(), action: annulerDisposition },
  ]);
}

export function menuPlus(ancre) {
  ouvrirMenu(ancre, [
    { libelle: "Mode d’emploi", raccourci: "F1", action: () => ouvrirAide() },
    { libelle: "Raccourcis clavier", action: () => ouvrirAide("raccourcis") },
    "-",
    ...sectionFond(),
    "-",
    ...sectionSouris(),
    "-",
    ...sectionMascotte(),
    "-",
    { libelle: "Diagnostics techniques", action: diagnostics },
  ]);
}

// --- notices ------------------------------------------------------------------------------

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

// --- tooltips -----------------------------------------------------------------------------

export let bulleMinuterie = null;
export let bulleElement = null;

export function montrerBulle(el) {
  if (bulleElement === el) return;
  cacherBulle();
  if (el.closest(".terminal")) return;
  bulleElement = el;
  bulleMinuterie = setTimeout(() => {
    const b = $("infobulle");
    if (!el.isConnected || el.getClientRects().length === 0 || !el.dataset.aide) return;
    b.textContent = el.dataset.aide;
    b.hidden = false;
    const r = el.getBoundingClientRect();
    const w = b.offsetWidth;
    const h = b.offsetHeight;
    let x = r.left + r.width / 2 - w / 2;
    x = Math.max(8, Math.min(x, innerWidth - w - 8));
    let y = r.bottom + 6;
    if (y + h > innerHeight - 10) y = r.top - 6 - h;
    b.style.left = x + "px";
    b.style.top = y + "px";
  }, 450);
}

export function cacherBulle() {
  clearTimeout(bulleMinuterie);
  bulleMinuterie = null;
  bulleElement = null;
  $("infobulle").hidden = true;
}

export function poserBulles() {
  const entrer = (ev) => {
    const el = ev.target.closest && ev.target.closest("[data-aide]");
    if (el) montrerBulle(el);
    else if (bulleElement && !bulleElement.contains(ev.target)) cacherBulle();
  };
  document.addEventListener("mouseover", entrer);
  document.addEventListener("focusin", entrer);
  document.addEventListener("pointerdown", cacherBulle, true);
  document.addEventListener("keydown", cacherBulle, true);
}

// --- confirmation -------------------------------------------------------------------------

export let confirmationEnCours = null;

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

