// Colours of the terminals and of the page (the reference theme, the
// darkened and night variants) and the side list's illustration and mascot.
import QuorMascotte from "./mascotte.mjs";
import { notifier } from "./avis.mjs";
import { focusActif } from "./focus.mjs";
import { etat } from "./modele.mjs";
import { $, ecrireStockage, lireStockage, quor, texteErreur } from "./outils.mjs";
import { fixerFond, fixerMascotte, lireFond, lireMascotte, poserOptionsTerminal, poserThemes, varianteNuit } from "./preferences.mjs";
import QuorlinAnimator from "./quorlin.mjs";
import QuorTheme from "./theme.mjs";

// --- theme and appearance ----------------------------------------------------------

export const CLE_APPARENCE = "quor.apparence.v1";
let jetonsPoses = [];

export async function chargerTheme() {
  const lire = async (f) => {
    const r = await fetch(f);
    if (!r.ok) throw new Error(f + " : " + r.status);
    return r.json();
  };
  const theme = await lire("themes/kali-dark.json").catch(() => null);
  const personnalisation = await lire("themes/personnalisation.json").catch(() => null);
  if (!poserThemes(theme, personnalisation)) {
    notifier("Personnalisation du fond illisible : fond Kali Dark d’origine utilisé.", null, "attention");
  }
  lireFond(lireStockage(CLE_APPARENCE));
}

export function themeEffectif() {
  const t = etat.theme;
  const p = etat.personnalisation;
  const fond = etat.apparence === "kali" ? null
    : etat.apparence === "nuit" ? (varianteNuit() || {}).fond_terminal
    : p ? p.fond_terminal : null;
  try {
    return QuorTheme.personnaliser(t, fond);
  } catch (e) {
    notifier(texteErreur(e) + " : fond Kali Dark d’origine utilisé.", null, "attention");
    return t;
  }
}

export function appliquerApparence() {
  const racine = document.documentElement.style;
  let t;
  try {
    t = themeEffectif();
    poserOptionsTerminal(QuorTheme.options(t));
  } catch (e) {
    // an unreadable reference theme leaves the widget's own colours
    t = null;
    poserOptionsTerminal({ drawBoldTextInBrightColors: false, minimumContrastRatio: 1 });
  }
  for (const j of jetonsPoses) racine.removeProperty(j);
  jetonsPoses = [];
  const v = etat.apparence === "nuit" ? varianteNuit() : null;
  if (v && v.interface && typeof v.interface === "object") {
    for (const [k, c] of Object.entries(v.interface)) {
      if (!/^--[a-z0-9-]+$/.test(k) || !QuorTheme.estCouleur(c)) continue;
      racine.setProperty(k, c);
      jetonsPoses.push(k);
    }
  }
  if (t) racine.setProperty("--terminal", t.fond);
  for (const p of etat.panneaux.values()) {
    if (etat.optionsTerminal.theme) p.term.options.theme = etat.optionsTerminal.theme;
    p.term.options.drawBoldTextInBrightColors = false;
    p.term.options.minimumContrastRatio = 1;
  }
}

export function choisirFond(choix) {
  const stocke = fixerFond(choix);
  if (!stocke) return;
  ecrireStockage(CLE_APPARENCE, stocke);
  appliquerApparence();
  focusActif();
}



// --- mascot ------------------------------------------------------------------------

export const CLE_MASCOTTE = "quor.mascotte.v1";
export const illustration = { cadrage: "aucune", animateur: null, echec: false, reduite: false, absentes: new Set() };
let postureVoulue = null;
export const mascotte = QuorMascotte.creer({
  poser: (p) => {
    postureVoulue = p;
    if (illustration.animateur) illustration.animateur.play(p, { persist: true });
  },
});

quor.fenetreReduite = (reduite) => {
  illustration.reduite = !!reduite;
  const a = illustration.animateur;
  if (!a) return;
  if (illustration.reduite) a.pause();
  else a.resume();
};

export function chargerMascotte() {
  const stocke = lireStockage(CLE_MASCOTTE);
  lireMascotte(stocke, lireStockage("quor.illustrations.v1"));
}

export function choisirMascotte(cle, valeur) {
  const stocke = fixerMascotte(cle, valeur);
  if (!stocke) return;
  ecrireStockage(CLE_MASCOTTE, stocke);
  adapterIllustration();
  focusActif();
}

// The still whole figure takes the animator's own framing, so that the
// switch from one to the other does not move the character.
export function placerImage(img, cadrage, l, h) {
  img.style.cssText = "";
  if (cadrage !== "entier") return;
  const f = QuorMascotte.ILLUSTRATIONS.entier;
  const s = Math.min(l / (f.largeur / f.hauteur), h / 1.13);
  const w = s * f.largeur / f.hauteur;
  img.style.width = w + "px";
  img.style.height = s + "px";
  img.style.left = (l - w) / 2 + "px";
  img.style.top = 8 + h - 1.03 * s + "px";
}

export function adapterIllustration() {
  const zone = $("illustration");
  const l = zone.clientWidth;
  const h = zone.clientHeight - 8;
  const m = etat.mascotte;
  let c;
  if (m.illustration === "masquee" || !etat.lateral || etat.concentration) c = "aucune";
  else if (m.illustration === "logo") c = QuorMascotte.modeIllustration(l, h) === "aucune" ? "aucune" : "logo";
  else c = QuorMascotte.cadrageSuivant(l, h, illustration.cadrage);
  illustration.cadrage = c;
  const img = $("image-illustration");
  const f = QuorMascotte.ILLUSTRATIONS[c];
  if (!f || illustration.absentes.has(f.src)) {
    img.hidden = true;
  } else {
    if (img.getAttribute("src") !== f.src) img.setAttribute("src", f.src);
    img.alt = c === "logo" ? "Quorvane" : "";
    img.hidden = false;
    placerImage(img, c, l, h);
  }
  zone.dataset.mode = c;
  adapterMascotte(c === "entier");
}

export function adapterMascotte(entier) {
  const zone = $("illustration");
  const m = etat.mascotte;
  if (!entier || m.illustration !== "personnage" || illustration.echec) {
    if (illustration.animateur) {
      illustration.animateur.destroy();
      illustration.animateur = null;
    }
    zone.dataset.anime = "0";
    zone.dataset.rendu = "";
    return;
  }
  const still = m.affichage === "statique";
  const intensite = m.intensite === "normale" ? 1 : 0.5;
  let a = illustration.animateur;
  if (a) {
    a.setStill(still);
    a.setMode(m.mode);
    a.setIntensity(intensite);
    return;
  }
  a = new QuorlinAnimator($("mascotte"), {
    postures: QuorMascotte.POSTURES_MASCOTTE, idle: QuorMascotte.REPOS, maxFps: 30, cache: 4,
    still, mode: m.mode, intensity: intensite,
    onChange: (s) => suivreAnimateur(a, s),
  });
  illustration.animateur = a;
  if (illustration.reduite) a.pause();
  a.ready.then(() => {
    if (illustration.animateur === a && postureVoulue && postureVoulue !== QuorMascotte.REPOS) a.play(postureVoulue, { persist: true });
  });
  suivreAnimateur(a, a.state);
}

export function suivreAnimateur(a, s) {
  if (illustration.animateur !== a) return;
  const zone = $("illustration");
  zone.dataset.anime = s.posture && s.dessine && !s.perdu && !s.echec ? "1" : "0";
  // which of the animator's renderers draws, read by diagnostics and tests
  zone.dataset.rendu = s.rendu || "";
  if (s.echec && !illustration.echec) {
    // the still image stays for the page's life, never blocking the terminals
    illustration.echec = true;
    queueMicrotask(adapterIllustration);
  }
}

export function poserIllustration() {
  const img = $("image-illustration");
  img.addEventListener("error", () => {
    // missing artwork shows nothing rather than a broken image
    illustration.absentes.add(img.getAttribute("src"));
    img.hidden = true;
  });
  let prevu = false;
  new ResizeObserver(() => {
    if (prevu) return;
    prevu = true;
    requestAnimationFrame(() => {
      prevu = false;
      adapterIllustration();
    });
  }).observe($("illustration"));
}

// What the workspace tells the character: the selected terminal, a terminal
// just opened (null: the application), a terminal's activity.
export const ACTIONS = {
  choisirFond,
  choisirMascotte,
  suivreSelection: (session, etatSession) => mascotte.selection(session, etatSession),
  suivreOuverture: (session) => mascotte.ouverture(session),
  suivreActivite: (session, etatSession) => mascotte.activite(session, etatSession),
};
