// The side list's mascot, without any document access: the posture table, the
// posture controller that follows the selected terminal, and the choice of
// illustration from the room the side list leaves free.
//
// The controller never reads commands, their output or the clipboard: it only
// hears which terminal is selected, which one just opened, and the coarse
// activity the panels derive from the shell marks.

const REPOS = 'gardien';
// A command must run this long before the character looks determined, so
// that everyday short commands leave it at rest.
const SEUIL_ACTIVITE = 5000;
const DUREES = Object.freeze({ accueil: 3000 });
// Shortest display of a posture before rest or long activity replace it:
// keeps a burst of quick commands from making the figure flicker.
const MIN_AFFICHAGE = 1500;
const ACTIVITES = Object.freeze(['inconnu', 'invite', 'commande', 'attente', 'deconnecte']);

function posture(nom, cx, cy, pieds) {
  return Object.freeze({
    src: 'images/quorlin/' + nom + '.webp',
    srcHd: 'images/quorlin/' + nom + '-h900.webp',
    chest: Object.freeze([cx, cy]),
    feet: pieds,
  });
}

// chest: the emblem on the torso; feet: the bottom of the soles; fractions of
// the image, x from the left and y from the top. The artwork's generator
// holds the drawings to these same figures.
const POSTURES_MASCOTTE = Object.freeze({
  accueil: posture('accueil', 0.594, 0.214, 0.965),
  gardien: posture('gardien', 0.513, 0.22, 0.986),
  vigilance: posture('vigilance', 0.511, 0.228, 0.985),
  encouragement: posture('encouragement', 0.546, 0.227, 0.989),
  surprise: posture('surprise', 0.521, 0.223, 0.987),
  determination: posture('determination', 0.664, 0.274, 0.978),
});

// Illustration framings, from poorest to richest.
const RANGS_ILLUSTRATION = Object.freeze(['aucune', 'logo', 'buste', 'entier']);
const ILLUSTRATIONS = Object.freeze({
  entier: Object.freeze({ src: 'images/quorlin-entier-512.webp', largeur: 339, hauteur: 512 }),
  buste: Object.freeze({ src: 'images/quorlin-buste-512.webp', largeur: 512, hauteur: 512 }),
  logo: Object.freeze({ src: 'images/logo-normal-compact.svg', largeur: 512, hauteur: 512 }),
});
const MARGE_ILLUSTRATION = 16;

function rang(cadrage) {
  const r = RANGS_ILLUSTRATION.indexOf(cadrage);
  return r < 0 ? 0 : r;
}

function nombre(v) {
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

// The richest framing that fits l x h CSS pixels.
function modeIllustration(l, h) {
  l = nombre(l);
  h = nombre(h);
  const entier = ILLUSTRATIONS.entier;
  const k = Math.min(l / entier.largeur, h / entier.hauteur);
  if (entier.largeur * k >= 100 && entier.hauteur * k >= 150) return 'entier';
  const c = Math.min(l, h);
  if (c >= 96) return 'buste';
  if (c >= 48) return 'logo';
  return 'aucune';
}

// Poorer framings are taken at once; a richer one only with a margin to
// spare, so a size hovering near a threshold never makes the picture blink.
function cadrageSuivant(l, h, actuel) {
  const m = modeIllustration(l, h);
  if (rang(m) <= rang(actuel)) return m;
  const avecMarge = modeIllustration(nombre(l) - MARGE_ILLUSTRATION, nombre(h) - MARGE_ILLUSTRATION);
  return rang(avecMarge) > rang(actuel) ? m : RANGS_ILLUSTRATION[rang(actuel)];
}

const horlogeSysteme = {
  now: () => Date.now(),
  setTimeout: (f, ms) => setTimeout(f, ms),
  clearTimeout: (t) => clearTimeout(t),
};

function creer({ poser, horloge } = {}) {
  const h = horloge || horlogeSysteme;
  const montrer = typeof poser === 'function' ? poser : () => {};
  // undefined until the first selection, so that one always counts.
  let selectionnee;
  let etat = 'inconnu';
  let debutCommande = null;
  let reaction = null; // { posture, fin, session }
  let montree = null;
  let montreeDepuis = 0;
  let minuterie = null;

  function normaliser(e) {
    return ACTIVITES.includes(e) ? e : 'inconnu';
  }

  function voulue(t) {
    if (etat === 'attente') return 'vigilance';
    if (reaction && t < reaction.fin) return reaction.posture;
    if (etat === 'commande' && debutCommande !== null && t - debutCommande >= SEUIL_ACTIVITE) {
      return 'determination';
    }
    return REPOS;
  }

  function evaluer() {
    if (minuterie !== null) {
      h.clearTimeout(minuterie);
      minuterie = null;
    }
    const t = h.now();
    if (reaction && t >= reaction.fin) reaction = null;
    const v = voulue(t);
    const echeances = [];
    if (v !== montree) {
      const prioritaire = v === 'vigilance' || (reaction !== null && v === reaction.posture);
      if (montree === null || prioritaire || t - montreeDepuis >= MIN_AFFICHAGE) {
        montree = v;
        montreeDepuis = t;
        montrer(v);
      } else {
        // The wish is not kept: evaluating again at the deadline takes
        // whatever is wanted then.
        echeances.push(montreeDepuis + MIN_AFFICHAGE);
      }
    }
    if (reaction) echeances.push(reaction.fin);
    if (etat === 'commande' && debutCommande !== null && t - debutCommande < SEUIL_ACTIVITE) {
      echeances.push(debutCommande + SEUIL_ACTIVITE);
    }
    if (echeances.length > 0) {
      const delai = Math.max(0, Math.min(...echeances) - t);
      minuterie = h.setTimeout(() => {
        minuterie = null;
        evaluer();
      }, delai);
    }
  }

  function activite(session, e) {
    if (session !== selectionnee) return;
    e = normaliser(e);
    if (e === etat) return;
    if (e === 'commande' && etat !== 'attente') debutCommande = h.now();
    else if (e !== 'commande' && e !== 'attente') debutCommande = null;
    etat = e;
    evaluer();
  }

  function selection(session, e) {
    if (session === undefined) session = null;
    if (session === selectionnee) {
      activite(session, e === undefined ? 'inconnu' : e);
      return;
    }
    selectionnee = session;
    etat = normaliser(e);
    debutCommande = etat === 'commande' || etat === 'attente' ? h.now() : null;
    if (reaction && reaction.session !== null) reaction = null;
    evaluer();
  }

  function ouverture(session) {
    if (session === undefined) session = null;
    if (session !== null && session !== selectionnee) return;
    reaction = { posture: 'accueil', fin: h.now() + DUREES.accueil, session };
    evaluer();
  }

  return {
    selection,
    ouverture,
    activite,
    get posture() {
      return montree;
    },
  };
}

const QuorMascotte = Object.freeze({
  REPOS,
  SEUIL_ACTIVITE,
  DUREES,
  MIN_AFFICHAGE,
  ACTIVITES,
  POSTURES_MASCOTTE,
  RANGS_ILLUSTRATION,
  ILLUSTRATIONS,
  MARGE_ILLUSTRATION,
  creer,
  modeIllustration,
  cadrageSuivant,
});

// Published in the page as its global of the mascot's controller: the very
// object the page's modules import.
globalThis.QuorMascotte = QuorMascotte;

export { POSTURES_MASCOTTE };
export default QuorMascotte;
