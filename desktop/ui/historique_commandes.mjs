// The command history of each terminal, kept by the page from its shell's
// marks, and its dialog: search, copy, re-insert without running.
import { confirmer } from "./confirmation.mjs";
import { rafraichirSaisies } from "./focus.mjs";
import { effacerHistoriqueDe, etat, noterEntree } from "./modele.mjs";
import { libelleProfil, nomAffiche, sessionInfos } from "./noms.mjs";
import { $, elem, lettre } from "./outils.mjs";

// --- command history -------------------------------------------------------------------

const H = { p: null, liste: [], choix: 0, montrees: 0 };
// Rows are built in slices as the list scrolls: a keystroke in the search
// field rebuilds only what can be seen.
export const TRANCHE_HISTORIQUE = 60;

export function noterCommande(session, n, texte) {
  if (!noterEntree(session, n, texte)) return;
  if ($("dialogue-historique").open && H.p && H.p.session === session) rendreHistorique();
}

// The dialog follows the activity of the panel it was opened for (a
// re-insertion waits for the prompt).
export function activiteChangee(p) {
  if (H.p === p && $("dialogue-historique").open) rendreHistorique();
}

export function ouvrirHistorique(p) {
  H.p = p;
  H.choix = 0;
  $("recherche-historique").value = "";
  rendreHistorique();
  const d = $("dialogue-historique");
  if (!d.open) d.showModal();
  $("recherche-historique").focus();
  rafraichirSaisies();
}

export function refusReinsertion(e) {
  const p = H.p;
  if (!e) return "Aucune commande choisie.";
  if (e.texte === null) return "Commande masquée : non conservée.";
  // eslint-disable-next-line no-control-regex -- a control character is what refuses the line
  if (/[\x00-\x1f\x7f]/.test(e.texte)) return "Commande sur plusieurs lignes ou avec caractère de contrôle : copiez-la (jamais réinsérée).";
  if (!p || p.detruit || !p.racine.isConnected || p.vue === null) return "Affichage fermé : revenez au terminal.";
  if (p.role !== "writer") return "Lecture seule : demandez le contrôle pour réinsérer.";
  if (p.activite === "inconnu") return "État du shell inconnu : réinsertion possible à la prochaine invite.";
  if (p.activite !== "invite") return "Commande en cours : réinsertion possible à la prochaine invite.";
  return null;
}

export function rendreHistorique() {
  const p = H.p;
  if (!p) return;
  const s = sessionInfos(p.session);
  const source = s ? nomAffiche(s) + " · " + libelleProfil(s.profil) : "terminal";
  const liste = $("liste-historique");
  const etatL = $("etat-historique");
  liste.replaceChildren();
  const h = etat.historiques.get(p.session);
  if (!s || !s.jeton) {
    $("source-historique").textContent = source;
    etatL.textContent = s && s.profil === "cmd"
      ? "Disponibilité limitée : sh ne transmet pas ses commandes. Dans le terminal : ↑ ou history."
      : "Historique indisponible pour ce terminal (lancé par une version antérieure ou sans intégration du shell). L’historique natif reste dans le shell : ↑ ou history.";
    H.liste = [];
  } else {
    const toutes = h ? [...h.entrees.values()].sort((a, b) => b.n - a.n) : [];
    let ligne = source + " — commandes reçues depuis l’ouverture de cette fenêtre, en mémoire seulement";
    if (h && !h.efface && toutes.length) {
      const K = Math.min(...toutes.map((e) => e.n)) - 1;
      if (K > 0) ligne += " ; " + K + " commande(s) antérieure(s) non disponible(s) ici (↑ ou history dans le shell)";
    }
    $("source-historique").textContent = ligne;
    const q = $("recherche-historique").value.trim().toLowerCase();
    const unique = $("sans-repetitions").checked;
    const vus = new Set();
    H.liste = toutes.filter((e) => {
      if (q && (e.texte === null || !e.texte.toLowerCase().includes(q))) return false;
      if (unique && e.texte !== null) {
        if (vus.has(e.texte)) return false;
        vus.add(e.texte);
      }
      return true;
    });
    etatL.textContent = toutes.length === 0 ? "Aucune commande reçue depuis l’ouverture de cette fenêtre."
      : H.liste.length === 0 ? "Aucune commande ne correspond." : H.liste.length + " commande(s)";
  }
  H.choix = Math.max(0, Math.min(H.choix, H.liste.length - 1));
  H.montrees = 0;
  etendreHistorique(Math.max(TRANCHE_HISTORIQUE, H.choix + 1));
  const choisie = liste.querySelector(".choisie");
  if (choisie) choisie.scrollIntoView({ block: "nearest" });
  const e = H.liste[H.choix] || null;
  const refus = refusReinsertion(e);
  const r = $("reinserer-historique");
  r.disabled = !!refus;
  r.dataset.aide = refus || "Place la commande à l’invite, sans l’exécuter (Entrée)";
  $("copier-historique").disabled = !e || e.texte === null;
  $("effacer-historique").disabled = !h || h.entrees.size === 0;
}

export function ligneHistorique(e, i) {
  const li = elem("div", "entree-historique" + (i === H.choix ? " choisie" : ""));
  li.setAttribute("role", "option");
  li.setAttribute("aria-selected", String(i === H.choix));
  li.dataset.indice = String(i);
  const heure = elem("span", "heure-historique", e.heure);
  heure.dataset.aide = "Heure de réception par cette fenêtre (début de la commande)";
  li.appendChild(heure);
  if (e.texte === null) li.appendChild(elem("span", "texte-historique masquee", "Commande masquée (possiblement sensible) : non conservée"));
  else li.appendChild(elem("span", "texte-historique", e.texte));
  if (e.texte && e.texte.includes("\n")) li.appendChild(elem("span", "marque-historique", "plusieurs lignes"));
  return li;
}

export function etendreHistorique(jusqua) {
  const fin = Math.min(H.liste.length, jusqua);
  if (fin <= H.montrees) return;
  const fragment = document.createDocumentFragment();
  for (let i = H.montrees; i < fin; i++) fragment.appendChild(ligneHistorique(H.liste[i], i));
  H.montrees = fin;
  $("liste-historique").appendChild(fragment);
}

export function reinsererHistorique() {
  const e = H.liste[H.choix] || null;
  const refus = refusReinsertion(e);
  if (refus) {
    $("etat-historique").textContent = refus;
    return;
  }
  const p = H.p;
  $("dialogue-historique").close();
  p.saisir(e.texte);
  p.focus();
}

export async function copierHistorique() {
  const e = H.liste[H.choix] || null;
  if (!e || e.texte === null) return;
  try {
    await navigator.clipboard.writeText(e.texte);
    $("etat-historique").textContent = "Commande copiée.";
  } catch (_) {
    $("etat-historique").textContent = "Copie impossible.";
  }
}

export async function effacerHistorique() {
  const p = H.p;
  $("dialogue-historique").close();
  const ok = await confirmer("Effacer l’historique de Quorvane ?",
    "Les commandes gardées par cette fenêtre pour ce terminal seront oubliées. L’historique du shell (↑, history, fichier ~/.bash_history) n’est pas modifié.", "Effacer");
  if (ok && p) effacerHistoriqueDe(p.session);
  if (p) ouvrirHistorique(p);
}

export function installerHistorique() {
  const champ = $("recherche-historique");
  // WebKit gives Escape in a search field to the field (it empties it) and
  // the dialog never sees the key: its footer promises Escape closes it,
  // wherever the focus is.
  $("dialogue-historique").addEventListener("keydown", (ev) => {
    if (ev.key !== "Escape" || ev.isComposing) return;
    ev.preventDefault();
    ev.stopPropagation();
    $("dialogue-historique").close();
  }, true);
  champ.addEventListener("input", () => {
    H.choix = 0;
    rendreHistorique();
  });
  $("sans-repetitions").addEventListener("change", () => {
    H.choix = 0;
    rendreHistorique();
    champ.focus();
  });
  champ.addEventListener("keydown", (ev) => {
    if (ev.key === "ArrowDown" || ev.key === "ArrowUp") {
      ev.preventDefault();
      H.choix = Math.max(0, Math.min(H.liste.length - 1, H.choix + (ev.key === "ArrowDown" ? 1 : -1)));
      rendreHistorique();
    } else if (ev.key === "Enter") {
      ev.preventDefault();
      reinsererHistorique();
    } else if (ev.ctrlKey && ev.shiftKey && !ev.altKey && lettre(ev) === "C") {
      ev.preventDefault();
      copierHistorique();
    }
  });
  const liste = $("liste-historique");
  liste.addEventListener("scroll", () => {
    if (liste.scrollTop + liste.clientHeight > liste.scrollHeight - 200) etendreHistorique(H.montrees + TRANCHE_HISTORIQUE);
  });
  liste.addEventListener("click", (ev) => {
    const li = ev.target.closest(".entree-historique");
    if (!li) return;
    H.choix = Number(li.dataset.indice);
    rendreHistorique();
    $("recherche-historique").focus();
  });
  liste.addEventListener("dblclick", (ev) => {
    const li = ev.target.closest(".entree-historique");
    if (!li) return;
    H.choix = Number(li.dataset.indice);
    reinsererHistorique();
  });
  $("reinserer-historique").addEventListener("click", reinsererHistorique);
  $("copier-historique").addEventListener("click", copierHistorique);
  $("effacer-historique").addEventListener("click", effacerHistorique);
}

export const ACTIONS = { ouvrirHistorique };
