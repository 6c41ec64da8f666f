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
// waiting gets its next turn only PAUSE_FRAPPE_MS later, so that it draws
// that much less often and the keys pass between its frames (a frame of a
// panel whose every row changed costs tens of milliseconds to paint without
// a GPU). The first key of a burst waits for one turn at most; once no key
// has come for FRAPPE_RECENTE_MS, floods go at full pace again.
//
// Everything written goes through the same queue, the snapshot's reset and
// the resize notices included, so the order of the channel's messages is
// the order in which the widget applies them.

export const TRANCHE = 8192;
export const BUDGET_MS = 8;
export const PAUSE_FRAPPE_MS = 50;
export const FRAPPE_RECENTE_MS = 1000;

let derniereFrappe = -Infinity;
// A key was pressed at `t` (the page's clock).
export function noterFrappe(t = performance.now()) {
  derniereFrappe = t;
}

export class FileEcriture {
  // `widget`: anything with xterm.js's `write(data, callback)`.
  // `horloge` and `plusTard` (function, delay) stand in for the page's
  // clock and its timers in tests.
  constructor(widget, { horloge = () => performance.now(), plusTard = (f, ms) => setTimeout(f, ms) } = {}) {
    this.widget = widget;
    this.horloge = horloge;
    this.plusTard = plusTard;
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
      else this.plusTard(() => this.tour(), maintenant - derniereFrappe < FRAPPE_RECENTE_MS ? PAUSE_FRAPPE_MS : 0);
    });
  }
}
