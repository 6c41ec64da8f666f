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
// Everything written goes through the same queue, the snapshot's reset and
// the resize notices included, so the order of the channel's messages is
// the order in which the widget applies them.

export const TRANCHE = 4096;
export const BUDGET_MS = 4;

export class FileEcriture {
  // `widget`: anything with xterm.js's `write(data, callback)`.
  // `horloge` and `plusTard` stand in for the page's clock and for "on a
  // later turn" in tests.
  constructor(widget, { horloge = () => performance.now(), plusTard = (f) => setTimeout(f, 0) } = {}) {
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
      if (this.horloge() - this.debutTour < BUDGET_MS) this.suivante();
      else this.plusTard(() => this.tour());
    });
  }
}
