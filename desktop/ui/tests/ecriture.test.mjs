// Output into the widget a slice at a time, a budget of them per turn: the
// order of everything written, the completions, and the turns given back.
import test from "node:test";
import assert from "node:assert/strict";
import { BUDGET_MS, FRAPPE_RECENTE_MS, FileEcriture, PAUSE_FRAPPE_MS, PAUSE_MAX_MS, TRANCHE, noterFrappe } from "../ecriture.mjs";

// A widget that parses each write on a later step, costing `cout` ms of a
// clock the test owns.
function banc(cout) {
  const b = { temps: 0, ecrits: [], aFaire: [], tours: [], pauses: [], dessins: [] };
  b.widget = {
    write(d, fin) {
      b.aFaire.push(() => {
        b.temps += cout;
        b.ecrits.push(typeof d === "string" ? d : Array.from(d));
        fin();
      });
    },
  };
  b.file = new FileEcriture(b.widget, {
    horloge: () => b.temps,
    plusTard: (f, ms) => b.tours.push(f) && b.pauses.push(ms),
    apresDessin: (f) => b.dessins.push(f),
  });
  // The page paints a frame that costs `ms`.
  b.dessiner = (ms) => {
    b.temps += ms;
    b.dessins.shift()();
  };
  // Runs the widget's work until it waits for a later turn.
  b.parser = () => {
    while (b.aFaire.length) b.aFaire.shift()();
  };
  b.tour = () => {
    b.tours.shift()();
    b.parser();
  };
  return b;
}

test("bytes, texts and completions come out in the order written, in slices", () => {
  const b = banc(0);
  const gros = new Uint8Array(TRANCHE * 2 + 5).map((_, i) => i % 251);
  const fins = [];
  b.file.ecrire(gros, () => fins.push("gros"));
  b.file.ecrire("\x1bc", () => fins.push("reset"));
  b.file.ecrire(new Uint8Array([1, 2]), () => fins.push("petit"));
  b.parser();
  assert.deepEqual(b.ecrits.map((e) => e.length), [TRANCHE, TRANCHE, 5, 2, 2]);
  assert.deepEqual(b.ecrits.slice(0, 3).flat(), Array.from(gros));
  assert.equal(b.ecrits[3], "\x1bc");
  assert.deepEqual(fins, ["gros", "reset", "petit"]);
  assert.equal(b.file.enAttente(), 0);
});

test("once a turn has spent its budget, the rest waits for the next turn", () => {
  const b = banc(BUDGET_MS / 2 + 0.1);
  const fins = [];
  for (let i = 0; i < 5; i++) b.file.ecrire(new Uint8Array([i]), () => fins.push(i));
  b.parser();
  assert.deepEqual(fins, [0, 1], "two slices fill the first turn");
  assert.equal(b.tours.length, 1);
  assert.equal(b.file.enAttente(), 3, "three wait for a later turn");
  b.tour();
  b.tour();
  assert.deepEqual(fins, [0, 1, 2, 3, 4]);
  assert.equal(b.tours.length, 0, "nothing left, no turn asked");
  // A write after an idle spell starts at once.
  b.file.ecrire("x", () => fins.push("x"));
  b.parser();
  assert.deepEqual(fins.at(-1), "x");
});

test("a queue given up writes nothing more and completes nothing", () => {
  const b = banc(BUDGET_MS);
  const fins = [];
  b.file.ecrire(new Uint8Array([1]), () => fins.push(1));
  b.file.ecrire(new Uint8Array([2]), () => fins.push(2));
  b.file.abandonner();
  b.parser();
  b.file.ecrire(new Uint8Array([3]), () => fins.push(3));
  assert.deepEqual(fins, []);
  assert.equal(b.tours.length, 0);
});

test("while keys come, a flood leaves the page twice what its frames cost; without keys its turns follow at once", () => {
  const b = banc(BUDGET_MS);
  for (let i = 0; i < 6; i++) b.file.ecrire(new Uint8Array([i]), () => {});
  b.parser();
  noterFrappe(b.temps - 1);
  b.tour();
  assert.equal(b.tours.length, 0, "no turn asked before the frame is painted");
  // A light frame, a slow one, one slower than the cap.
  b.dessiner(10);
  b.tour();
  b.dessiner(300);
  b.tour();
  b.dessiner(5000);
  b.temps += FRAPPE_RECENTE_MS;
  b.tour();
  assert.deepEqual(b.pauses, [0, PAUSE_FRAPPE_MS, 600, PAUSE_MAX_MS, 0]);
  assert.equal(b.dessins.length, 0);
});
