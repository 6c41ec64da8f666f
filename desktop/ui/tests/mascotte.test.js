'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const QuorMascotte = require('../mascotte.mjs').default;

// A clock whose time moves only when the test says so; timers fire in order.
function horlogeFactice() {
  let t = 0;
  let suivant = 1;
  const minuteries = new Map();
  return {
    now: () => t,
    setTimeout(f, ms) {
      const id = suivant++;
      minuteries.set(id, { f, quand: t + Math.max(0, ms) });
      return id;
    },
    clearTimeout(id) {
      minuteries.delete(id);
    },
    avancer(ms) {
      const fin = t + ms;
      for (;;) {
        let prochain = null;
        for (const [id, m] of minuteries) {
          if (m.quand <= fin && (prochain === null || m.quand < prochain[1].quand)) prochain = [id, m];
        }
        if (prochain === null) break;
        minuteries.delete(prochain[0]);
        t = prochain[1].quand;
        prochain[1].f();
      }
      t = fin;
    },
    get armees() {
      return minuteries.size;
    },
  };
}

function controleur() {
  const horloge = horlogeFactice();
  const montrees = [];
  const c = QuorMascotte.creer({ poser: (p) => montrees.push([horloge.now(), p]), horloge });
  return { c, horloge, montrees };
}

test('the first evaluation shows rest; a single timer at most is armed', () => {
  const { c, horloge, montrees } = controleur();
  c.selection('a', 'invite');
  assert.deepEqual(montrees, [[0, 'gardien']]);
  assert.equal(horloge.armees, 0);
  c.activite('a', 'commande');
  c.activite('a', 'invite');
  c.activite('a', 'commande');
  assert.equal(horloge.armees, 1);
});

test('a long command shows determination at 5 s, a shorter one never', () => {
  for (const [duree, attendu] of [
    [4000, [[0, 'gardien']]],
    [6000, [[0, 'gardien'], [5000, 'determination'], [6500, 'gardien']]],
  ]) {
    const { c, horloge, montrees } = controleur();
    c.selection('a', 'invite');
    c.activite('a', 'commande');
    horloge.avancer(duree);
    c.activite('a', 'invite');
    horloge.avancer(10000);
    assert.deepEqual(montrees, attendu, `commande de ${duree} ms`);
  }
});

test('an awaited answer shows vigilance at once, even within 1500 ms, and keeps the command start', () => {
  const { c, horloge, montrees } = controleur();
  c.selection('a', 'invite');
  c.ouverture('a');
  assert.deepEqual(montrees.at(-1), [0, 'accueil']);
  c.activite('a', 'commande');
  horloge.avancer(200);
  c.activite('a', 'attente');
  assert.deepEqual(montrees.at(-1), [200, 'vigilance']);
  // The answer comes: the command that awaited it kept its start, so it is
  // already 5.2 s old when it goes on.
  horloge.avancer(5000);
  c.activite('a', 'commande');
  assert.deepEqual(montrees.at(-1), [5200, 'determination']);
});

test('the shortest display holds rest back, and the latest wish wins at the deadline', () => {
  const { c, horloge, montrees } = controleur();
  c.selection('a', 'commande');
  horloge.avancer(5000);
  assert.deepEqual(montrees.at(-1), [5000, 'determination']);
  horloge.avancer(500);
  c.activite('a', 'invite'); // rest wanted at 5500, held until 6500
  horloge.avancer(500);
  assert.equal(montrees.at(-1)[1], 'determination');
  c.activite('a', 'deconnecte'); // still rest, still held
  horloge.avancer(499);
  assert.equal(montrees.at(-1)[1], 'determination');
  horloge.avancer(1);
  assert.deepEqual(montrees.at(-1), [6500, 'gardien']);

  // A wish that changes back before its deadline shows nothing new.
  const b = controleur();
  b.c.selection('a', 'commande');
  b.horloge.avancer(5000);
  b.c.activite('a', 'invite');
  b.horloge.avancer(100);
  b.c.activite('a', 'commande'); // a new command: rest wanted again at the deadline
  b.horloge.avancer(1400);
  assert.deepEqual(b.montrees.at(-1), [6500, 'gardien']);
  b.horloge.avancer(3600); // that command reaches 5 s
  assert.deepEqual(b.montrees.at(-1), [10100, 'determination']);
});

test('selecting another terminal drops its welcome; the application welcome survives', () => {
  const { c, horloge, montrees } = controleur();
  c.selection('a', 'invite');
  c.ouverture('a');
  horloge.avancer(1600);
  c.selection('b', 'invite');
  assert.deepEqual(montrees.at(-1), [1600, 'gardien']);

  const app = controleur();
  app.c.selection('a', 'invite');
  app.c.ouverture(null);
  app.horloge.avancer(1000);
  app.c.selection('b', 'invite');
  assert.deepEqual(app.montrees, [[0, 'gardien'], [0, 'accueil']]);
  app.horloge.avancer(2000);
  assert.deepEqual(app.montrees.at(-1), [3000, 'gardien']);
});

test('inputs about another terminal or an unchanged activity change nothing', () => {
  const { c, horloge, montrees } = controleur();
  c.selection('a', 'invite');
  c.ouverture('b');
  c.activite('b', 'attente');
  c.activite('a', 'invite');
  c.selection('a', 'invite');
  assert.deepEqual(montrees, [[0, 'gardien']]);
  assert.equal(horloge.armees, 0);
  // A newly selected terminal already running a command counts it from now.
  c.selection('b', 'commande');
  horloge.avancer(4999);
  assert.equal(montrees.at(-1)[1], 'gardien');
  horloge.avancer(1);
  assert.equal(montrees.at(-1)[1], 'determination');
  // An unknown activity is taken as unknown.
  c.activite('b', 'nimporte');
  horloge.avancer(1500);
  assert.equal(montrees.at(-1)[1], 'gardien');
});

test('framing from the free room, with hysteresis towards richer framings', () => {
  const { modeIllustration, cadrageSuivant } = QuorMascotte;
  for (const [l, h, attendu] of [
    [120, 200, 'entier'],
    [120, 140, 'buste'],
    [70, 70, 'logo'],
    [40, 300, 'aucune'],
    [60, 60, 'logo'],
    [0, 0, 'aucune'],
    [NaN, 500, 'aucune'],
  ]) {
    assert.equal(modeIllustration(l, h), attendu, `${l} x ${h}`);
  }
  for (const [l, h, actuel, attendu] of [
    [120, 200, 'aucune', 'entier'],
    [120, 140, 'aucune', 'buste'],
    [70, 70, 'aucune', 'logo'],
    [40, 300, 'entier', 'aucune'],
    [60, 60, 'aucune', 'aucune'],
    [60, 60, 'entier', 'logo'],
    [60, 60, 'buste', 'logo'],
    [100, 160, 'buste', 'buste'], // the whole figure would need 16 pixels more
    [120, 170, 'buste', 'entier'],
    [120, 140, 'inconnu', 'buste'],
  ]) {
    assert.equal(cadrageSuivant(l, h, actuel), attendu, `${l} x ${h} depuis ${actuel}`);
  }
});
