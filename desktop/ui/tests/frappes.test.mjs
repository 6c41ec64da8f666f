// Which panel a key belongs to, by the time it was pressed: the owners the
// page noted as the keyboard moved.
import test from "node:test";
import assert from "node:assert/strict";
import { HistoriqueClavier } from "../frappes.mjs";

test("a key belongs to the owner of the keyboard at the time it was pressed", () => {
  const h = new HistoriqueClavier();
  const A = { nom: "A" };
  const C = { nom: "C" };
  assert.equal(h.a(5), undefined, "before any change: no owner known");
  h.noter(10, A);
  h.noter(50, C);
  for (const [t, attendu] of [[9, undefined], [10, A], [30, A], [49.9, A], [50, C], [900, C]]) {
    assert.equal(h.a(t), attendu, "t = " + t);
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
  assert.equal(h.a(30), A);
  assert.equal(h.a(50), null);
});

test("the same owner noted again changes nothing, and old changes are let go", () => {
  const h = new HistoriqueClavier();
  const A = {};
  h.noter(10, A);
  h.noter(20, A);
  assert.equal(h.changements.length, 1);
  for (let i = 0; i < 100; i++) h.noter(100 + i, { i });
  assert.ok(h.changements.length <= 64);
  assert.equal(h.a(10), undefined);
  assert.equal(h.a(199).i, 99);
});
