// The side list's mascot animator. A posture is a fixed drawing of the whole
// character (a transparent image); the animator brings it to life by deforming
// it: breathing chest, hovering, a cape in the wind, leaning, and hides each
// change of posture behind a movement (a short crouch, a quick cross-fade, a
// bounce). WebGL2 deforms a mesh; a plain 2D canvas is the fallback (shadow,
// hovering, squash and cross-fade only).
//
// Everything it takes from the platform (clock, animation frames, timers, media
// queries, image loading, observers, the document, the pixel ratio, warnings)
// comes from an environment object, so that it runs, and is tested, without a
// browser. It never reaches the network: images come from the page's own files.
//
// Units: "character units" measure the drawing with its height as 1, x to the
// right and y downwards from the top of the drawing.
import { ANTICIPATION, ASPECT_DEFAUT, DT_MAX, FONDU, MARGE_BAS, MARGE_HAUT, PIEDS_DEFAUT, PROFILES, PROFIL_AUTRE, RATIO_MAX, RETARD_DIVISEUR, RETARD_DUREE_ENTREE, RETARD_DUREE_SORTIE, RETARD_ENTREE, RETARD_FENETRE_PERIODE, RETARD_LISSAGE, RETARD_SORTIE, Ressort, SEUIL_HD, SEUIL_SD, adoucir, ancre, borner, cadre, environnementNavigateur, formeRespiration, lireChest } from "./quorlin_commun.mjs";
import { ContextePerdu, Rendu2D, RenduWebGL } from "./quorlin_rendu.mjs";

// ---------------------------------------------------------------- animator

function lirePostures(postures) {
  const liste = [];
  if (Array.isArray(postures)) {
    for (const p of postures) if (p && typeof (p.name || p.nom) === 'string') liste.push([p.name || p.nom, p]);
  } else if (postures && typeof postures === 'object') {
    for (const [nom, p] of Object.entries(postures)) if (p && typeof p === 'object') liste.push([nom, p]);
  }
  return liste.map(([nom, p]) => ({
    nom,
    src: typeof p.src === 'string' ? p.src : null,
    srcHd: typeof p.srcHd === 'string' ? p.srcHd : null,
    chest: lireChest(p.chest),
    feet: Number.isFinite(p.feet) ? p.feet : PIEDS_DEFAUT,
    aspect: ASPECT_DEFAUT,
    image: null,
    srcCharge: null,
    chargement: null,
    echec: !(typeof p.src === 'string'),
    echecs: new Set(),
    utilise: 0,
  }));
}

class QuorlinAnimator {
  constructor(canvas, options = {}) {
    const o = options || {};
    this.canvas = canvas;
    this.env = Object.assign(environnementNavigateur(), o.env || o.environment || {});
    this.idle = typeof o.idle === 'string' ? o.idle : 'gardien';
    this.mode = o.mode === 'vol' ? 'vol' : 'sol';
    this.still = !!o.still;
    this.intensity = QuorlinAnimator.intensite(o.intensity === undefined ? 0.5 : o.intensity);
    this.maxFps = Number.isFinite(o.maxFps) && o.maxFps > 0 ? o.maxFps : 30;
    this.cache = Number.isFinite(o.cache) && o.cache >= 1 ? Math.floor(o.cache) : 4;
    this.shadow = o.shadow !== false;

    this._auditeurs = [];
    if (typeof o.onChange === 'function') this._auditeurs.push(o.onChange);
    this._items = new Map(lirePostures(o.postures).map((it) => [it.nom, it]));
    this._cadre = cadre([...this._items.values()]);
    this._ressorts = {
      vol: new Ressort(14, 0.9, this.mode === 'vol' ? 1 : 0),
      vy: new Ressort(180, 0.45),
      vx: new Ressort(120, 0.6),
      squash: new Ressort(260, 0.35),
      lean: new Ressort(60, 0.7),
    };
    const p0 = this._profil(this.idle);
    this._souffle = { periode: p0.periode, amplitude: p0.amplitude, phase: 0, soupir: 0 };
    this._phaseVol = 0;
    this._phaseCape = 0;
    this._utilisations = 0;

    this._courante = null;
    this._transition = null; // { vers, phase: 'anticipation' | 'fondu', temps }
    this._attente = null;
    this._voulue = null;
    this._reposDessine = false;
    this._dessine = false;
    this._images = 0;
    this._hd = false;
    this._remplacement = null;

    this._detruit = false;
    this._echec = null;
    this._perdu = false;
    this._pause = false;
    this._reduit = false;
    this._visible = false;
    this._intersecte = true;
    this._css = { l: 0, h: 0 };
    this._phys = { W: 1, H: 1, s: 1 };
    this._raf = null;
    this._accu = 0;
    this._dernierRaf = null;
    this._dernierDessin = null;
    this._retard = { lent: false, moyenne: 1, periode: null, periodeDepuis: 0, periodeSuivante: null, depuis: null };
    this._sale = true;
    this._nettoyages = [];

    this.ready = new Promise((ok) => {
      this._pret = ok;
    });

    this._initGraphiques();
    if (this._echec) return;
    this._ecouter();
    if (this._echec) return;
    const repos = this._items.get(this.idle);
    if (!repos) {
      this._echouer('posture de repos absente');
      return;
    }
    if (repos.echec) {
      this._echouer('image absente : ' + repos.src);
      return;
    }
    this._charger(repos);
  }

  static intensite(v) {
    return typeof v === 'number' && !Number.isNaN(v) ? borner(v, 0, 1) : 0;
  }

  // ------------------------------------------------------------ public

  get state() {
    const t = this._transition;
    return {
      posture: t ? t.vers : this._courante,
      courante: this._courante,
      perdu: this._perdu,
      echec: this._echec,
      dessine: this._dessine,
      images: this._images,
      rendu: this._rendu ? this._rendu.genre : null,
      resolution: this._hd ? 'hd' : 'sd',
      montre: this._montre(),
      immobile: this._immobile(),
      enPause: this._pause,
      ralenti: this._retard.lent,
      sol: this._cadre.sol,
      graphiques: this._rendu ? this._rendu.vivants : 0,
    };
  }

  onChange(f) {
    if (typeof f === 'function') this._auditeurs.push(f);
  }

  play(name, options) {
    void options; // every posture persists until the next one
    if (this._detruit || this._echec) return;
    const it = this._items.get(name);
    if (!it || it.echec || !this._reposDessine) return;
    this._voulue = name;
    it.utilise = ++this._utilisations;
    if (!it.image) {
      // Plays when it arrives, unless a newer request came meanwhile.
      this._attente = name;
      this._charger(it);
      return;
    }
    if (!this._boucleActive()) {
      const avant = this.state.posture;
      this._transition = null;
      this._attente = null;
      this._courante = name;
      this._reposerRessorts();
      this._changer(avant);
      return;
    }
    if (this._transition) {
      this._attente = name;
      return;
    }
    this._attente = null;
    if (name === this._courante) {
      this._accent(name);
      return;
    }
    this._demarrerTransition(name);
  }

  setMode(mode) {
    if (mode !== 'sol' && mode !== 'vol') return;
    this.mode = mode;
    this._ressorts.vol.cible = mode === 'vol' ? 1 : 0;
    if (this._immobile()) this._reposerRessorts();
    this._changer();
  }

  setIntensity(v) {
    this.intensity = QuorlinAnimator.intensite(v);
    if (this._immobile()) this._reposerRessorts();
    this._changer();
  }

  setStill(v) {
    this.still = !!v;
    this._suivreImmobile();
  }

  pause() {
    this._pause = true;
    this._majBoucle();
  }

  resume() {
    this._pause = false;
    this._majBoucle();
  }

  destroy() {
    if (this._detruit) return;
    this._detruit = true;
    this._arreterBoucle();
    for (const f of this._nettoyages.splice(0)) {
      try {
        f();
      } catch (_) {
        // An observer already gone is fine.
      }
    }
    this._libererTout();
    this._pret();
    this._auditeurs = [];
  }

  // ------------------------------------------------------------ set-up

  _initGraphiques() {
    const c = this.canvas;
    let gl = null;
    try {
      gl = c.getContext('webgl2', { alpha: true, premultipliedAlpha: true, antialias: false, depth: false });
    } catch (_) {
      gl = null;
    }
    if (gl) {
      try {
        this._rendu = new RenduWebGL(gl);
      } catch (e) {
        if (e instanceof ContextePerdu || gl.isContextLost()) {
          this._rendu = new RenduWebGL.Vide(gl);
          this._perdu = true;
        } else {
          this._rendu = null;
          this._echouer(String(e && e.message));
          return;
        }
      }
      const perte = (e) => {
        if (e && typeof e.preventDefault === 'function') e.preventDefault();
        this._surPerte();
      };
      const retour = () => this._surRestauration(gl);
      c.addEventListener('webglcontextlost', perte);
      c.addEventListener('webglcontextrestored', retour);
      this._nettoyages.push(() => {
        c.removeEventListener('webglcontextlost', perte);
        c.removeEventListener('webglcontextrestored', retour);
      });
      return;
    }
    let ctx;
    try {
      ctx = c.getContext('2d');
    } catch (_) {
      ctx = null;
    }
    if (ctx) {
      this._rendu = new Rendu2D(ctx);
      return;
    }
    this._rendu = null;
    this._echouer('graphique : ni WebGL2 ni Canvas 2D');
  }

  _ecouter() {
    const env = this.env;
    const c = this.canvas;
    this._css = { l: Number(c.clientWidth) || 0, h: Number(c.clientHeight) || 0 };
    this._majVisible();
    if (typeof env.ResizeObserver === 'function') {
      const ro = new env.ResizeObserver((entrees) => {
        const e = entrees && entrees[entrees.length - 1];
        const r = e && e.contentRect;
        if (r) this._css = { l: r.width, h: r.height };
        else this._css = { l: Number(c.clientWidth) || 0, h: Number(c.clientHeight) || 0 };
        this._surRedimension();
      });
      ro.observe(c);
      this._nettoyages.push(() => ro.disconnect());
    }
    if (typeof env.IntersectionObserver === 'function') {
      const io = new env.IntersectionObserver((entrees) => {
        const e = entrees && entrees[entrees.length - 1];
        if (e) this._intersecte = !!e.isIntersecting;
        this._majBoucle();
      });
      io.observe(c);
      this._nettoyages.push(() => io.disconnect());
    }
    const doc = env.document;
    if (doc && typeof doc.addEventListener === 'function') {
      const vis = () => this._majBoucle();
      doc.addEventListener('visibilitychange', vis);
      this._nettoyages.push(() => doc.removeEventListener('visibilitychange', vis));
    }
    if (typeof env.matchMedia === 'function') {
      const mq = env.matchMedia('(prefers-reduced-motion: reduce)');
      if (mq) {
        this._reduit = !!mq.matches;
        const suivre = () => {
          this._reduit = !!mq.matches;
          this._suivreImmobile();
        };
        if (typeof mq.addEventListener === 'function') {
          mq.addEventListener('change', suivre);
          this._nettoyages.push(() => mq.removeEventListener('change', suivre));
        } else if (typeof mq.addListener === 'function') {
          mq.addListener(suivre);
          this._nettoyages.push(() => mq.removeListener(suivre));
        }
      }
    }
  }

  // ------------------------------------------------------------ states

  _immobile() {
    return this.still || this._reduit;
  }

  _montre() {
    const doc = this.env.document;
    return (
      !this._detruit &&
      !this._echec &&
      !this._perdu &&
      this._visible &&
      this._intersecte &&
      this._courante !== null &&
      !this._pause &&
      !(doc && doc.hidden)
    );
  }

  _boucleActive() {
    return this._montre() && !this._immobile();
  }

  _profil(nom) {
    return PROFILES[nom] || PROFIL_AUTRE;
  }

  _notifier() {
    const s = this.state;
    for (const f of this._auditeurs.slice()) {
      try {
        f(s);
      } catch (_) {
        // A listener's fault must not stop the animation.
      }
    }
  }

  // Something visible changed: drawn now when still, on the next frame when
  // animated, when shown again when hidden.
  _changer(posturePrecedente) {
    this._sale = true;
    this._majBoucle();
    if (posturePrecedente !== undefined && posturePrecedente !== this.state.posture) this._notifier();
  }

  _suivreImmobile() {
    if (this._immobile()) {
      const avant = this.state.posture;
      if (this._transition) {
        this._courante = this._transition.vers;
        this._transition = null;
      }
      const a = this._attente && this._items.get(this._attente);
      if (a && a.image && !a.echec) this._courante = a.nom;
      this._attente = null;
      this._souffle.soupir = 0;
      this._reposerRessorts();
      this._changer(avant);
    } else {
      this._changer();
    }
  }

  _reposerRessorts() {
    const r = this._ressorts;
    r.vol.cible = this.mode === 'vol' ? 1 : 0;
    r.squash.cible = 0;
    r.lean.cible = this._profil(this._courante).lean;
    for (const n of Object.keys(r)) r[n].reposer();
  }

  _majVisible() {
    this._visible = this._css.l > 4 && this._css.h > 4;
  }

  _surRedimension() {
    this._majVisible();
    this._sale = true;
    // Resizing clears the canvas: draw at once rather than leave a blank
    // frame, whether animated or still.
    if (this._montre()) this._dessiner(0);
    this._majBoucle();
  }

  _surPerte() {
    if (this._detruit || this._echec) return;
    this._perdu = true;
    this._rendu.oublier();
    this._arreterBoucle();
    this._notifier();
  }

  _surRestauration(gl) {
    if (this._detruit || this._echec) return;
    try {
      this._rendu = new RenduWebGL(gl);
    } catch (e) {
      if (e instanceof ContextePerdu) return; // lost again: wait for the next restoration
      this._echouer('restauration : ' + String(e && e.message));
      return;
    }
    this._perdu = false;
    this._sale = true;
    this._notifier();
    this._majBoucle();
  }

  _echouer(raison) {
    if (this._echec || this._detruit) return;
    this._echec = raison;
    this.env.warn('[quorlin] animation désactivée :', raison);
    this._arreterBoucle();
    this._libererTout();
    this._pret();
    this._notifier();
  }

  _libererTout() {
    for (const it of this._items.values()) this._libererImage(it);
    if (this._rendu) this._rendu.detruire();
  }

  _libererImage(it) {
    if (!it.image) return;
    if (this._rendu) this._rendu.libererTexture(it);
    try {
      if (typeof this.env.releaseImage === 'function') this.env.releaseImage(it.image);
    } catch (_) {
      // Nothing more to free.
    }
    it.image = null;
    it.srcCharge = null;
  }

  // ------------------------------------------------------------ frames

  _majBoucle() {
    if (this._boucleActive()) {
      if (this._raf === null) {
        this._dernierRaf = null;
        this._dernierDessin = null;
        this._accu = 0;
        this._raf = this.env.requestAnimationFrame((t) => this._image(t));
      }
      if (this._sale) this._dessiner(0);
      return;
    }
    this._arreterBoucle();
    if (this._sale && this._montre()) this._dessiner(0);
  }

  _arreterBoucle() {
    if (this._raf !== null) {
      this.env.cancelAnimationFrame(this._raf);
      this._raf = null;
    }
  }

  _image(ts) {
    this._raf = null;
    if (!this._boucleActive()) return;
    const t = typeof ts === 'number' && Number.isFinite(ts) ? ts : this.env.now();
    if (this._dernierRaf !== null) {
      this._accu += borner((t - this._dernierRaf) / 1000, 0, DT_MAX);
      this._suivreRetard(t, t - this._dernierRaf);
    }
    this._dernierRaf = t;
    const intervalle = 1 / (this._retard.lent ? this.maxFps / RETARD_DIVISEUR : this.maxFps);
    // Three quarters of the interval, keeping the remainder: a 60 Hz display
    // draws every other frame and a 32 Hz one is not halved to 16.
    if (this._accu >= 0.75 * intervalle) {
      this._accu = borner(this._accu - intervalle, -0.25 * intervalle, intervalle);
      const pas = this._dernierDessin === null ? 0 : borner((t - this._dernierDessin) / 1000, 0, DT_MAX);
      this._dernierDessin = t;
      this._avancer(pas);
      this._dessiner();
    }
    if (this._boucleActive() && this._raf === null) {
      this._raf = this.env.requestAnimationFrame((t2) => this._image(t2));
    }
  }

  // The display's period is the shortest gap of a 2 s window (the previous
  // window's until this one has one), the lateness an average of gaps over
  // it; the rate changes only after a lasting change.
  _suivreRetard(t, ecart) {
    const r = this._retard;
    if (!(ecart > 0)) return;
    r.periodeSuivante = r.periodeSuivante === null ? ecart : Math.min(r.periodeSuivante, ecart);
    if (r.periode === null || t - r.periodeDepuis >= RETARD_FENETRE_PERIODE) {
      r.periode = r.periodeSuivante;
      r.periodeSuivante = null;
      r.periodeDepuis = t;
    }
    r.moyenne += RETARD_LISSAGE * (Math.min(ecart / r.periode, 10) - r.moyenne);
    const change = r.lent ? r.moyenne < RETARD_SORTIE : r.moyenne > RETARD_ENTREE;
    if (!change) {
      r.depuis = null;
    } else if (r.depuis === null) {
      r.depuis = t;
    } else if (t - r.depuis >= (r.lent ? RETARD_DUREE_SORTIE : RETARD_DUREE_ENTREE)) {
      r.lent = !r.lent;
      r.depuis = null;
    }
  }

  _demarrerTransition(nom) {
    this._transition = { vers: nom, phase: 'anticipation', temps: 0 };
    this._notifier();
  }

  _accent(nom) {
    if (this._immobile()) return;
    const k = this.intensity;
    const a = this._profil(nom).accent;
    const r = this._ressorts;
    if (!a) {
      this._souffle.soupir = 1;
      return;
    }
    if (a.hop) r.vy.vitesse -= a.hop * 0.25 * k;
    if (a.squash) r.squash.vitesse += a.squash * 10 * k;
    if (a.stretch) r.squash.vitesse -= a.stretch * 10 * k;
    if (a.kick) r.lean.vitesse += a.kick * 8 * k;
  }

  _avancer(dt) {
    const k = this.intensity;
    const r = this._ressorts;
    const tr = this._transition;
    if (tr) {
      tr.temps += dt;
      if (tr.phase === 'anticipation' && tr.temps >= ANTICIPATION) {
        tr.phase = 'fondu';
        tr.temps -= ANTICIPATION;
        // The figure straightens while the drawings fade into each other.
        r.squash.vitesse -= 0.9 * k;
        this._accent(tr.vers);
      }
      if (tr.phase === 'fondu' && tr.temps >= FONDU) this._finirTransition();
    }
    const t2 = this._transition;
    const profil = this._profil(t2 && t2.phase === 'fondu' ? t2.vers : this._courante);
    const s = this._souffle;
    const f = 1 - Math.exp(-2.5 * dt);
    s.periode += (profil.periode - s.periode) * f;
    s.amplitude += (profil.amplitude - s.amplitude) * f;
    s.phase = (s.phase + dt / s.periode) % 1;
    s.soupir = Math.max(0, s.soupir - dt / (1.2 * s.periode));
    r.vol.cible = this.mode === 'vol' ? 1 : 0;
    r.squash.cible = t2 && t2.phase === 'anticipation' ? 0.045 * k : 0;
    r.lean.cible = profil.lean;
    for (const n of Object.keys(r)) r[n].avancer(dt);
    const vol = borner(r.vol.position, 0, 1);
    this._phaseVol = (this._phaseVol + dt / 2.4) % 1;
    this._phaseCape = (this._phaseCape + (dt * 2 * Math.PI) / (1.6 - 0.4 * vol)) % (2 * Math.PI);
  }

  _finirTransition() {
    const tr = this._transition;
    this._courante = tr.vers;
    this._transition = null;
    const it = this._items.get(tr.vers);
    if (it) it.utilise = ++this._utilisations;
    const a = this._attente && this._items.get(this._attente);
    if (a && a.nom === this._courante) this._attente = null;
    else if (a && a.image && !a.echec) {
      this._attente = null;
      this._transition = { vers: a.nom, phase: 'anticipation', temps: 0 };
    }
    this._notifier();
  }

  _placement(it) {
    const g = -ancre(it.chest.x) * it.aspect;
    return { item: it, gauche: g, aspect: it.aspect, chest: { x: g + it.chest.x * it.aspect, y: it.chest.y } };
  }

  _parametres() {
    const k = this.intensity;
    const r = this._ressorts;
    const immobile = this._immobile();
    const vol = borner(r.vol.position, 0, 1);
    const a = this._placement(this._items.get(this._courante));
    const tr = this._transition;
    const b = tr && tr.phase === 'fondu' ? this._placement(this._items.get(tr.vers)) : null;
    const melange = b ? adoucir(tr.temps / FONDU) : 0;
    const C = b
      ? { x: a.chest.x + (b.chest.x - a.chest.x) * melange, y: a.chest.y + (b.chest.y - a.chest.y) * melange }
      : a.chest;
    const sol = this._cadre.sol;
    const onde = Math.sin(2 * Math.PI * this._phaseVol);
    const p = {
      W: this._phys.W,
      H: this._phys.H,
      s: this._phys.s,
      cadre: this._cadre,
      a,
      b,
      melange,
      C,
      pivot: { x: C.x, y: sol + (C.y - sol) * vol },
    };
    if (immobile) {
      p.decalage = { x: 0, y: -vol * 0.022 * k };
      p.souffle = 0;
      p.amplitude = 0;
      p.cape = 0;
      p.balance = 0;
      p.penche = r.lean.position;
      p.echelle = { x: 1, y: 1 };
    } else {
      p.decalage = { x: r.vx.position, y: r.vy.position - vol * k * (0.022 + 0.012 * onde) };
      p.souffle = formeRespiration(this._souffle.phase) * (1 + 0.8 * this._souffle.soupir);
      p.amplitude = this._souffle.amplitude * k * (1 - 0.3 * vol);
      p.cape = (0.002 + 0.005 * vol) * k;
      p.balance = vol * k * 0.01 * Math.sin(2 * Math.PI * this._phaseVol - 1.0);
      p.penche = r.lean.position + vol * k * 0.0025 * Math.sin(2 * Math.PI * this._phaseVol + 0.5);
      p.echelle = { x: 1 + 0.5 * r.squash.position, y: 1 - r.squash.position };
    }
    p.phaseCape = this._phaseCape;
    if (this.shadow) {
      const levee = borner(-p.decalage.y / 0.07, 0, 1);
      p.ombre = {
        x: C.x + p.decalage.x / 2,
        y: sol + 0.004,
        demiLargeur: 0.19 * (1 - 0.45 * levee),
        opacite: 0.5 * (1 - 0.6 * levee),
      };
    }
    return p;
  }

  // Physical size from the CSS size and the pixel ratio; the canvas is only
  // resized (which clears it) when that size really changed.
  _mesurer() {
    let ratio = Number(this.env.devicePixelRatio()) || 1;
    ratio = borner(ratio, 0.1, RATIO_MAX);
    const W = Math.max(1, Math.round(this._css.l * ratio));
    const H = Math.max(1, Math.round(this._css.h * ratio));
    if (this.canvas.width !== W) this.canvas.width = W;
    if (this.canvas.height !== H) this.canvas.height = H;
    const c = this._cadre;
    const s = Math.max(1e-6, Math.min(W / (c.droite - c.gauche), H / (MARGE_HAUT + 1 + MARGE_BAS)));
    this._phys = { W, H, s };
    this._majResolution(s);
  }

  _dessiner() {
    if (!this._montre() || !this._rendu) {
      this._sale = true;
      return;
    }
    try {
      this._mesurer();
      const p = this._parametres();
      this._rendu.dessiner(p);
      p.a.item.utilise = ++this._utilisations;
    } catch (e) {
      if (this._rendu.estPerdu()) this._surPerte();
      else this._echouer('rendu : ' + String(e && e.message));
      return;
    }
    this._sale = false;
    this._images++;
    const premier = !this._dessine;
    this._dessine = true;
    if (!this._reposDessine && this._courante === this.idle) {
      this._reposDessine = true;
      this._pret();
    }
    if (premier) this._notifier();
  }

  // ------------------------------------------------------------ images

  _srcPour(it) {
    const voulue = this._hd && it.srcHd ? it.srcHd : it.src;
    if (it.echecs.has(voulue)) return voulue === it.src && it.srcHd ? it.srcHd : it.src;
    return voulue;
  }

  _majAspect(it) {
    const img = it.image;
    const l = Number(img.naturalWidth || img.width);
    const h = Number(img.naturalHeight || img.height);
    if (!(l > 0 && h > 0)) return;
    const a = l / h;
    if (Math.abs(a - it.aspect) > 0.002) {
      it.aspect = a;
      this._cadre = cadre([...this._items.values()]);
    }
  }

  _charger(it) {
    if (it.image || it.chargement || it.echec) return;
    const src = this._srcPour(it);
    // Room is made before decoding, so the cache never holds one too many.
    this._limiterCache(1);
    it.chargement = Promise.resolve()
      .then(() => this.env.loadImage(src))
      .then(
        (img) => {
          it.chargement = null;
          if (this._detruit || this._echec) {
            this._libererImageBrute(img);
            return;
          }
          it.image = img;
          it.srcCharge = src;
          it.utilise = ++this._utilisations;
          this._majAspect(it);
          if (it.nom === this.idle && this._courante === null) {
            this._courante = it.nom;
            this._reposerRessorts();
            this._changer(null);
          } else if (this._attente === it.nom) {
            this._attente = null;
            this.play(it.nom);
          }
          this._limiterCache();
          this._remplacerSuivante();
        },
        () => {
          it.chargement = null;
          if (this._detruit || this._echec) return;
          it.echec = true;
          if (it.nom === this.idle) {
            this._echouer('image absente : ' + src);
            return;
          }
          this.env.warn('[quorlin] image introuvable :', src);
          if (this._attente === it.nom) this._attente = null;
        },
      );
  }

  _libererImageBrute(img) {
    try {
      if (typeof this.env.releaseImage === 'function') this.env.releaseImage(img);
    } catch (_) {
      // Nothing more to free.
    }
  }

  // Beyond the cache, the least recently used drawings go, never one that is
  // on view, awaited, wanted or the rest posture.
  _limiterCache(reserve = 0) {
    const limite = Math.max(1, this.cache - reserve);
    const charges = [...this._items.values()].filter((it) => it.image);
    if (charges.length <= limite) return;
    const proteges = new Set([
      this.idle, this._courante, this._transition && this._transition.vers, this._attente, this._voulue,
    ]);
    const candidats = charges.filter((it) => !proteges.has(it.nom)).sort((x, y) => x.utilise - y.utilise);
    let n = charges.length;
    for (const it of candidats) {
      if (n <= limite) break;
      if (it === this._remplacement) continue;
      this._libererImage(it);
      n--;
    }
  }

  _majResolution(s) {
    if (!this._visible) return;
    if (![...this._items.values()].some((it) => it.srcHd)) return;
    let change = false;
    if (!this._hd && s > SEUIL_HD) {
      this._hd = true;
      change = true;
    } else if (this._hd && s < SEUIL_SD) {
      this._hd = false;
      change = true;
    }
    if (change) this._remplacerSuivante();
  }

  // One replacement at a time: those on view first, then the most recently
  // used. The old drawing stays until the new one has arrived.
  _remplacerSuivante() {
    if (this._remplacement || this._detruit || this._echec) return;
    const items = [...this._items.values()];
    const vue = [this._courante, this._transition && this._transition.vers, this._attente, this.idle];
    const ordre = [];
    for (const n of vue) {
      const it = n && this._items.get(n);
      if (it && !ordre.includes(it)) ordre.push(it);
    }
    for (const it of items.slice().sort((x, y) => y.utilise - x.utilise)) if (!ordre.includes(it)) ordre.push(it);
    const it = ordre.find((x) => x.image && !x.echec && x.srcCharge !== this._srcPour(x));
    if (!it) return;
    const src = this._srcPour(it);
    this._remplacement = it;
    Promise.resolve()
      .then(() => this.env.loadImage(src))
      .then(
        (img) => {
          this._remplacement = null;
          if (this._detruit || this._echec || !it.image) {
            this._libererImageBrute(img);
          } else {
            const ancienne = it.image;
            if (this._rendu) this._rendu.libererTexture(it);
            it.image = img;
            it.srcCharge = src;
            this._libererImageBrute(ancienne);
            this._majAspect(it);
            this._changer();
          }
          this._remplacerSuivante();
        },
        () => {
          this._remplacement = null;
          if (this._detruit || this._echec) return;
          it.echecs.add(src);
          this.env.warn('[quorlin] image introuvable, résolution précédente conservée :', src);
          this._remplacerSuivante();
        },
      );
  }
}


QuorlinAnimator.PROFILES = PROFILES;
QuorlinAnimator.cadre = (postures) =>
  cadre(lirePostures(postures));
QuorlinAnimator.Ressort = Ressort;
QuorlinAnimator.formeRespiration = formeRespiration;

export { QuorlinAnimator };
export default QuorlinAnimator;
