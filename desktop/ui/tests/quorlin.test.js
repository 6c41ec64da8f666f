'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const QuorlinAnimator = require('../quorlin.mjs').default;
const { POSTURES_MASCOTTE } = require('../mascotte.mjs');

// A WebGL2 context that records what is created, deleted and drawn.
function glFactice(regles) {
  const j = { vivants: new Set(), crees: 0, supprimes: 0, inconnus: 0, figures: 0, ombres: 0, perdu: false };
  let n = 0;
  const cible = {
    isContextLost: () => j.perdu,
    getShaderParameter: () => !regles.echecShader,
    getShaderInfoLog: () => 'ERROR: 0:3: syntax error',
    getProgramParameter: () => true,
    getAttribLocation: () => 0,
    getUniformLocation: (p, nom) => ({ nom }),
    drawElements: () => {
      if (regles.echecDessin) throw new Error('plus de mémoire');
      j.figures++;
    },
    drawArrays: () => {
      j.ombres++;
    },
  };
  const gl = new Proxy(cible, {
    get(t, prop) {
      if (prop in t) return t[prop];
      if (typeof prop !== 'string') return undefined;
      if (/^[A-Z0-9_]+$/.test(prop)) return prop;
      if (prop.startsWith('create')) {
        return () => {
          if (j.perdu) return null;
          const o = { genre: prop.slice(6), id: ++n };
          j.vivants.add(o);
          j.crees++;
          return o;
        };
      }
      if (prop.startsWith('delete')) {
        return (o) => {
          if (j.vivants.delete(o)) j.supprimes++;
          else j.inconnus++;
        };
      }
      return () => {};
    },
  });
  return { gl, j };
}

function ctx2dFactice() {
  const j = { images: [], effacements: 0 };
  const cible = {
    globalAlpha: 1,
    drawImage(img) {
      j.images.push([img.src, this.globalAlpha]);
    },
    clearRect() {
      j.effacements++;
    },
    createRadialGradient: () => ({ addColorStop() {} }),
  };
  const ctx = new Proxy(cible, {
    get(t, prop) {
      if (prop in t) return t[prop];
      return () => {};
    },
  });
  return { ctx, j };
}

function dimensions(src) {
  return src.includes('-h900') ? [600, 900] : [341, 512];
}

// The whole environment of one animator: clock, frames, observers, media
// query, document and image loader, all driven by the test.
function banc({ webgl = true, deuxD = true, largeur = 200, hauteur = 300, ratio = 1, echecShader = false } = {}) {
  const regles = { echecShader, echecDessin: false };
  const b = {
    t: 0,
    ratio,
    rafs: new Map(),
    avertissements: [],
    chargements: [],
    echecsImages: new Set(),
    enSuspens: new Map(),
    decodees: new Set(),
    maxDecodees: 0,
    regles,
  };
  let idRaf = 0;
  const ecouteurs = new Map();
  const { gl, j: jgl } = glFactice(regles);
  const { ctx, j: j2d } = ctx2dFactice();
  b.jgl = jgl;
  b.j2d = j2d;
  b.canvas = {
    clientWidth: largeur,
    clientHeight: hauteur,
    width: 300,
    height: 150,
    getContext(genre) {
      if (genre === 'webgl2') return webgl ? gl : null;
      if (genre === '2d') return deuxD ? ctx : null;
      return null;
    },
    addEventListener(type, f) {
      ecouteurs.set(type, f);
    },
    removeEventListener(type, f) {
      if (ecouteurs.get(type) === f) ecouteurs.delete(type);
    },
  };
  b.emettre = (type) => {
    const e = { annule: false, preventDefault() {
      this.annule = true;
    } };
    const f = ecouteurs.get(type);
    if (f) f(e);
    return e;
  };
  b.ecouteurs = ecouteurs;
  // A lost context takes every object with it.
  b.perdre = () => {
    jgl.perdu = true;
    jgl.vivants.clear();
    return b.emettre('webglcontextlost');
  };
  b.mq = { matches: false, f: null, addEventListener(t, f) {
    this.f = f;
  }, removeEventListener() {
    this.f = null;
  } };
  b.doc = { hidden: false, f: null, addEventListener(t, f) {
    this.f = f;
  }, removeEventListener() {
    this.f = null;
  } };
  b.env = {
    now: () => b.t,
    requestAnimationFrame(f) {
      b.rafs.set(++idRaf, f);
      return idRaf;
    },
    cancelAnimationFrame(id) {
      b.rafs.delete(id);
    },
    setTimeout: () => 0,
    clearTimeout() {},
    matchMedia: () => b.mq,
    loadImage(src) {
      b.chargements.push(src);
      return new Promise((ok, ko) => {
        const fin = () => {
          if (b.echecsImages.has(src)) return ko(new Error(src));
          const [width, height] = dimensions(src);
          const img = { src, width, height };
          b.decodees.add(img);
          b.maxDecodees = Math.max(b.maxDecodees, b.decodees.size);
          ok(img);
        };
        if (b.retenir && b.retenir(src)) b.enSuspens.set(src, fin);
        else fin();
      });
    },
    releaseImage(img) {
      b.decodees.delete(img);
    },
    ResizeObserver: class {
      constructor(f) {
        b.ro = this;
        this.f = f;
      }
      observe() {}
      disconnect() {
        this.coupe = true;
      }
    },
    IntersectionObserver: class {
      constructor(f) {
        b.io = this;
        this.f = f;
      }
      observe() {}
      disconnect() {
        this.coupe = true;
      }
    },
    document: b.doc,
    devicePixelRatio: () => b.ratio,
    warn: (...a) => b.avertissements.push(a.join(' ')),
  };
  // One display refresh at `hz`, as many times as fit in `secondes`.
  b.frames = (hz, secondes) => {
    const n = Math.round(hz * secondes);
    for (let i = 0; i < n; i++) {
      b.t += 1000 / hz;
      const prets = [...b.rafs.values()];
      b.rafs.clear();
      for (const f of prets) f(b.t);
    }
  };
  // A display at `hz` whose callbacks come late: every other one two
  // periods after its time, as on a machine short of processor time.
  b.framesEnRetard = (hz, secondes) => {
    const n = Math.round((hz * secondes) / 2);
    for (let i = 0; i < n; i++) {
      b.t += (i % 2 ? 3000 : 1000) / hz;
      const prets = [...b.rafs.values()];
      b.rafs.clear();
      for (const f of prets) f(b.t);
    }
  };
  b.redimensionner = (l, h) => {
    b.canvas.clientWidth = l;
    b.canvas.clientHeight = h;
    b.ro.f([{ contentRect: { width: l, height: h } }]);
  };
  b.creer = (options = {}) => {
    b.postures = [];
    b.anim = new QuorlinAnimator(b.canvas, {
      postures: POSTURES_MASCOTTE,
      idle: 'gardien',
      env: b.env,
      onChange: (s) => {
        if (b.postures.at(-1) !== s.posture) b.postures.push(s.posture);
      },
      ...options,
    });
    return b.anim;
  };
  return b;
}

const attendre = async (n = 5) => {
  for (let i = 0; i < n; i++) await new Promise((r) => setImmediate(r));
};

async function pret(options, reglages) {
  const b = banc(reglages);
  b.creer(options);
  await attendre();
  await b.anim.ready;
  return b;
}

// Plays a posture and runs frames until its transition is over.
async function jouer(b, nom) {
  b.anim.play(nom, { persist: true });
  await attendre();
  b.frames(60, 1);
  await attendre();
}

test('the ground line is the median of the soles less 0.004', async () => {
  assert.ok(Math.abs(QuorlinAnimator.cadre(POSTURES_MASCOTTE).sol - 0.982) < 1e-9);
  const b = await pret();
  assert.ok(Math.abs(b.anim.state.sol - 0.982) < 1e-9);
  assert.equal(b.anim.state.posture, 'gardien');
  assert.equal(b.anim.state.rendu, 'webgl2');
  assert.ok(b.anim.state.dessine);
});

// The remainder kept after a drawn frame is never below -0.25 interval, so over
// time no display draws more than maxFps: a 32 Hz one draws 15 frames of 16.
test('frame pacing: 60 and 144 Hz draw about 30 a second, 32 Hz is not halved', async () => {
  for (const [hz, min, max] of [
    [60, 29, 31],
    [144, 29.5, 33],
    [32, 29.5, 32.5],
  ]) {
    const b = await pret();
    const avant = b.anim.state.images;
    b.frames(hz, 10);
    const parSeconde = (b.anim.state.images - avant) / 10;
    assert.ok(parSeconde >= min && parSeconde <= max, `${hz} Hz : ${parSeconde} images/s`);
    b.anim.destroy();
  }
});

// Late frames: a third of the rate once they last, the full rate again once
// they come on time for a while (a regular slow display is not late: the
// pacing test above draws 30 a second at 32 Hz).
test('frames that come late lower the drawing rate until they come on time', async () => {
  const b = await pret();
  const parSeconde = (f, secondes) => {
    const avant = b.anim.state.images;
    f(secondes);
    return (b.anim.state.images - avant) / secondes;
  };
  b.frames(60, 2);
  assert.equal(b.anim.state.ralenti, false);
  parSeconde((s) => b.framesEnRetard(60, s), 3);
  assert.equal(b.anim.state.ralenti, true);
  const lent = parSeconde((s) => b.framesEnRetard(60, s), 10);
  assert.ok(lent >= 9 && lent <= 11, `en retard : ${lent} images/s`);
  parSeconde((s) => b.frames(60, s), 5);
  assert.equal(b.anim.state.ralenti, false);
  const revenu = parSeconde((s) => b.frames(60, s), 10);
  assert.ok(revenu >= 29 && revenu <= 31, `à l'heure : ${revenu} images/s`);
  b.anim.destroy();
});

test('three requests during a transition play only the last, after it', async () => {
  const b = await pret();
  b.anim.play('vigilance', { persist: true });
  await attendre();
  assert.equal(b.anim.state.posture, 'vigilance');
  b.anim.play('surprise');
  b.anim.play('determination');
  b.anim.play('encouragement');
  b.anim.play('inexistante'); // unknown: ignored, the last known request stands
  await attendre();
  assert.equal(b.anim.state.posture, 'vigilance');
  b.frames(60, 2);
  await attendre();
  b.frames(60, 1);
  assert.deepEqual(b.postures, ['gardien', 'vigilance', 'encouragement']);
  assert.equal(b.anim.state.courante, 'encouragement');
});

test('the posture already shown gives only its accent, or one deeper breath', async () => {
  const b = await pret({ intensity: 1 });
  b.frames(60, 1);
  b.anim.play('gardien');
  assert.equal(b.anim._transition, null);
  assert.equal(b.anim._souffle.soupir, 1);
  await jouer(b, 'vigilance');
  b.frames(60, 2);
  const vy = b.anim._ressorts.vy.vitesse;
  b.anim.play('vigilance');
  assert.equal(b.anim._transition, null);
  assert.ok(b.anim._ressorts.vy.vitesse < vy - 0.1, 'a hop upwards');
  assert.deepEqual(b.postures, ['gardien', 'vigilance']);
});

test('paused, hidden or still: nothing drawn; still draws once per change', async () => {
  const b = await pret();
  const compter = (faire) => {
    const avant = b.anim.state.images;
    faire();
    b.frames(60, 1);
    return b.anim.state.images - avant;
  };
  assert.equal(compter(() => b.anim.pause()), 0);
  assert.ok(compter(() => b.anim.resume()) >= 29);
  assert.equal(compter(() => {
    b.doc.hidden = true;
    b.doc.f();
  }), 0);
  // A change while hidden is drawn when shown again.
  b.anim.setStill(true);
  assert.equal(compter(() => {
    b.doc.hidden = false;
    b.doc.f();
  }), 1);
  assert.equal(compter(() => {}), 0);
  await attendre();
  assert.equal(compter(() => b.anim.play('vigilance')), 0); // not loaded yet: drawn when it arrives
  await attendre();
  assert.equal(b.anim.state.posture, 'vigilance');
  assert.equal(compter(() => b.anim.setMode('vol')), 1);
  assert.equal(compter(() => b.anim.setIntensity(1)), 1);
  assert.equal(compter(() => b.anim.play('gardien')), 1);
  b.io.f([{ isIntersecting: false }]);
  assert.equal(compter(() => b.anim.play('vigilance')), 0);
  assert.equal(compter(() => b.io.f([{ isIntersecting: true }])), 1);
});

test('the reduced-motion preference is followed live', async () => {
  const b = await pret();
  b.frames(60, 0.05);
  b.anim.play('vigilance');
  await attendre();
  b.frames(60, 0.1); // a transition is running
  b.mq.matches = true;
  b.mq.f();
  assert.equal(b.anim.state.courante, 'vigilance', 'the transition finishes at once');
  assert.equal(b.anim.state.immobile, true);
  const avant = b.anim.state.images;
  b.frames(60, 2);
  assert.equal(b.anim.state.images, avant);
  b.mq.matches = false;
  b.mq.f();
  b.frames(60, 1);
  assert.ok(b.anim.state.images - avant >= 29);
});

test('a resized canvas is redrawn at once, at its new physical size', async () => {
  const b = await pret();
  b.frames(60, 0.5);
  const avant = b.anim.state.images;
  b.ratio = 2;
  b.redimensionner(150, 250);
  assert.equal(b.anim.state.images, avant + 1);
  assert.deepEqual([b.canvas.width, b.canvas.height], [300, 500]);
  // Too small to be seen: nothing drawn, and nothing while so.
  b.redimensionner(4, 300);
  b.frames(60, 1);
  assert.equal(b.anim.state.images, avant + 1);
  assert.equal(b.anim.state.montre, false);
});

test('high resolution above 563.2 and back below 486.4, on-view first, old image kept on failure', async () => {
  const b = await pret({}, { largeur: 200, hauteur: 300 });
  await jouer(b, 'vigilance');
  await jouer(b, 'determination');
  assert.equal(b.anim.state.courante, 'determination');
  b.chargements.length = 0;
  b.echecsImages.add('images/quorlin/gardien-h900.webp');
  // Scale = physical height / 1.13: 300 x 2.1 gives 557.5, still below.
  b.ratio = 2.1;
  b.redimensionner(200, 300);
  await attendre(10);
  assert.equal(b.anim.state.resolution, 'sd');
  b.ratio = 2.2; // 584 > 563.2
  b.redimensionner(200, 300);
  await attendre(20);
  assert.equal(b.anim.state.resolution, 'hd');
  assert.deepEqual(b.chargements, [
    'images/quorlin/determination-h900.webp',
    'images/quorlin/gardien-h900.webp',
    'images/quorlin/vigilance-h900.webp',
  ]);
  assert.ok(b.avertissements.includes(
    '[quorlin] image introuvable, résolution précédente conservée : images/quorlin/gardien-h900.webp'));
  const gardien = b.anim._items.get('gardien');
  assert.equal(gardien.image.src, 'images/quorlin/gardien.webp');
  assert.equal(b.anim._items.get('vigilance').image.src, 'images/quorlin/vigilance-h900.webp');
  // The old drawing stays on view while its replacement loads.
  b.chargements.length = 0;
  b.retenir = () => true;
  b.ratio = 1.65; // 438 < 486.4
  b.redimensionner(200, 300);
  await attendre();
  assert.equal(b.anim.state.resolution, 'sd');
  assert.equal(b.anim._items.get('determination').image.src, 'images/quorlin/determination-h900.webp');
  b.retenir = null;
  for (let i = 0; i < 3; i++) {
    for (const fin of [...b.enSuspens.values()]) fin();
    b.enSuspens.clear();
    await attendre();
  }
  assert.deepEqual(b.chargements, ['images/quorlin/determination.webp', 'images/quorlin/vigilance.webp']);
  assert.equal(b.anim._items.get('determination').image.src, 'images/quorlin/determination.webp');
  assert.equal(b.decodees.size, 3);
});

test('at most four decoded images, never the ones on view or at rest', async () => {
  const b = await pret();
  for (const p of ['vigilance', 'encouragement', 'surprise', 'determination', 'accueil', 'vigilance']) {
    await jouer(b, p);
    assert.equal(b.anim.state.courante, p);
  }
  assert.ok(b.maxDecodees <= 4, `${b.maxDecodees} images décodées`);
  const gardees = [...b.anim._items.values()].filter((it) => it.image).map((it) => it.nom);
  assert.ok(gardees.includes('gardien') && gardees.includes('vigilance'));
  assert.equal(gardees.length, 4);
});

test('each failure gives its text, logged once, and ends the animation', async () => {
  const cas = [
    [{ reglages: { webgl: false, deuxD: false } }, 'graphique : ni WebGL2 ni Canvas 2D'],
    [{ reglages: { echecShader: true } }, 'graphique : ERROR: 0:3: syntax error'],
    [{ options: { idle: 'sommeil' } }, 'posture de repos absente'],
    [{ echecs: ['images/quorlin/gardien.webp'] }, 'image absente : images/quorlin/gardien.webp'],
    [{ dessin: true }, 'rendu : plus de mémoire'],
    [{ restauration: true }, 'restauration : graphique : ERROR: 0:3: syntax error'],
  ];
  for (const [c, texte] of cas) {
    const b = banc(c.reglages);
    for (const e of c.echecs || []) b.echecsImages.add(e);
    b.creer(c.options);
    await attendre();
    if (c.dessin) {
      b.regles.echecDessin = true;
      b.frames(60, 0.2);
    }
    if (c.restauration) {
      b.perdre();
      b.regles.echecShader = true;
      b.jgl.perdu = false;
      b.emettre('webglcontextrestored');
    }
    await b.anim.ready;
    assert.equal(b.anim.state.echec, texte);
    assert.deepEqual(b.avertissements.filter((a) => a.startsWith('[quorlin] animation désactivée')),
      ['[quorlin] animation désactivée : ' + texte]);
    assert.equal(b.rafs.size, 0);
    assert.equal(b.jgl.vivants.size, 0, `${texte} : objets graphiques restants`);
    b.anim.play('vigilance');
    b.frames(60, 0.5);
    assert.equal(b.chargements.includes('images/quorlin/vigilance.webp'), false);
  }
  // Any other image failing only drops that posture.
  const b = banc();
  b.echecsImages.add('images/quorlin/surprise.webp');
  b.creer();
  await b.anim.ready;
  b.anim.play('surprise');
  await attendre();
  assert.deepEqual(b.avertissements, ['[quorlin] image introuvable : images/quorlin/surprise.webp']);
  b.anim.play('surprise');
  b.frames(60, 1);
  assert.equal(b.anim.state.posture, 'gardien');
  assert.equal(b.anim.state.echec, null);
});

test('a lost context stops drawing and forgets its objects; restoring rebuilds them', async () => {
  const b = await pret();
  b.frames(60, 0.5);
  const crees = b.jgl.crees;
  const supprimes = b.jgl.supprimes;
  const e = b.perdre();
  assert.ok(e.annule, 'the default is cancelled so the context can come back');
  assert.equal(b.anim.state.perdu, true);
  assert.equal(b.jgl.supprimes, supprimes, 'handles are forgotten, not deleted');
  const avant = b.anim.state.images;
  b.frames(60, 1);
  assert.equal(b.anim.state.images, avant);
  b.jgl.perdu = false;
  b.emettre('webglcontextrestored');
  assert.equal(b.anim.state.perdu, false);
  assert.ok(b.jgl.crees > crees);
  b.frames(60, 1);
  assert.ok(b.anim.state.images - avant >= 30);
  assert.equal(b.jgl.inconnus, 0);
});

test('destroy frees every graphics object, observer and frame request', async () => {
  const b = await pret({ mode: 'vol' });
  await jouer(b, 'vigilance');
  await jouer(b, 'surprise');
  b.ratio = 2.5;
  b.redimensionner(300, 400);
  await attendre(20);
  b.frames(60, 1);
  assert.equal(b.anim.state.resolution, 'hd');
  assert.ok(b.jgl.crees > 10);
  b.anim.destroy();
  assert.equal(b.jgl.crees - b.jgl.supprimes, 0);
  assert.equal(b.jgl.inconnus, 0);
  assert.equal(b.rafs.size, 0);
  assert.ok(b.ro.coupe && b.io.coupe);
  assert.equal(b.mq.f, null);
  assert.equal(b.doc.f, null);
  assert.equal(b.ecouteurs.size, 0);
  assert.equal(b.decodees.size, 0);
});

test('the 2D fallback draws the shadow and cross-fades the two drawings', async () => {
  const b = await pret({}, { webgl: false });
  assert.equal(b.anim.state.rendu, '2d');
  b.anim.play('vigilance');
  await attendre();
  b.j2d.images.length = 0;
  b.frames(60, 1);
  const fondu = b.j2d.images.filter(([, a]) => a > 0 && a < 1);
  assert.ok(fondu.some(([s]) => s.endsWith('gardien.webp')) && fondu.some(([s]) => s.endsWith('vigilance.webp')));
  assert.deepEqual(b.j2d.images.at(-1), ['images/quorlin/vigilance.webp', 1]);
});

test('intensity: clamped, a non-number counts as 0', () => {
  for (const [v, attendu] of [[0.5, 0.5], [2, 1], [-1, 0], [NaN, 0], ['1', 0], [undefined, 0]]) {
    assert.equal(QuorlinAnimator.intensite(v), attendu, String(v));
  }
});

test('springs stepped for 100 s in 0.1 s steps stay finite and settle', () => {
  for (const [k, zeta] of [[14, 0.9], [180, 0.45], [120, 0.6], [260, 0.35], [60, 0.7]]) {
    const r = new QuorlinAnimator.Ressort(k, zeta, 1);
    r.cible = 0;
    r.vitesse = 5;
    for (let i = 0; i < 1000; i++) {
      r.avancer(0.1);
      assert.ok(Number.isFinite(r.position) && Number.isFinite(r.vitesse));
    }
    assert.ok(Math.abs(r.position) < 1e-6 && Math.abs(r.vitesse) < 1e-6, `k ${k}`);
  }
});
