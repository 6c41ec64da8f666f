// The way a panel's output goes into its widget: in turns of the page's
// loop, each a bounded amount of the widget's parsing, with the page's
// drawing and its keys between them.
//
// The widget parses whatever it is handed in one piece, and the engine
// hands the page the next key only once the page is free: a 256 KiB
// message of a flood kept the page's only thread for tens of milliseconds,
// and typing in another panel fell seconds behind. So while keys come for
// something else than this panel (another panel, a dialog), a flooding
// panel hands its widget slices of TRANCHE bytes, BUDGET_MS of parsing a
// turn, and then yields: its next turn comes once the frame that draws
// this one is painted, and then after twice that frame's cost
// (PAUSE_FRAPPE_MS at least, PAUSE_MAX_MS at most). A frame of a panel
// whose every row changed costs tens of milliseconds without a GPU, and on
// a machine short of processor time it cost a second: with a fixed pause
// the flood's frames took the whole page.
//
// Otherwise, and in particular when the keys are the user's own in this
// very panel (Ctrl+C, a command typed after a long output), drawing the
// output is what the user waits for: a turn is TOUR_RAPIDE_MS of parsing,
// handed over as one piece sized from the rate the widget parsed at so
// far. Every turn ends with a frame, and a frame of a flood costs about as
// much as 10 to 20 ms of parsing: short turns spent the page on drawing.
// Only while a chord is typed into the panel (Ctrl held down) are its turns
// short, without a pause: the engine hands the C over once the page is
// free, and Ctrl+C is what the user waits for then.
//
// A turn's clock starts when the widget starts on it, not when the turn is
// asked for: an empty write goes first, and its completion marks the start.
// Between two turns the engine runs its timers, paints a frame, hands over
// keys; counted in, they left a turn of 8 ms about 3 ms of parsing. The
// next turn is asked for from a message rather than a timer: the widget
// starts its work on a timer of its own, and a timer set from a timer is
// held 4 ms once they nest.
//
// Everything written goes through the same queue, the snapshot's reset and
// the resize notices included, so the order of the channel's messages is
// the order in which the widget applies them. Each completion runs once
// its last byte is parsed: a panel acknowledges only what is written.

export const TRANCHE = 8192;
export const BUDGET_MS = 8;
export const TOUR_RAPIDE_MS = 50;
export const MORCEAU_MAX = 1 << 20;
export const PAUSE_FRAPPE_MS = 50;
export const PAUSE_MAX_MS = 1000;
export const FRAPPE_RECENTE_MS = 1000;
// Bytes a millisecond, until the widget has been timed: a first turn of
// about 200 KiB, as a calm machine parses in TOUR_RAPIDE_MS.
const DEBIT_INITIAL = 4096;

// `f` on a task of its own, as soon as the page is free.
function bientot(f) {
  const c = new MessageChannel();
  c.port1.onmessage = () => {
    c.port1.close();
    f();
  };
  c.port2.postMessage(null);
}

// `f` once the page's next frame is painted: a task queued from the frame's
// callbacks runs after its painting. A page that draws no frame (not shown)
// goes on after PAUSE_MAX_MS.
function apresLeProchainDessin(f) {
  let fait = false;
  const une = () => {
    if (fait) return;
    fait = true;
    f();
  };
  requestAnimationFrame(() => bientot(une));
  setTimeout(une, PAUSE_MAX_MS);
}

let derniereFrappe = { t: -Infinity, cible: null, modificateur: false };
// A key was pressed at `t` (the page's clock) for the element `cible`;
// `modificateur`: Ctrl, Shift, Alt or the like, whose chord is under way.
export function noterFrappe(cible = null, modificateur = false, t = performance.now()) {
  derniereFrappe = { t, cible, modificateur };
}

// The first `n` bytes of `morceaux` (byte arrays) in an array of its own.
function joindre(morceaux, n) {
  const tout = new Uint8Array(n);
  let p = 0;
  for (const m of morceaux) {
    tout.set(m, p);
    p += m.length;
  }
  return tout;
}

export class FileEcriture {
  // `widget`: anything with xterm.js's `write(data, callback)` and its
  // input element `textarea`. `horloge`, `plusTard` (function, delay),
  // `ensuite` (function) and `apresDessin` (function) stand in for the
  // page's clock, its timers, its tasks and its frames in tests.
  constructor(widget, {
    horloge = () => performance.now(),
    plusTard = (f, ms) => setTimeout(f, ms),
    ensuite = bientot,
    apresDessin = apresLeProchainDessin,
  } = {}) {
    this.widget = widget;
    this.horloge = horloge;
    this.plusTard = plusTard;
    this.ensuite = ensuite;
    this.apresDessin = apresDessin;
    this.file = [];
    this.enCours = false;
    this.debutTour = 0;
    this.debit = DEBIT_INITIAL;
    this.abandonnee = false;
  }

  // `donnees`: bytes or text; `fin`: called once all of it is in the widget.
  ecrire(donnees, fin) {
    if (this.abandonnee) return;
    this.file.push({ donnees, position: 0, fin });
    if (this.enCours) return;
    this.enCours = true;
    this.tour();
  }

  // Bytes not yet handed to the widget.
  enAttente() {
    let n = 0;
    for (const e of this.file) n += e.donnees.length - e.position;
    return n;
  }

  // The widget is going away: nothing more is written, no completion runs.
  abandonner() {
    this.abandonnee = true;
    this.file = [];
  }

  // What the turn starting at `maintenant` gives the keys: "cede" after a
  // key for something else than this panel's widget, "court" while a chord
  // is typed into it (Ctrl held, its C comes next), else "long".
  allure(maintenant) {
    if (maintenant - derniereFrappe.t >= FRAPPE_RECENTE_MS) return "long";
    if (derniereFrappe.cible !== this.widget.textarea) return "cede";
    return derniereFrappe.modificateur ? "court" : "long";
  }

  tour() {
    if (!this.file.length || this.abandonnee) {
      this.enCours = false;
      return;
    }
    this.widget.write("", () => {
      if (this.abandonnee) return;
      this.debutTour = this.horloge();
      this.suivante(this.allure(this.debutTour));
    });
  }

  // Hands the widget the next piece: a slice in a short turn, else the
  // whole turn's worth.
  suivante(allure) {
    if (!this.file.length || this.abandonnee) {
      this.enCours = false;
      return;
    }
    const court = allure !== "long";
    const taille = court ? TRANCHE : Math.min(MORCEAU_MAX, Math.max(TRANCHE, Math.round(this.debit * TOUR_RAPIDE_MS)));
    const { morceau, fins } = this.prendre(taille);
    const debut = this.horloge();
    this.widget.write(morceau, () => {
      if (this.abandonnee) return;
      const maintenant = this.horloge();
      // Only a piece worth timing: a reset or a few bytes say little of the rate.
      if (morceau.length >= TRANCHE && maintenant > debut) {
        this.debit = (this.debit + morceau.length / (maintenant - debut)) / 2;
      }
      for (const fin of fins) if (fin) fin();
      if (this.abandonnee) return;
      if (court && maintenant - this.debutTour < BUDGET_MS) this.suivante(allure);
      else if (allure === "cede") this.ceder(maintenant);
      else this.ensuite(() => this.tour());
    });
  }

  // Up to `taille` bytes from the front of the queue, across messages, with
  // the completions of the messages it ends; a text goes alone. The widget
  // gets a message as it came, or a copy: it parsed a view into a message
  // (`subarray`) about 15 % slower in WebKit's engine.
  prendre(taille) {
    const tete = this.file[0];
    if (typeof tete.donnees === "string") {
      this.file.shift();
      return { morceau: tete.donnees, fins: [tete.fin] };
    }
    const morceaux = [];
    const fins = [];
    let n = 0;
    while (this.file.length && n < taille && typeof this.file[0].donnees !== "string") {
      const e = this.file[0];
      const reste = e.donnees.length - e.position;
      const pris = Math.min(reste, taille - n);
      morceaux.push(e.donnees.subarray(e.position, e.position + pris));
      n += pris;
      if (pris === reste) {
        this.file.shift();
        fins.push(e.fin);
      } else {
        e.position += pris;
      }
    }
    const seul = fins.length === 1 && morceaux.length === 1 && n === tete.donnees.length;
    return { morceau: seul ? tete.donnees : joindre(morceaux, n), fins };
  }

  // The page to the keys: the frame drawing this turn, then twice its cost.
  ceder(fin) {
    this.apresDessin(() => {
      const cout = this.horloge() - fin;
      this.plusTard(() => this.tour(), Math.min(PAUSE_MAX_MS, Math.max(PAUSE_FRAPPE_MS, 2 * cout)));
    });
  }
}
