// What the page's menus hold: a panel's, the layouts (with the selector of
// predefined layouts) and « Plus » with its sections. The pop-up element is
// menu.mjs; what the entries do is reached through the named actions.
import { agir } from "./actions.mjs";
import D from "./disposition.mjs";
import { activer } from "./focus.mjs";
import { fermerMenu, ouvrirMenu } from "./menu.mjs";
import { etat, feuilles, ongletCourant, ongletDe, peutAnnuler } from "./modele.mjs";
import { sessionInfos, titreOnglet } from "./noms.mjs";
import { elem } from "./outils.mjs";
import { varianteNuit } from "./preferences.mjs";

export function menuPanneau(p, ancre) {
  activer(p);
  const o = ongletDe(p.id);
  const seul = !o || feuilles(o.racine).length < 2;
  const s = sessionInfos(p.session);
  const items = [
    { libelle: "Nouveau terminal à droite", raccourci: "Ctrl+Maj+D", action: () => agir("nouveauTerminal", etat.profilDefaut, { cible: p.id, cote: "droite" }) },
    { libelle: "Nouveau terminal en dessous", raccourci: "Ctrl+Maj+E", action: () => agir("nouveauTerminal", etat.profilDefaut, { cible: p.id, cote: "bas" }) },
    { libelle: "Autre vue de ce terminal à droite", aide: "Affiche le même terminal une seconde fois (lecture seule), sans nouveau shell", action: () => agir("ouvrirVue", p.session, { cible: p.id, cote: "droite" }, false) },
    { libelle: "Autre vue de ce terminal en dessous", aide: "Affiche le même terminal une seconde fois (lecture seule), sous ce panneau", action: () => agir("ouvrirVue", p.session, { cible: p.id, cote: "bas" }, false) },
    "-",
    o && o.agrandi
      ? { libelle: "Restaurer la disposition", raccourci: "Ctrl+Maj+Entrée", desactive: seul, action: () => agir("basculerAgrandi") }
      : { libelle: "Agrandir ce panneau", raccourci: "Ctrl+Maj+Entrée", desactive: seul, action: () => agir("basculerAgrandi") },
    { libelle: "Déplacer vers un nouvel onglet", desactive: seul, action: () => { if (agir("deplacer", p.id, { nouvelOngletVide: true })) agir("proposerAnnulation"); } },
  ];
  for (const x of etat.onglets) {
    if (x === o) continue;
    items.push({ libelle: "Déplacer vers « " + titreOnglet(x) + " »", action: () => { if (agir("deplacer", p.id, { ongletId: x.id })) agir("proposerAnnulation"); } });
  }
  items.push(
    "-",
    { libelle: "Tout sélectionner", raccourci: "Ctrl+Maj+S", aide: "Tout le texte conservé, historique compris ; rien n’est envoyé au terminal", action: () => agir("toutSelectionner", p) },
    { libelle: "Historique des commandes…", raccourci: "Ctrl+Maj+H", aide: "Retrouver, copier ou réinsérer une commande (jamais exécutée)", action: () => agir("ouvrirHistorique", p) },
    { libelle: "Renommer le terminal…", raccourci: "F2", aide: "Nom affiché seulement : le terminal n’est ni recréé ni modifié", action: () => agir("demanderNom", p.session) },
    { libelle: s && s.favori ? "Retirer des favoris" : "Ajouter aux favoris", action: () => agir("basculerFavori", p.session) },
    "-",
    { libelle: "Masquer — le terminal continue", raccourci: "Ctrl+Maj+W", aide: "Retire cet affichage ; le terminal continue (liste Terminaux)", action: () => agir("fermerPanneau", p.id) },
    { libelle: "Arrêter le terminal…", danger: true, aide: "Termine le programme du terminal", action: () => agir("arreterTerminal", p.session) },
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
      agir("appliquerDisposition", m);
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
    { libelle: "À droite", raccourci: "Ctrl+Maj+D", action: () => agir("diviser", "droite") },
    { libelle: "En dessous", raccourci: "Ctrl+Maj+E", action: () => agir("diviser", "bas") },
    "-",
    { titre: "Dispositions (colonnes × lignes)" },
    { element: selecteurDispositions(o) },
    "-",
    { titre: "Disposition de l’onglet (" + n + (n > 1 ? " panneaux)" : " panneau)") },
    { libelle: "Colonnes égales", desactive: n < 2, action: () => agir("equilibrer", "colonnes") },
    { libelle: "Lignes égales", desactive: n < 2, action: () => agir("equilibrer", "lignes") },
    { libelle: "Grille", desactive: n < 3, action: () => agir("equilibrer", "grille") },
    { libelle: o && o.agrandi ? "Restaurer la disposition" : "Agrandir le panneau actif", raccourci: "Ctrl+Maj+Entrée", desactive: n < 2, action: () => agir("basculerAgrandi") },
    "-",
    { titre: "Réorganiser (aussi par glisser)" },
    ...[["gauche", "de gauche", "←"], ["droite", "de droite", "→"], ["haut", "du haut", "↑"], ["bas", "du bas", "↓"]].map(([d, l, f]) => ({
      libelle: "Échanger avec le panneau " + l, raccourci: "Alt+Maj+" + f, desactive: !agir("trouverVoisin", d), action: () => agir("echangerVoisin", d),
    })),
    { libelle: "Annuler la dernière disposition", raccourci: "Ctrl+Maj+Z", desactive: !peutAnnuler(), action: () => agir("annulerDisposition") },
  ]);
}

export function menuPlus(ancre) {
  ouvrirMenu(ancre, [
    { libelle: "Mode d’emploi", raccourci: "F1", action: () => agir("ouvrirAide") },
    { libelle: "Raccourcis clavier", action: () => agir("ouvrirAide", "raccourcis") },
    "-",
    ...sectionFond(),
    "-",
    ...sectionSouris(),
    "-",
    ...sectionMascotte(),
    "-",
    { libelle: "Diagnostics techniques", action: () => agir("diagnostics") },
  ]);
}

// --- sections of « Plus » ------------------------------------------------------------

export function sectionFond() {
  const coche = (c) => (etat.apparence === c ? " ✓" : "");
  const p = etat.personnalisation;
  const v = varianteNuit();
  return [
    { titre: "Fond des terminaux" },
    { libelle: "Assombri (" + (p ? p.fond_terminal : "indisponible") + ")" + coche("assombri"), desactive: !p,
      aide: "Fond plus sombre ; couleurs du texte Kali Dark inchangées", action: () => agir("choisirFond", "assombri") },
    { libelle: "Kali Dark d’origine (" + (etat.theme ? etat.theme.fond : "") + ")" + coche("kali"),
      aide: "Fond exact du thème Kali Dark", action: () => agir("choisirFond", "kali") },
    { libelle: ((v && v.libelle) || "Variante bleu nuit") + coche("nuit"), desactive: !v,
      aide: "Essai : interface bleu nuit, terminaux noirs ; réversible, non retenue par défaut", action: () => agir("choisirFond", "nuit") },
  ];
}

export function sectionSouris() {
  const coche = (k) => (etat.souris[k] ? " ✓" : "");
  return [
    { titre: "Souris dans les terminaux" },
    { libelle: "Clic droit : coller" + coche("collerClicDroit"), aide: "Colle sans valider (aucune Entrée ajoutée). Maj + clic droit : menu du panneau", action: () => agir("basculerSouris", "collerClicDroit") },
    { libelle: "Copier la sélection automatiquement" + coche("copierSelection"), aide: "Copie le texte sélectionné au relâchement du bouton ; une sélection vide ne change rien", action: () => agir("basculerSouris", "copierSelection") },
    { libelle: "Clic central : envoyer Entrée" + coche("entreeClicCentral"), aide: "Une seule Entrée, au seul terminal cliqué", action: () => agir("basculerSouris", "entreeClicCentral") },
    { libelle: "Ctrl+V transmis au programme (Vim…)" + coche("ctrlVApplication"), aide: "Coché : Ctrl+V est envoyé au programme du terminal au lieu de coller ; clic droit et Ctrl+Maj+V collent toujours", action: () => agir("basculerSouris", "ctrlVApplication") },
  ];
}

export function sectionMascotte() {
  const m = etat.mascotte;
  const coche = (k, v) => (m[k] === v ? " ✓" : "");
  const personnage = m.illustration !== "personnage";
  const anime = personnage || m.affichage !== "animee";
  const item = (libelle, aide, k, v, desactive = false) => ({ libelle: libelle + coche(k, v), aide, desactive, action: () => agir("choisirMascotte", k, v) });
  return [
    { titre: "Mascotte du volet" },
    item("Personnage adaptatif", "Personnage entier, buste ou logo selon la place disponible", "illustration", "personnage"),
    item("Logo uniquement", "Toujours le logo, même avec beaucoup de place", "illustration", "logo"),
    item("Masquée", "Aucune illustration dans le volet", "illustration", "masquee"),
    item("Animée", "Réagit au terminal sélectionné (ouverture, commande longue, réponse attendue) ; discrète, 30 images/s au plus", "affichage", "animee", personnage),
    item("Statique", "Mêmes postures selon le terminal, sans mouvement", "affichage", "statique", personnage),
    item("Au sol", "Respiration, pieds au sol (réglage initial)", "mode", "sol", anime),
    item("En vol", "Vol stationnaire, cape au vent", "mode", "vol", anime),
    item("Mouvements faibles", "Amplitude réduite de moitié (réglage initial)", "intensite", "faible", anime),
    item("Mouvements normaux", "Amplitude d’origine", "intensite", "normale", anime),
  ];
}

export const ACTIONS = { menuPanneau, menuDisposition, menuPlus };
