// The mascot's renderers: WebGL2 deforms a mesh over the posture's drawing
// (breathing chest, cape, lean, shadow); the plain 2D canvas is the fallback
// (shadow, hovering, squash and cross-fade only). Both draw what the animator
// computed for the frame and never read the clock themselves.
import { MAILLE_X, MAILLE_Y, MARGE_BAS } from "./quorlin_commun.mjs";

// ---------------------------------------------------------------- WebGL2

const SOURCE_FIGURE_VS = `#version 300 es
in vec2 a_p;
uniform vec2 u_c;
uniform float u_amp, u_souffle, u_cape, u_phaseCape, u_balance, u_penche;
uniform vec2 u_echelle, u_pivot, u_decalage;
uniform vec4 u_ecran;
out vec2 v_p;
void main() {
  vec2 p = a_p;
  v_p = a_p;
  vec2 r = p - u_c;
  float w = exp(-(r.x * r.x / 0.033 + r.y * r.y / 0.018));
  vec2 q = p + r * (0.028 * u_amp * u_souffle * w);
  q.y -= 0.006 * u_amp * u_souffle * (1.0 - smoothstep(u_c.y - 0.03, u_c.y + 0.23, p.y));
  float cote = smoothstep(0.10, 0.30, abs(p.x - u_c.x));
  float bas = smoothstep(u_c.y + 0.05, 1.0, p.y);
  float g = p.x < u_c.x ? -1.0 : 1.0;
  q.x += u_cape * cote * bas * sin(7.0 * p.y - u_phaseCape + 0.7 * g);
  q.y += 0.35 * u_cape * cote * bas * cos(5.0 * p.y - u_phaseCape);
  float sous = max(p.y - u_c.y, 0.0);
  q.x += u_balance * 1.6 * sous * sous;
  q.x += u_penche * (1.0 - p.y);
  q = u_pivot + (q - u_pivot) * u_echelle + u_decalage;
  float px = 0.5 * u_ecran.x + (q.x - u_ecran.w) * u_ecran.z;
  float py = u_ecran.y - ${(1 + MARGE_BAS).toFixed(2)} * u_ecran.z + q.y * u_ecran.z;
  gl_Position = vec4(px / u_ecran.x * 2.0 - 1.0, 1.0 - py / u_ecran.y * 2.0, 0.0, 1.0);
}`;

const SOURCE_FIGURE_FS = `#version 300 es
precision mediump float;
in vec2 v_p;
uniform sampler2D u_texA, u_texB;
uniform vec2 u_rectA, u_rectB;
uniform float u_melange;
out vec4 sortie;
vec4 lire(sampler2D t, vec2 rect, vec2 p) {
  vec2 uv = vec2((p.x - rect.x) / rect.y, p.y);
  vec4 c = texture(t, clamp(uv, 0.0, 1.0));
  float dedans = step(0.0, uv.x) * step(uv.x, 1.0) * step(0.0, uv.y) * step(uv.y, 1.0);
  return c * dedans;
}
void main() {
  vec4 a = lire(u_texA, u_rectA, v_p);
  vec4 b = lire(u_texB, u_rectB, v_p);
  sortie = mix(a, b, u_melange);
}`;

const SOURCE_OMBRE_VS = `#version 300 es
in vec2 a_q;
uniform vec2 u_centre, u_demi;
uniform vec4 u_ecran;
out vec2 v_q;
void main() {
  v_q = a_q;
  vec2 q = u_centre + a_q * u_demi;
  float px = 0.5 * u_ecran.x + (q.x - u_ecran.w) * u_ecran.z;
  float py = u_ecran.y - ${(1 + MARGE_BAS).toFixed(2)} * u_ecran.z + q.y * u_ecran.z;
  gl_Position = vec4(px / u_ecran.x * 2.0 - 1.0, 1.0 - py / u_ecran.y * 2.0, 0.0, 1.0);
}`;

const SOURCE_OMBRE_FS = `#version 300 es
precision mediump float;
in vec2 v_q;
uniform float u_opacite;
out vec4 sortie;
void main() {
  float d = dot(v_q, v_q);
  float a = u_opacite * exp(-3.0 * d) * (1.0 - smoothstep(0.75, 1.0, d));
  sortie = vec4(0.0, 0.0, 0.0, a);
}`;

// Failures while building that come from a lost context are not the
// program's fault: the restoration will build again.
export class ContextePerdu extends Error {}

export class RenduWebGL {
  constructor(gl) {
    this.gl = gl;
    this.genre = 'webgl2';
    this.textures = new Map();
    this.maillage = null;
    this.construire();
  }

  // Every object created is kept in `objets` so that nothing can leak: a
  // failure half-way and destroy() free the same list.
  construire() {
    const gl = this.gl;
    this.objets = [];
    try {
      this.figure = this.programme(SOURCE_FIGURE_VS, SOURCE_FIGURE_FS, [
        'u_c', 'u_amp', 'u_souffle', 'u_cape', 'u_phaseCape', 'u_balance', 'u_penche',
        'u_echelle', 'u_pivot', 'u_decalage', 'u_ecran', 'u_texA', 'u_texB', 'u_rectA', 'u_rectB', 'u_melange',
      ]);
      this.ombre = this.programme(SOURCE_OMBRE_VS, SOURCE_OMBRE_FS, ['u_centre', 'u_demi', 'u_ecran', 'u_opacite']);
      this.vaoOmbre = this.creer('VertexArray');
      gl.bindVertexArray(this.vaoOmbre);
      const quad = this.creer('Buffer');
      gl.bindBuffer(gl.ARRAY_BUFFER, quad);
      gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
      const aq = gl.getAttribLocation(this.ombre.prog, 'a_q');
      gl.enableVertexAttribArray(aq);
      gl.vertexAttribPointer(aq, 2, gl.FLOAT, false, 0, 0);
      gl.bindVertexArray(null);
      gl.enable(gl.BLEND);
      gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
      gl.disable(gl.DEPTH_TEST);
    } catch (e) {
      this.detruire();
      throw e;
    }
  }

  creer(genre) {
    const o = this.gl['create' + genre]();
    if (!o) throw new ContextePerdu('create' + genre);
    this.objets.push([genre, o]);
    return o;
  }

  supprimer(o) {
    const i = this.objets.findIndex((e) => e[1] === o);
    if (i < 0) return;
    const [genre] = this.objets[i];
    this.objets.splice(i, 1);
    this.gl['delete' + genre](o);
  }

  programme(vs, fs, uniformes) {
    const gl = this.gl;
    const shader = (type, source) => {
      const s = this.gl.createShader(type);
      if (!s) throw new ContextePerdu('createShader');
      this.objets.push(['Shader', s]);
      gl.shaderSource(s, source);
      gl.compileShader(s);
      if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) {
        if (gl.isContextLost()) throw new ContextePerdu('compileShader');
        throw new Error('graphique : ' + (gl.getShaderInfoLog(s) || 'compilation impossible'));
      }
      return s;
    };
    const prog = this.creer('Program');
    const a = shader(gl.VERTEX_SHADER, vs);
    const b = shader(gl.FRAGMENT_SHADER, fs);
    gl.attachShader(prog, a);
    gl.attachShader(prog, b);
    gl.linkProgram(prog);
    if (!gl.getProgramParameter(prog, gl.LINK_STATUS)) {
      if (gl.isContextLost()) throw new ContextePerdu('linkProgram');
      throw new Error('graphique : ' + (gl.getProgramInfoLog(prog) || 'édition des liens impossible'));
    }
    // The linked program keeps what it needs of its shaders.
    gl.detachShader(prog, a);
    gl.detachShader(prog, b);
    this.supprimer(a);
    this.supprimer(b);
    const u = {};
    for (const n of uniformes) u[n] = gl.getUniformLocation(prog, n);
    return { prog, u };
  }

  // A mesh of 40 x 72 cells over the frame, rebuilt (the old one freed) only
  // when the frame changes, that is when a drawing's proportions arrive.
  assurerMaillage(g, d) {
    if (this.maillage && this.maillage.g === g && this.maillage.d === d) return this.maillage;
    const gl = this.gl;
    if (this.maillage) {
      this.supprimer(this.maillage.vao);
      this.supprimer(this.maillage.sommets);
      this.supprimer(this.maillage.indices);
      this.maillage = null;
    }
    const nx = MAILLE_X + 1;
    const ny = MAILLE_Y + 1;
    const sommets = new Float32Array(nx * ny * 2);
    for (let j = 0; j < ny; j++) {
      for (let i = 0; i < nx; i++) {
        sommets[(j * nx + i) * 2] = g + ((d - g) * i) / MAILLE_X;
        sommets[(j * nx + i) * 2 + 1] = j / MAILLE_Y;
      }
    }
    const indices = new Uint16Array(MAILLE_X * MAILLE_Y * 6);
    let n = 0;
    for (let j = 0; j < MAILLE_Y; j++) {
      for (let i = 0; i < MAILLE_X; i++) {
        const a = j * nx + i;
        indices.set([a, a + 1, a + nx, a + 1, a + nx + 1, a + nx], n);
        n += 6;
      }
    }
    const m = { g, d, n, vao: this.creer('VertexArray'), sommets: this.creer('Buffer'), indices: this.creer('Buffer') };
    gl.bindVertexArray(m.vao);
    gl.bindBuffer(gl.ARRAY_BUFFER, m.sommets);
    gl.bufferData(gl.ARRAY_BUFFER, sommets, gl.STATIC_DRAW);
    const ap = gl.getAttribLocation(this.figure.prog, 'a_p');
    gl.enableVertexAttribArray(ap);
    gl.vertexAttribPointer(ap, 2, gl.FLOAT, false, 0, 0);
    gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, m.indices);
    gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, indices, gl.STATIC_DRAW);
    gl.bindVertexArray(null);
    this.maillage = m;
    return m;
  }

  texture(item) {
    let t = this.textures.get(item);
    if (t) return t;
    const gl = this.gl;
    t = this.creer('Texture');
    this.textures.set(item, t);
    gl.bindTexture(gl.TEXTURE_2D, t);
    // Premultiplied so that filtering never bleeds the colour of fully
    // transparent pixels into the outline.
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, true);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, item.image);
    gl.generateMipmap(gl.TEXTURE_2D);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR_MIPMAP_LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    return t;
  }

  libererTexture(item) {
    const t = this.textures.get(item);
    if (!t) return;
    this.textures.delete(item);
    this.supprimer(t);
  }

  dessiner(p) {
    const gl = this.gl;
    gl.viewport(0, 0, p.W, p.H);
    gl.clearColor(0, 0, 0, 0);
    gl.clear(gl.COLOR_BUFFER_BIT);
    const ecran = [p.W, p.H, p.s, (p.cadre.gauche + p.cadre.droite) / 2];
    if (p.ombre) {
      const o = this.ombre;
      gl.useProgram(o.prog);
      gl.uniform4fv(o.u.u_ecran, ecran);
      gl.uniform2f(o.u.u_centre, p.ombre.x, p.ombre.y);
      gl.uniform2f(o.u.u_demi, p.ombre.demiLargeur, p.ombre.demiLargeur * 0.14);
      gl.uniform1f(o.u.u_opacite, p.ombre.opacite);
      gl.bindVertexArray(this.vaoOmbre);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    }
    const m = this.assurerMaillage(p.cadre.gauche, p.cadre.droite);
    const f = this.figure;
    gl.useProgram(f.prog);
    const texA = this.texture(p.a.item);
    const texB = p.b ? this.texture(p.b.item) : texA;
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, texA);
    gl.activeTexture(gl.TEXTURE1);
    gl.bindTexture(gl.TEXTURE_2D, texB);
    gl.uniform1i(f.u.u_texA, 0);
    gl.uniform1i(f.u.u_texB, 1);
    gl.uniform2f(f.u.u_rectA, p.a.gauche, p.a.aspect);
    gl.uniform2f(f.u.u_rectB, p.b ? p.b.gauche : p.a.gauche, p.b ? p.b.aspect : p.a.aspect);
    gl.uniform1f(f.u.u_melange, p.b ? p.melange : 0);
    gl.uniform2f(f.u.u_c, p.C.x, p.C.y);
    gl.uniform1f(f.u.u_amp, p.amplitude);
    gl.uniform1f(f.u.u_souffle, p.souffle);
    gl.uniform1f(f.u.u_cape, p.cape);
    gl.uniform1f(f.u.u_phaseCape, p.phaseCape);
    gl.uniform1f(f.u.u_balance, p.balance);
    gl.uniform1f(f.u.u_penche, p.penche);
    gl.uniform2f(f.u.u_echelle, p.echelle.x, p.echelle.y);
    gl.uniform2f(f.u.u_pivot, p.pivot.x, p.pivot.y);
    gl.uniform2f(f.u.u_decalage, p.decalage.x, p.decalage.y);
    gl.uniform4fv(f.u.u_ecran, ecran);
    gl.bindVertexArray(m.vao);
    gl.drawElements(gl.TRIANGLES, m.n, gl.UNSIGNED_SHORT, 0);
    gl.bindVertexArray(null);
  }

  estPerdu() {
    return this.gl.isContextLost();
  }

  // The context is gone with everything in it: deleting would be an error,
  // so the handles are only forgotten.
  oublier() {
    this.objets = [];
    this.textures.clear();
    this.maillage = null;
  }

  detruire() {
    for (let i = this.objets.length - 1; i >= 0; i--) {
      const [genre, o] = this.objets[i];
      try {
        this.gl['delete' + genre](o);
      } catch (_) {
        // A lost context refuses nothing; ignore whatever a driver throws.
      }
    }
    this.oublier();
  }

  get vivants() {
    return this.objets.length;
  }
}

// --------------------------------------------------------------- 2D canvas

export class Rendu2D {
  constructor(ctx) {
    this.ctx = ctx;
    this.genre = '2d';
  }

  dessiner(p) {
    const c = this.ctx;
    const centre = (p.cadre.gauche + p.cadre.droite) / 2;
    const X = (x) => p.W / 2 + (x - centre) * p.s;
    const Y = (y) => p.H - (1 + MARGE_BAS) * p.s + y * p.s;
    c.setTransform(1, 0, 0, 1, 0, 0);
    c.globalAlpha = 1;
    c.clearRect(0, 0, p.W, p.H);
    if (p.ombre) {
      const r = p.ombre.demiLargeur * p.s;
      c.save();
      c.translate(X(p.ombre.x), Y(p.ombre.y));
      c.scale(1, 0.14);
      const g = c.createRadialGradient(0, 0, 0, 0, 0, r);
      g.addColorStop(0, `rgba(0,0,0,${p.ombre.opacite.toFixed(4)})`);
      g.addColorStop(1, 'rgba(0,0,0,0)');
      c.fillStyle = g;
      c.beginPath();
      c.arc(0, 0, r, 0, 2 * Math.PI);
      c.fill();
      c.restore();
    }
    c.save();
    c.translate(X(p.pivot.x + p.decalage.x), Y(p.pivot.y + p.decalage.y));
    c.transform(1, 0, -p.penche, 1, 0, 0);
    c.scale(p.echelle.x, p.echelle.y * (1 + 0.008 * p.souffle * p.amplitude));
    const poser = (d, alpha) => {
      if (alpha <= 0) return;
      c.globalAlpha = alpha;
      c.drawImage(d.item.image, (d.gauche - p.pivot.x) * p.s, -p.pivot.y * p.s, d.aspect * p.s, p.s);
    };
    poser(p.a, p.b ? 1 - p.melange : 1);
    if (p.b) poser(p.b, p.melange);
    c.restore();
    c.globalAlpha = 1;
  }

  libererTexture() {}
  oublier() {}
  detruire() {}
  estPerdu() {
    return false;
  }
  get vivants() {
    return 0;
  }
}

// A renderer with nothing in it, for a context lost before it was ever built.
RenduWebGL.Vide = class extends Rendu2D {
  constructor(gl) {
    super(null);
    this.gl = gl;
    this.genre = 'webgl2';
  }
  dessiner() {}
  estPerdu() {
    return this.gl.isContextLost();
  }
};
