// The way a panel's output goes into its widget: in slices, a few
// milliseconds of them per turn of the page's loop.
//
// The widget parses whatever it is handed in one piece: a 256 KiB message
// of a flood kept the page's only thread for tens of milliseconds, then the
// widget drew, and only then did the engine hand the page the next key (it
// hands keys one at a time, each once the page has handled the one before).
// Typing fell seconds behind a flood shown in another panel. Here a panel
// hands the widget at most one slice at a time, and once a turn has spent
// its budget the rest waits for the next turn, after the keys and clicks
// waiting meanwhile. A flooding panel then draws a little less often; its
// host waits for the acknowledgements, which leave only once the output is
// written, so nothing is lost, only slowed.
//
// While the user types, a flood yields more: a widget with output still
// waiting gets its next turn only once the frame that draws its last turn
// is painted, and then after twice that frame's cost (PAUSE_FRAPPE_MS at
// least, PAUSE_MAX_MS at most), so that the keys pass between its frames.
// A frame of a panel whose every row changed costs tens of milliseconds to
// paint without a GPU, and on a machine short of processor time it cost a
// second: with a fixed pause the flood's frames took the whole page, and the
// engine, which hands the page the next key only once it is free, gave it
// about one key a second. The first key of a burst waits for one turn at
// most; once no key has come for FRAPPE_RECENTE_MS, floods go at full pace
// again.
//
// Everything written goes through the same queue, the snapshot's reset and
// the resize notices included, so the order of the channel's messages is
// the order in which the widget applies them.

export const TRANCHE = 8192;
export const BUDGET_MS = 8;
export const PAUSE_FRAPPE_MS = 50;
export const PAUSE_MAX_MS = 1000;
export const FRAPPE_RECENTE_MS = 1000;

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
  requestAnimationFrame(() => {
    const c = new MessageChannel();
    c.port1.onmessage = () => {
      c.port1.close();
      une();
    };
    c.port2.postMessage(null);
  });
  setTimeout(une, PAUSE_MAX_MS);
}

let derniereFrappe = -Infinity;
// A key was pressed at `t` (the page's clock).
export function noterFrappe(t = performance.now()) {
  derniereFrappe = t;
}

export class FileEcriture {
  // `widget`: anything with xterm.js's `write(data, callback)`.
  // `horloge`, `plusTard` (function, delay) and `apresDessin` (function)
  // stand in for the page's clock, its timers and its frames in tests.
  constructor(widget, {
    horloge = () => performance.now(),
    plusTard = (f, ms) => setTimeout(f, ms),
    apresDessin = apresLeProchainDessin,
  } = {}) {
    this.widget = widget;
    this.horloge = horloge;
    this.plusTard = plusTard;
    this.apresDessin = apresDessin;
    this.file = [];
    this.enCours = false;
    this.debutTour = 0;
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

  tour() {
    this.debutTour = this.horloge();
    this.suivante();
  }

  suivante() {
    const e = this.file[0];
    if (!e || this.abandonnee) {
      this.enCours = false;
      return;
    }
    let tranche = e.donnees;
    let fin = null;
    if (typeof e.donnees === "string" || e.donnees.length - e.position <= TRANCHE) {
      if (e.position > 0) tranche = e.donnees.subarray(e.position);
      this.file.shift();
      fin = e.fin;
    } else {
      tranche = e.donnees.subarray(e.position, e.position + TRANCHE);
      e.position += TRANCHE;
    }
    this.widget.write(tranche, () => {
      if (this.abandonnee) return;
      if (fin) fin();
      const maintenant = this.horloge();
      if (maintenant - this.debutTour < BUDGET_MS) this.suivante();
      else if (maintenant - derniereFrappe < FRAPPE_RECENTE_MS) this.ceder(maintenant);
      else this.plusTard(() => this.tour(), 0);
    });
  }

  // The page to the keys: the frame drawing this turn, then twice its cost.
  ceder(fin) {
    this.apresDessin(() => {
      const cout = this.horloge() - fin;
      this.plusTard(() => this.tour(), Math.min(PAUSE_MAX_MS, Math.max(PAUSE_FRAPPE_MS, 2 * cout)));
    });
  }
}
