// The tab strip: titles, states and halos, renaming, closing and reopening.
import { agir } from "./actions.mjs";
import { notifier } from "./avis.mjs";
import { focusActif } from "./focus.mjs";
import { ouvrirMenu } from "./menu.mjs";
import { commencerRenommage, differer, etat, feuilles, finirRenommage, interaction, nommerOnglet, panneauActif, retirerOnglet, zoneRetenue } from "./modele.mjs";
import { etatOnglet, etatPanneau, panneauxOnglet, titreOnglet } from "./noms.mjs";
import { $, bouton, elem, icone } from "./outils.mjs";

// --- tab strip ---------------------------------------------------------------------------

const halos = new Map();

export const AIDE_ETAT = {
  commande: "Commande en cours",
  attente: "Commande en attente d’une réponse (read)",
  invite: "Prêt : le shell attend une commande",
  inconnu: "État de la commande inconnu (intégration du shell absente ou pas encore d’invite)",
  deconnecte: "Affichage déconnecté ; le terminal peut continuer",
};
export const ORDRE_ETATS = [["attente", "réponse attendue"], ["commande", "en cours"], ["invite", "prêt"], ["inconnu", "état inconnu"], ["deconnecte", "déconnecté"]];

export function marquerOnglet(o) {
  const el = document.querySelector('#onglets .onglet[data-id="' + CSS.escape(o.id) + '"]');
  if (!el) return;
  const e = etatOnglet(o);
  el.dataset.etat = e;
  const comptes = new Map();
  for (const p of panneauxOnglet(o)) comptes.set(etatPanneau(p), (comptes.get(etatPanneau(p)) || 0) + 1);
  let detail = "";
  if (comptes.size > 1) {
    const total = [...comptes.values()].reduce((a, b) => a + b, 0);
    detail = " (" + total + " terminaux : " + ORDRE_ETATS.filter(([k]) => comptes.has(k)).map(([k, l]) => comptes.get(k) + " " + l).join(", ") + ")";
  }
  const aide = titreOnglet(o) + " — " + AIDE_ETAT[e] + detail;
  el.dataset.aide = aide;
  el.setAttribute("aria-label", aide);
  el.classList.toggle("attente", e === "attente");
  el.classList.toggle("signal", panneauxOnglet(o).some((p) => !p.el.alerte.hidden && (p.el.alerte.classList.contains("grave") || p.el.alerte.classList.contains("demande"))));
  if (e !== "commande") {
    clearTimeout(halos.get(o.id));
    halos.delete(o.id);
    el.classList.remove("occupe");
  } else if (!el.classList.contains("occupe") && !halos.has(o.id)) {
    halos.set(o.id, setTimeout(() => {
      halos.delete(o.id);
      const x = etat.onglets.find((y) => y.id === o.id);
      const el2 = document.querySelector('#onglets .onglet[data-id="' + CSS.escape(o.id) + '"]');
      if (x && el2 && etatOnglet(x) === "commande") el2.classList.add("occupe");
    }, 250));
  }
}

export function rendreOnglets() {
  const bande = $("onglets");
  const actif = panneauActif();
  agir("suivreSelection", actif ? actif.session : null, actif ? etatPanneau(actif) : "inconnu");
  // The tabs are built again only once no press or drag holds one of
  // them: meanwhile their states are refreshed in place.
  const retenue = zoneRetenue("onglets");
  if (retenue) differer("onglets");
  if (interaction.renommage || retenue) {
    etat.onglets.forEach(marquerOnglet);
    return;
  }
  const focusSur = document.activeElement && document.activeElement.closest && document.activeElement.closest("#onglets .onglet");
  const idFocus = focusSur ? focusSur.dataset.id : null;
  const anciens = new Map([...bande.querySelectorAll(".onglet")].map((el) => [el.dataset.id, el.classList.contains("occupe")]));
  bande.replaceChildren();
  etat.onglets.forEach((o, i) => {
    const el = elem("div", "onglet" + (o.id === etat.ongletActif ? " actif" : ""));
    el.dataset.id = o.id;
    el.setAttribute("role", "tab");
    el.setAttribute("aria-selected", String(o.id === etat.ongletActif));
    el.tabIndex = o.id === etat.ongletActif ? 0 : -1;
    el.appendChild(elem("span", "libelle-onglet", titreOnglet(o)));
    const f = bouton("fermer-onglet icone", undefined, "Masquer l’onglet — les terminaux continuent en arrière-plan (Rouvrir possible)", (ev) => {
      ev.stopPropagation();
      fermerOnglet(o);
    });
    f.setAttribute("aria-label", "Masquer l’onglet — les terminaux continuent");
    f.appendChild(icone("i-fermer"));
    el.appendChild(f);
    if (anciens.get(o.id) && etatOnglet(o) === "commande") el.classList.add("occupe");
    el.addEventListener("pointerdown", (ev) => {
      if (ev.button === 0 && !ev.target.closest("button, input")) agir("armerGlisser", ev, el, { type: "onglet", id: o.id });
    });
    el.addEventListener("click", () => {
      if (!interaction.appuiGlisse) agir("choisirOnglet", o.id);
    });
    el.addEventListener("dblclick", () => renommerOnglet(o));
    el.addEventListener("contextmenu", (ev) => {
      ev.preventDefault();
      ouvrirMenu(el, [
        { libelle: "Renommer l’onglet", action: () => renommerOnglet(o) },
        { libelle: "Déplacer à gauche", raccourci: "Ctrl+Maj+Pg préc.", desactive: i === 0, action: () => { agir("choisirOnglet", o.id); agir("decalerOnglet", -1); } },
        { libelle: "Déplacer à droite", raccourci: "Ctrl+Maj+Pg suiv.", desactive: i === etat.onglets.length - 1, action: () => { agir("choisirOnglet", o.id); agir("decalerOnglet", 1); } },
        "-",
        { libelle: "Masquer l’onglet — les terminaux continuent", aide: "Retire les affichages de l’onglet ; « Rouvrir » dans l’avis", action: () => fermerOnglet(o) },
      ]);
    });
    el.addEventListener("keydown", (ev) => {
      const n = etat.onglets.length;
      if (ev.key === "ArrowRight" || ev.key === "ArrowLeft") {
        ev.preventDefault();
        const j = (etat.onglets.indexOf(o) + (ev.key === "ArrowRight" ? 1 : n - 1)) % n;
        agir("choisirOnglet", etat.onglets[j].id, { focus: false });
        const cible = bande.querySelector('.onglet[data-id="' + CSS.escape(etat.onglets[j].id) + '"]');
        if (cible) cible.focus();
      } else if (ev.key === "Enter" || ev.key === "ArrowDown") {
        ev.preventDefault();
        agir("choisirOnglet", o.id);
      } else if (ev.key === "F2") {
        ev.preventDefault();
        renommerOnglet(o);
      } else if (ev.key === "Delete") {
        ev.preventDefault();
        fermerOnglet(o);
      }
    });
    bande.appendChild(el);
  });
  etat.onglets.forEach(marquerOnglet);
  if (idFocus) {
    const el = bande.querySelector('.onglet[data-id="' + CSS.escape(idFocus) + '"]');
    if (el) el.focus();
  }
  mesurerBande();
}

// Measuring the strip forces a layout of the whole page: done once per
// frame, never inside a render.
let bandeAMesurer = false;
export function mesurerBande() {
  if (bandeAMesurer) return;
  bandeAMesurer = true;
  requestAnimationFrame(() => {
    bandeAMesurer = false;
    const bande = $("onglets");
    $("liste-onglets").hidden = !(bande.scrollWidth > bande.clientWidth + 1);
    const montre = bande.querySelector(".onglet.actif");
    if (montre) montre.scrollIntoView({ block: "nearest", inline: "nearest" });
  });
}

export function fermerOnglet(o) {
  const copie = JSON.parse(JSON.stringify({ id: o.id, titre: o.titre, racine: o.racine, grille: o.grille }));
  const ids = feuilles(o.racine).map((f) => f.id);
  for (const id of ids) agir("fermerPanneau", id, false);
  retirerOnglet(o);
  agir("rendre");
  focusActif();
  if (ids.length) {
    notifier(ids.length === 1 ? "Onglet fermé : le terminal continue en arrière-plan."
      : "Onglet fermé : " + ids.length + " terminaux continuent en arrière-plan.",
    { libelle: "Rouvrir", action: () => agir("rouvrirOnglet", copie) });
  }
}

export function renommerOnglet(o) {
  const el = document.querySelector('#onglets .onglet[data-id="' + CSS.escape(o.id) + '"]');
  if (!el || interaction.renommage) return;
  const libelle = el.querySelector(".libelle-onglet");
  const champ = elem("input", "renommer");
  champ.maxLength = 60;
  champ.setAttribute("aria-label", "Nom de l’onglet");
  champ.value = titreOnglet(o);
  commencerRenommage(champ);
  libelle.replaceWith(champ);
  let fini = false;
  const finir = (garder) => {
    if (fini) return;
    fini = true;
    if (garder) nommerOnglet(o, champ.value);
    finirRenommage();
    agir("rendre");
    focusActif();
  };
  for (const t of ["keydown", "keyup", "keypress", "click", "dblclick", "pointerdown"]) champ.addEventListener(t, (ev) => ev.stopPropagation());
  champ.addEventListener("keydown", (ev) => {
    if (ev.key === "Enter") { ev.preventDefault(); finir(true); }
    else if (ev.key === "Escape") { ev.preventDefault(); finir(false); }
  });
  champ.addEventListener("blur", () => finir(true));
  champ.focus();
  champ.select();
}

export const ACTIONS = { rendreOnglets };
