// The guide dialog, the about line and the diagnostics dialog.
import { rafraichirSaisies } from "./focus.mjs";
import { etat } from "./modele.mjs";
import { $ } from "./outils.mjs";
import { QuorPont } from "./pont.mjs";

// --- help and diagnostics ----------------------------------------------------------

export function identification(v) {
  if (typeof v !== "string" || !v) return "version indisponible";
  const i = v.indexOf("+");
  return i < 0 ? "v" + v : "v" + v.slice(0, i) + " — construction " + v.slice(i + 1);
}

let aideChargee = false;
export async function ouvrirAide(section) {
  const d = $("dialogue-aide");
  if (!aideChargee) {
    aideChargee = true;
    try {
      const r = await fetch("guide.html");
      if (!r.ok) throw new Error(String(r.status));
      $("contenu-aide").innerHTML = await r.text();
    } catch (_) {
      aideChargee = false;
      $("contenu-aide").textContent = "Mode d’emploi illisible.";
    }
    let v;
    try {
      v = await QuorPont.version();
    } catch (_) {
      v = null;
    }
    $("a-propos").textContent = "À propos : Quorvane " + identification(v)
      + ". Terminaux qui survivent à leurs fenêtres ; widget de terminal xterm.js (licence MIT).";
  }
  if (!d.open) d.showModal();
  allerDansAide(section);
  d.querySelector(".fermer-dialogue").focus();
  rafraichirSaisies();
}

// The guide's ids are looked up inside it: "onglets" also names the strip.
export function allerDansAide(section) {
  const contenu = $("contenu-aide");
  const cible = section ? contenu.querySelector("#" + CSS.escape(section)) : null;
  if (cible) cible.scrollIntoView({ block: "start" });
  else contenu.scrollTop = 0;
}

export function poserAide() {
  $("contenu-aide").addEventListener("click", (ev) => {
    const a = ev.target.closest && ev.target.closest('a[href^="#"]');
    if (!a) return;
    ev.preventDefault();
    allerDansAide(a.getAttribute("href").slice(1));
  });
}

export async function diagnostics() {
  const vues = [];
  for (const p of etat.panneaux.values()) {
    let flux = null;
    if (p.vue !== null) {
      try {
        flux = JSON.parse(await QuorPont.invoquer("etat_flux", { vueId: p.vue }));
      } catch (_) {
        flux = null;
      }
    }
    vues.push({ panneau: p.id, session: p.session, vue: p.vue, role: p.role, moteur: p.moteur, limites: p.limites, flux });
  }
  // The token authenticates the session's command marks: the text is meant
  // to be copied into reports, so it says whether there is one, never which.
  const sessions = etat.sessions.map((s) => {
    const c = Object.assign({}, s);
    delete c.jeton;
    c.jeton_present = typeof s.jeton === "string" && s.jeton.length > 0;
    return c;
  });
  const onglets = etat.onglets.map((o) => ({ id: o.id, titre: o.titre, racine: o.racine, actif: o.actif, agrandi: o.agrandi, grille: o.grille }));
  $("contenu-diagnostics").textContent = JSON.stringify({ sessions, profils: etat.profils, onglets, vues }, null, 1);
  const d = $("dialogue-diagnostics");
  if (!d.open) d.showModal();
  rafraichirSaisies();
}

export const ACTIONS = { ouvrirAide, diagnostics };
