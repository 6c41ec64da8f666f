// Every key goes to the terminal whose panel held the keyboard when the key
// was pressed, whatever the page did before it got to the key.
//
// The engine hands the page keys one at a time, each once the page has
// handled the one before, and pointer presses apart from them: while the
// page is busy, a click made after some keys can reach it before them, move
// the keyboard to another panel, and the keys still on their way then land
// in that panel's terminal (the tail of a command line ran in another
// shell). The events keep the time they were made at, from the display's
// own clock, in the order the user made them: each change of the keyboard's
// owner is noted with the time of the press that caused it, and a key whose
// time is older than the change is handed to the panel that owned the
// keyboard then.

// A change of owner older than this many changes can no longer matter: no
// key waits that long.
const GARDEES = 64;

// The keyboard's owners over time: `noter` (time, owner) as the owner
// changes; `avant` (time): the owner at that time when the keyboard has
// changed owner since, else `undefined` (a key of that time goes where
// the engine sends it). An owner is a panel, or null for anything else of
// the page (a dialog's field, a menu).
export class HistoriqueClavier {
  constructor() {
    this.changements = [];
  }

  noter(t, proprietaire) {
    const l = this.changements;
    // Changes come in the order the page makes them; a time older than the
    // last change's (a change the page made in answer to a key it got
    // late) counts from the last change's time.
    const temps = l.length ? Math.max(t, l[l.length - 1].t) : t;
    if (l.length && l[l.length - 1].proprietaire === proprietaire) return;
    l.push({ t: temps, proprietaire });
    if (l.length > GARDEES) l.splice(0, l.length - GARDEES);
  }

  avant(t) {
    const l = this.changements;
    if (!l.length || l[l.length - 1].t <= t) return undefined;
    for (let i = l.length - 2; i >= 0; i--) if (l[i].t <= t) return l[i].proprietaire;
    return undefined;
  }
}

// Events this module made: the panel they are handed to knows them by this.
const relayees = new WeakSet();
export function estRelayee(ev) {
  return relayees.has(ev);
}

// A copy of a key event for another element: what the widget reads of it.
function copier(ev) {
  const c = new KeyboardEvent(ev.type, {
    key: ev.key, code: ev.code, location: ev.location, repeat: ev.repeat, isComposing: ev.isComposing,
    ctrlKey: ev.ctrlKey, shiftKey: ev.shiftKey, altKey: ev.altKey, metaKey: ev.metaKey,
    bubbles: true, cancelable: true, composed: true,
  });
  // Older members that not every engine takes from the initialiser.
  for (const m of ["keyCode", "charCode", "which"]) Object.defineProperty(c, m, { value: ev[m] });
  relayees.add(c);
  return c;
}

// Wires the page. `panneauDe` (element): the live panel whose terminal input
// that element is, else null.
export function suivreFrappes(panneauDe) {
  const historique = new HistoriqueClavier();
  // The time of the latest press the page has handled: a change of owner
  // is the doing of that press (a click, a tab chosen, a shortcut), even
  // when the page makes it a frame later.
  let derniere = -Infinity;
  const noterAppui = (ev) => {
    if (ev.isTrusted && ev.timeStamp > derniere) derniere = ev.timeStamp;
  };
  window.addEventListener("pointerdown", noterAppui, true);
  window.addEventListener("mousedown", noterAppui, true);
  document.addEventListener("focusin", (ev) => {
    historique.noter(derniere, panneauDe(ev.target));
  }, true);

  const router = (ev) => {
    if (!ev.isTrusted) return;
    const proprietaire = historique.avant(ev.timeStamp);
    const cible = panneauDe(ev.target);
    if (ev.type === "keydown") noterAppui(ev);
    if (proprietaire === undefined || proprietaire === cible) return;
    // A key older than the last change of owner: it belongs elsewhere.
    ev.stopImmediatePropagation();
    if (!proprietaire || proprietaire.detruit) {
      // Typed into a dialog or a menu, or into a panel closed since: no
      // terminal it was not typed into gets it.
      ev.preventDefault();
      return;
    }
    const copie = copier(ev);
    proprietaire.term.textarea.dispatchEvent(copie);
    // Where the owner's widget took the key, nothing of it happens here;
    // a key the widget leaves to its character event keeps its default
    // until then (that event comes here too, with the same time).
    if (copie.defaultPrevented || ev.type !== "keydown") ev.preventDefault();
  };
  for (const t of ["keydown", "keypress", "keyup"]) window.addEventListener(t, router, true);
  return historique;
}
