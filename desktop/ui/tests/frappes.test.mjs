// Which panel a key belongs to, by the time it was pressed: the owners the
// page noted as the keyboard moved.
import test from "node:test";
import assert from "node:assert/strict";
import { AppuisEnRoute, HistoriqueClavier } from "../frappes.mjs";

test("a key pressed before the keyboard last changed owner belongs to the owner of its time", () => {
  const h = new HistoriqueClavier();
  const A = { nom: "A" };
  const C = { nom: "C" };
  assert.equal(h.avant(5), undefined, "no change yet: the key goes where the engine sends it");
  h.noter(10, A);
  h.noter(50, C);
  // From 50 on no change has followed: nothing to hand over, even when the
  // owner has since left the page without another taking the keyboard.
  for (const [t, attendu] of [[9, undefined], [10, A], [30, A], [49.9, A], [50, undefined], [900, undefined]]) {
    assert.equal(h.avant(t), attendu, "t = " + t);
  }
});

test("a change made later than a newer one counts from the newer one's time", () => {
  const h = new HistoriqueClavier();
  const A = {};
  const B = {};
  h.noter(10, A);
  h.noter(50, B);
  // The page moved the keyboard in answer to a key it got late (time 20):
  // keys between 20 and 50 keep the owner they had.
  h.noter(20, null);
  h.noter(60, A);
  assert.equal(h.avant(30), A);
  assert.equal(h.avant(50), null);
});

test("the same owner noted again changes nothing, and old changes are let go", () => {
  const h = new HistoriqueClavier();
  const A = {};
  h.noter(10, A);
  h.noter(20, A);
  assert.equal(h.changements.length, 1);
  for (let i = 0; i < 100; i++) h.noter(100 + i, { i });
  assert.ok(h.changements.length <= 64);
  assert.equal(h.avant(10), undefined);
  assert.equal(h.avant(198.5).i, 98);
});

test("keys wait while a press or a release made before them has not reached the page", () => {
  const a = new AppuisEnRoute();
  assert.equal(a.enAttente(50, 0), false, "nothing told: nothing awaited");
  // The program's clock runs 1000 ms behind the events' here.
  a.annonce("presse", -910, 100);
  assert.equal(a.enAttente(80, 101), true, "any key waits for a press on its way");
  // The pointer and the mouse event of one press share its time.
  a.arrive("presse", 90, 130);
  a.arrive("presse", 90, 131);
  assert.equal(a.enAttente(95, 132), false, "no release made yet: keys typed with the button down go on");
  a.annonce("relache", -880, 140);
  for (const [t, attendu] of [[110, false], [120, false], [121, true], [400, true]]) {
    assert.equal(a.enAttente(t, 141), attendu, "key at " + t);
  }
  a.arrive("relache", 120, 150);
  assert.equal(a.enAttente(400, 151), false);
  // With the offset known, a key made before a press on its way does not
  // wait for it (the press here was made at 400).
  a.annonce("presse", -600, 160);
  for (const [t, attendu] of [[390, false], [401, true]]) {
    assert.equal(a.enAttente(t, 161), attendu, "key at " + t);
  }
  a.arrive("presse", 400, 170);
  // An event the page gets without a notice (a page without the program)
  // leaves nothing awaited; a notice of another kind counts for nothing.
  a.arrive("presse", 200, 210);
  a.annonce("autre", 0, 220);
  assert.equal(a.enAttente(300, 230), false);
});

test("a press the page never gets holds the keys for a while only", () => {
  const a = new AppuisEnRoute();
  a.annonce("presse", 5, 1000);
  assert.equal(a.enAttente(2000, 1000 + 4900), true);
  assert.ok(a.echeance() > 1000 + 4900);
  assert.equal(a.enAttente(2000, a.echeance() + 1), false);
});
