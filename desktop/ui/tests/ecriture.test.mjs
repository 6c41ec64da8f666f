// Output into the widget a turn at a time: the order of everything written,
// the completions, the size of the turns and the room left to the keys.
import test from "node:test";
import assert from "node:assert/strict";
import {
  BUDGET_MS, FRAPPE_RECENTE_MS, FileEcriture, MORCEAU_MAX, PAUSE_FRAPPE_MS, PAUSE_MAX_MS, TOUR_RAPIDE_MS, TRANCHE,
  noterFrappe,
} from "../ecriture.mjs";

// A widget on a clock the test owns, that parses `vitesse` bytes a ms, as
// xterm.js does: a write to an idle widget starts on a later task, `saut`
// ms later (the engine's timer, a frame); writes made meanwhile, from a
// completion included, are parsed in the same task.
function banc({ vitesse = 1000, saut = 0 } = {}) {
  const b = { temps: 0, ecrits: [], aFaire: [], suites: [], tours: [], pauses: [], dessins: [] };
  b.widget = {
    textarea: { nom: "saisie du panneau" },
    write(d, fin) {
      b.aFaire.push(() => {
        b.temps += d.length / vitesse;
        if (d.length) b.ecrits.push(typeof d === "string" ? d : Array.from(d));
        fin();
      });
    },
  };
  b.file = new FileEcriture(b.widget, {
    horloge: () => b.temps,
    plusTard: (f, ms) => b.tours.push(f) && b.pauses.push(ms),
    ensuite: (f) => b.suites.push(f),
    apresDessin: (f) => b.dessins.push(f),
  });
  // The page paints a frame that costs `ms`.
  b.dessiner = (ms) => {
    b.temps += ms;
    b.dessins.shift()();
  };
  // Runs the widget's task, and the tasks they ask for, until a timer or a
  // frame is awaited.
  b.parser = () => {
    while (b.aFaire.length || b.suites.length) {
      if (!b.aFaire.length) {
        b.suites.shift()();
        continue;
      }
      b.temps += saut;
      while (b.aFaire.length) b.aFaire.shift()();
    }
  };
  b.tour = () => {
    b.tours.shift()();
    b.parser();
  };
  return b;
}

const octets = (n, graine = 0) => new Uint8Array(n).map((_, i) => (i + graine) % 251);

test("bytes, texts and completions come out in the order written; messages join into one turn, texts go alone", () => {
  noterFrappe(null, false, -Infinity);
  const b = banc();
  const gros = octets(TRANCHE * 2 + 5);
  const fins = [];
  b.file.ecrire(gros, () => fins.push("gros"));
  b.file.ecrire(new Uint8Array([1, 2]), () => fins.push("petit"));
  b.file.ecrire("\x1bc", () => fins.push("reset"));
  b.file.ecrire(new Uint8Array([3]), () => fins.push("dernier"));
  b.parser();
  assert.deepEqual(b.ecrits.map((e) => e.length), [TRANCHE * 2 + 7, 2, 1]);
  assert.deepEqual(b.ecrits[0], [...gros, 1, 2]);
  assert.equal(b.ecrits[1], "\x1bc");
  assert.deepEqual(fins, ["gros", "petit", "reset", "dernier"]);
  assert.equal(b.file.enAttente(), 0);
  assert.equal(b.tours.length + b.dessins.length, 0, "without keys nothing waits for a timer or a frame");
});

test("a completion runs once its message's last byte is parsed, not before", () => {
  noterFrappe(null, false, -Infinity);
  // 4 bytes a ms: a turn holds TOUR_RAPIDE_MS × 4 bytes once timed.
  const b = banc({ vitesse: 4 });
  const n = TOUR_RAPIDE_MS * 4 * 3;
  const fins = [];
  b.file.ecrire(octets(n), () => fins.push(b.ecrits.flat().length));
  b.parser();
  assert.deepEqual(fins, [n]);
});

test("a turn's pieces follow the rate the widget parses at, within their bounds", () => {
  noterFrappe(null, false, -Infinity);
  for (const [vitesse, attendu] of [
    [2000, 2000 * TOUR_RAPIDE_MS],
    [1, TRANCHE],
    [100000, MORCEAU_MAX],
  ]) {
    const b = banc({ vitesse, saut: 4 });
    for (let i = 0; i < 40; i++) b.file.ecrire(octets(256 * 1024, i), () => {});
    b.parser();
    const tailles = b.ecrits.map((e) => e.length);
    // the estimate halves its error at every turn
    const dernieres = tailles.slice(6, -1);
    for (const t of dernieres) assert.ok(Math.abs(t - attendu) <= attendu * 0.05, `${vitesse} o/ms : ${t} ≠ ${attendu}`);
  }
});

test("keys typed into the flooding panel itself leave its turns whole, a chord under way shortens them; keys for elsewhere make it yield", () => {
  const flot = (b) => {
    for (let i = 0; i < 8; i++) b.file.ecrire(octets(64 * 1024, i), () => {});
  };
  // Ctrl+C in the panel: its output is what the user waits for.
  const ici = banc({ vitesse: 1000 });
  noterFrappe(ici.widget.textarea, false, 0);
  flot(ici);
  ici.parser();
  assert.equal(ici.file.enAttente(), 0);
  assert.equal(ici.tours.length + ici.dessins.length, 0, "no pause for the panel's own keys");
  assert.ok(ici.ecrits.every((e) => e.length > TRANCHE));

  // Ctrl held down in the panel: its C comes once the page is free, so
  // the turns are short, but follow at once.
  const accord = banc({ vitesse: 1000 });
  noterFrappe(accord.widget.textarea, true, 0);
  flot(accord);
  accord.parser();
  assert.equal(accord.file.enAttente(), 0);
  assert.equal(accord.tours.length + accord.dessins.length, 0);
  assert.ok(accord.ecrits.every((e) => e.length === TRANCHE));

  // Typing in another panel: slices, a budget's worth, then the frame.
  const ailleurs = banc({ vitesse: 1000 });
  noterFrappe({ nom: "saisie d'un autre panneau" }, false, 0);
  flot(ailleurs);
  ailleurs.parser();
  assert.ok(ailleurs.ecrits.every((e) => e.length === TRANCHE));
  assert.equal(ailleurs.dessins.length, 1, "the turn waits for its frame");
});

test("a yielding turn's budget counts the widget's parsing, not the wait for its task", () => {
  // The engine starts the widget's task 10 ms after the turn is asked for;
  // a slice takes a quarter of the budget.
  const b = banc({ vitesse: TRANCHE / (BUDGET_MS / 4 + 0.01), saut: 10 });
  noterFrappe({ nom: "ailleurs" }, false, 0);
  for (let i = 0; i < 12; i++) b.file.ecrire(octets(TRANCHE, i), () => {});
  b.parser();
  assert.equal(b.ecrits.length, 4, "four slices fill the first turn");
  b.dessiner(5);
  b.tour();
  assert.equal(b.ecrits.length, 8, "and the next");
});

test("while keys come elsewhere, a flood leaves the page twice what its frames cost; then its turns follow at once", () => {
  const b = banc({ vitesse: TRANCHE / BUDGET_MS });
  const frappe = () => noterFrappe({ nom: "autre" }, false, b.temps);
  for (let i = 0; i < 6; i++) b.file.ecrire(octets(TRANCHE, i), () => {});
  frappe();
  b.parser();
  assert.equal(b.tours.length, 0, "no turn asked before the frame is painted");
  // A light frame, a slow one, one slower than the cap.
  for (const cout of [10, 300, 5000]) {
    b.dessiner(cout);
    frappe();
    b.tour();
  }
  assert.deepEqual(b.pauses, [PAUSE_FRAPPE_MS, 600, PAUSE_MAX_MS]);
  assert.equal(b.ecrits.length, 4);
  // The keys stop.
  b.dessiner(10);
  b.temps += FRAPPE_RECENTE_MS;
  b.tour();
  assert.equal(b.file.enAttente(), 0, "the rest in one turn");
  assert.equal(b.ecrits.length, 5);
  assert.equal(b.dessins.length, 0);
});

test("a queue given up writes nothing more and completes nothing", () => {
  noterFrappe(null, false, -Infinity);
  const b = banc();
  const fins = [];
  b.file.ecrire(new Uint8Array([1]), () => fins.push(1));
  b.file.ecrire(new Uint8Array([2]), () => fins.push(2));
  b.file.abandonner();
  b.parser();
  b.file.ecrire(new Uint8Array([3]), () => fins.push(3));
  b.parser();
  assert.deepEqual(fins, []);
  assert.deepEqual(b.ecrits, []);
});
