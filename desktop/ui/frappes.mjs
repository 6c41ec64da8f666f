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
//
// The other way round, keys typed just after a click can reach the page
// before it and land in the panel the click leaves. The program tells the
// page of every button press and release as it sees them, ahead of the
// keys made after them ("webvue:appui"); keys meant for a terminal wait
// while one of those is still on its way, then go by their time as above.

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

// A press the page has no news of after this long never comes (one the
// engine kept for itself): the keys held for it go on.
const PATIENCE_MS = 5000;

// Button presses and releases the program has seen and the page not yet.
// `annonce` (kind, the program's time of the event, now) as the program
// tells of one; `arrive` (kind, event time, now) as the page gets it; the
// pointer and mouse events of one press share its time and count once.
// The program's clock and the events' differ by a constant the presses
// give: a key made while the button is down (Escape during a drag) does
// not wait for its release.
export class AppuisEnRoute {
  constructor() {
    this.attendus = { presse: [], relache: [] };
    this.vus = { presse: null, relache: null };
    this.ecart = undefined;
    this.depuis = -Infinity;
  }

  annonce(genre, temps, maintenant) {
    if (!(genre in this.attendus) || !Number.isFinite(temps)) return;
    this.attendus[genre].push(temps);
    this.depuis = maintenant;
  }

  arrive(genre, t, maintenant) {
    if (this.vus[genre] === t) return;
    this.vus[genre] = t;
    const temps = this.attendus[genre].shift();
    if (temps !== undefined && genre === "presse") this.ecart = t - temps;
    this.depuis = maintenant;
  }

  // Whether a key of time `t` waits for a press or a release: one made
  // before it does not (the mouse's events may reach a busy page long after
  // the keys typed before them).
  enAttente(t, maintenant) {
    if (maintenant - this.depuis > PATIENCE_MS) this.attendus = { presse: [], relache: [] };
    const apres = (temps) => this.ecart === undefined || t > temps + this.ecart;
    if (this.attendus.presse.length && apres(this.attendus.presse[0])) return true;
    return this.attendus.relache.length > 0 && apres(this.attendus.relache[0]);
  }

  // When `enAttente` gives up on what is still awaited.
  echeance() {
    return this.depuis + PATIENCE_MS;
  }
}

// Events this module made: the panel they are handed to knows them by this.
const relayees = new WeakSet();
export function estRelayee(ev) {
  return relayees.has(ev);
}

// A copy of a key event for another element: what the widget reads of it.
// `type` and `code` make the character event of a key down.
function copier(ev, type = ev.type, code = undefined) {
  const c = new KeyboardEvent(type, {
    key: ev.key, code: ev.code, location: ev.location, repeat: ev.repeat, isComposing: ev.isComposing,
    ctrlKey: ev.ctrlKey, shiftKey: ev.shiftKey, altKey: ev.altKey, metaKey: ev.metaKey,
    bubbles: true, cancelable: true, composed: true,
  });
  // Older members that not every engine takes from the initialiser.
  for (const m of ["keyCode", "charCode", "which"]) Object.defineProperty(c, m, { value: code ?? ev[m] });
  relayees.add(c);
  return c;
}

// Wires the page. `panneauDe` (element): the live panel whose terminal input
// that element is, else null.
export function suivreFrappes(panneauDe) {
  const historique = new HistoriqueClavier();
  const appuis = new AppuisEnRoute();
  // Keys held while a press or a release is on its way, in their order.
  const retenues = [];
  let minuterie = 0;
  // The time of the latest press the page has handled: a change of owner
  // is the doing of that press (a click, a tab chosen, a shortcut), even
  // when the page makes it a frame later.
  let derniere = -Infinity;
  const noterAppui = (ev) => {
    if (ev.isTrusted && ev.timeStamp > derniere) derniere = ev.timeStamp;
  };
  const arrivee = (genre) => (ev) => {
    if (!ev.isTrusted) return;
    if (genre === "presse") noterAppui(ev);
    appuis.arrive(genre, ev.timeStamp, performance.now());
    // Once the press has done its work (the widget or the page moves the
    // keyboard while handling it).
    if (retenues.length) prevoir(0);
  };
  window.addEventListener("pointerdown", arrivee("presse"), true);
  window.addEventListener("mousedown", arrivee("presse"), true);
  window.addEventListener("pointerup", arrivee("relache"), true);
  window.addEventListener("mouseup", arrivee("relache"), true);
  window.addEventListener("webvue:appui", (ev) => {
    if (ev.detail) appuis.annonce(ev.detail.genre, ev.detail.temps, performance.now());
  });
  document.addEventListener("focusin", (ev) => {
    historique.noter(derniere, panneauDe(ev.target));
  }, true);

  // Hands a copy of the key to its owner's widget; nothing for a key whose
  // owner was a dialog's field or a menu, or a panel closed since: no
  // terminal it was not typed into gets it. The copy, or null.
  const remettre = (ev, proprietaire) => {
    if (!proprietaire || proprietaire.detruit) return null;
    const copie = copier(ev);
    proprietaire.term.textarea.dispatchEvent(copie);
    return copie;
  };

  const relacher = () => {
    minuterie = 0;
    while (retenues.length) {
      const ev = retenues[0];
      const maintenant = performance.now();
      if (appuis.enAttente(ev.timeStamp, maintenant)) {
        prevoir(appuis.echeance() - maintenant + 1);
        return;
      }
      retenues.shift();
      // A shortcut among them moves the keyboard at its own time.
      if (ev.type === "keydown") noterAppui(ev);
      const cible = panneauDe(document.activeElement);
      const avant = historique.avant(ev.timeStamp);
      const proprietaire = avant === undefined ? cible : avant;
      const copie = remettre(ev, proprietaire);
      // The engine made no character event for a key it was told to keep:
      // the widget gets one where it leaves a character to it.
      if (copie && ev.type === "keydown" && !copie.defaultPrevented && [...ev.key].length === 1 && !ev.ctrlKey && !ev.metaKey) {
        proprietaire.term.textarea.dispatchEvent(copier(ev, "keypress", ev.key.codePointAt(0)));
      }
    }
  };
  const prevoir = (ms) => {
    clearTimeout(minuterie);
    minuterie = setTimeout(relacher, Math.max(0, ms));
  };

  const router = (ev) => {
    if (!ev.isTrusted) return;
    const cible = panneauDe(ev.target);
    if (retenues.length || (cible && appuis.enAttente(ev.timeStamp, performance.now()))) {
      // Typed after a click the page has not had yet: it waits for it.
      ev.stopImmediatePropagation();
      ev.preventDefault();
      retenues.push(ev);
      if (!minuterie) prevoir(0);
      return;
    }
    if (ev.type === "keydown") noterAppui(ev);
    const proprietaire = historique.avant(ev.timeStamp);
    if (proprietaire === undefined || proprietaire === cible) return;
    // A key older than the last change of owner: it belongs elsewhere.
    ev.stopImmediatePropagation();
    const copie = remettre(ev, proprietaire);
    // Where the owner's widget took the key, nothing of it happens here;
    // a key the widget leaves to its character event keeps its default
    // until then (that event comes here too, with the same time).
    if (!copie || copie.defaultPrevented || ev.type !== "keydown") ev.preventDefault();
  };
  for (const t of ["keydown", "keypress", "keyup"]) window.addEventListener(t, router, true);
  return historique;
}
