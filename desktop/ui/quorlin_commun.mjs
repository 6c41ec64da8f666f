// What the mascot's animator and its renderers share: the postures' motion
// profiles and timings, the spring, the breathing curve, where a drawing
// stands and the common frame of all postures, and the browser's side of the
// animator's environment. Units: "character units" measure the drawing with
// its height as 1, x to the right and y downwards from the top of the drawing.

// Breathing (period in seconds, amplitude), entrance accent and lean.
export const PROFILES = Object.freeze({
  accueil: Object.freeze({ periode: 3.6, amplitude: 1.0, accent: null, lean: 0 }),
  gardien: Object.freeze({ periode: 4.2, amplitude: 0.9, accent: null, lean: 0 }),
  vigilance: Object.freeze({ periode: 3.2, amplitude: 0.6, accent: Object.freeze({ hop: 0.6 }), lean: 0 }),
  encouragement: Object.freeze({
    periode: 3.2, amplitude: 1.0, accent: Object.freeze({ hop: 0.9, squash: 0.04 }), lean: 0,
  }),
  surprise: Object.freeze({
    periode: 2.2, amplitude: 1.3, accent: Object.freeze({ hop: 1.2, stretch: 0.08, kick: -0.03 }), lean: 0,
  }),
  determination: Object.freeze({
    periode: 2.6, amplitude: 1.1, accent: Object.freeze({ squash: 0.07 }), lean: 0.008,
  }),
});
export const PROFIL_AUTRE = Object.freeze({ periode: 3.6, amplitude: 1.0, accent: null, lean: 0 });

export const ANTICIPATION = 0.11;
export const FONDU = 0.18;
export const MARGE_HAUT = 0.10;
export const MARGE_BAS = 0.03;
// Physical pixels of character height: above the first, the 900-pixel
// drawings; back below the second. The gap keeps a window resized around one
// threshold from reloading images back and forth.
export const SEUIL_HD = 512 * 1.1;
export const SEUIL_SD = 512 * 0.95;
export const RATIO_MAX = 2.5;
export const MAILLE_X = 40;
export const MAILLE_Y = 72;
const PAS_RESSORT = 0.008;
export const DT_MAX = 0.1;
// Frames that come late mean the machine is short of processor time: the
// character then draws at a third of its rate, so that it does not take
// more of it than a calm machine gives it. Late is the clock's average gap
// (smoothed over about 20 frames) above 1.5 times the display's period
// (its shortest gap of the last 2 s), for 1 s; on time again is below 1.2
// times for 3 s.
export const RETARD_LISSAGE = 0.05;
export const RETARD_ENTREE = 1.5;
export const RETARD_SORTIE = 1.2;
export const RETARD_DUREE_ENTREE = 1000;
export const RETARD_DUREE_SORTIE = 3000;
export const RETARD_FENETRE_PERIODE = 2000;
export const RETARD_DIVISEUR = 3;
export const ASPECT_DEFAUT = 2 / 3;
const CHEST_DEFAUT = Object.freeze([0.5, 0.22]);
export const PIEDS_DEFAUT = 0.99;

export const borner = (v, a, b) => Math.min(b, Math.max(a, v));
export const adoucir = (t) => {
  t = borner(t, 0, 1);
  return t * t * (3 - 2 * t);
};

// Inhale over the first 40 % of a cycle, exhale over the rest, both eased so
// the slope is zero where they meet.
export function formeRespiration(phase) {
  const u = phase - Math.floor(phase);
  return u < 0.4 ? adoucir(u / 0.4) : 1 - adoucir((u - 0.4) / 0.6);
}

// A damped spring, stepped in small sub-steps so that a long frame (a tab
// coming back from the background) stays stable.
export class Ressort {
  constructor(k, zeta, position = 0) {
    this.k = k;
    this.c = 2 * Math.sqrt(k) * zeta;
    this.position = position;
    this.vitesse = 0;
    this.cible = position;
  }
  avancer(dt) {
    if (!(dt > 0)) return;
    const n = Math.ceil(dt / PAS_RESSORT);
    const h = dt / n;
    for (let i = 0; i < n; i++) {
      const a = -this.k * (this.position - this.cible) - this.c * this.vitesse;
      this.vitesse += a * h;
      this.position += this.vitesse * h;
    }
  }
  reposer() {
    this.position = this.cible;
    this.vitesse = 0;
  }
}

export function lireChest(c) {
  if (Array.isArray(c) && c.length >= 2) return { x: Number(c[0]), y: Number(c[1]) };
  if (c && typeof c === 'object' && 'x' in c) return { x: Number(c.x), y: Number(c.y) };
  return { x: CHEST_DEFAUT[0], y: CHEST_DEFAUT[1] };
}

// Where a posture's drawing sits: standing on the bottom, its chest pulled
// 60 % of the way towards the common vertical axis x = 0, so postures whose
// chest sits off-centre do not slide sideways when they cross-fade.
export function ancre(chestX) {
  return 0.5 + 0.6 * (chestX - 0.5);
}

// The common frame of all postures and the ground line (median of the soles,
// upper middle for an even count, a hair higher so the soles touch it).
export function cadre(postures) {
  let gauche = Infinity;
  let droite = -Infinity;
  const pieds = [];
  for (const p of postures) {
    const aspect = p.aspect || ASPECT_DEFAUT;
    const g = -ancre(p.chest.x) * aspect;
    gauche = Math.min(gauche, g);
    droite = Math.max(droite, g + aspect);
    pieds.push(p.feet);
  }
  if (pieds.length === 0) return { gauche: -ASPECT_DEFAUT / 2, droite: ASPECT_DEFAUT / 2, sol: PIEDS_DEFAUT - 0.004 };
  pieds.sort((a, b) => a - b);
  return { gauche, droite, sol: pieds[Math.floor(pieds.length / 2)] - 0.004 };
}

export function environnementNavigateur() {
  const g = globalThis;
  return {
    now: () => g.performance.now(),
    requestAnimationFrame: (f) => g.requestAnimationFrame(f),
    cancelAnimationFrame: (id) => g.cancelAnimationFrame(id),
    setTimeout: (f, ms) => g.setTimeout(f, ms),
    clearTimeout: (id) => g.clearTimeout(id),
    matchMedia: typeof g.matchMedia === 'function' ? (q) => g.matchMedia(q) : null,
    // Decoded up front, off the main thread: an element decoded lazily would
    // stall the first frame that draws it. Premultiplied, as the WebGL
    // textures want it (pixel-store flags do not apply to bitmaps).
    loadImage: (src) =>
      new Promise((ok, ko) => {
        const img = new g.Image();
        img.decoding = 'async';
        img.onload = () => ok(img);
        img.onerror = () => ko(new Error(src));
        img.src = src;
      }).then((img) =>
        typeof g.createImageBitmap === 'function'
          ? g.createImageBitmap(img, { premultiplyAlpha: 'premultiply' })
          : img.decode().then(() => img, () => img)),
    releaseImage: (img) => {
      if (typeof img.close === 'function') img.close();
      else if ('src' in img) img.removeAttribute?.('src');
    },
    ResizeObserver: g.ResizeObserver,
    IntersectionObserver: g.IntersectionObserver,
    document: g.document,
    devicePixelRatio: () => g.devicePixelRatio || 1,
    warn: (...args) => g.console.warn(...args),
  };
}
