// The page reaches the program only through this adapter over the window's
// bridge object: a named command returning a promise, per-call channels and
// the application version.
export const QuorPont = {
  invoquer(nom, args) {
    const pont = globalThis.webvue;
    if (!pont) return Promise.reject(new Error("pont indisponible"));
    return pont.invoquer(nom, args || {});
  },
  canal(recevoir) {
    const c = new globalThis.webvue.Canal();
    c.onmessage = recevoir;
    return c;
  },
  argumentCanal(c) {
    return { __canal__: c.id };
  },
  // The system clipboard's text ("" when it holds none): through the
  // program, which reads every text target X offers, else through the
  // engine's own clipboard.
  lirePressePapiers() {
    const pont = globalThis.webvue;
    if (pont && typeof pont.lirePressePapiers === "function") return pont.lirePressePapiers();
    return navigator.clipboard.readText();
  },
  version() {
    const pont = globalThis.webvue;
    if (!pont || typeof pont.version !== "function") return Promise.reject(new Error("version indisponible"));
    return Promise.resolve(pont.version());
  },
};
