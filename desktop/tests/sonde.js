// Probe injected after the bridge in test builds (QV_ESSAI_SONDE): reports
// on the console when the page is ready and every call of its window hook,
// whatever page is installed.
(() => {
  "use strict";
  let quor;
  const envelopper = (v) => {
    if (!v || typeof v.fenetreReduite !== "function" || v.fenetreReduite.__sonde) return;
    const original = v.fenetreReduite;
    const enveloppe = function (reduite) {
      console.log("SONDE reduite " + reduite);
      return original.call(this, reduite);
    };
    enveloppe.__sonde = true;
    v.fenetreReduite = enveloppe;
  };
  Object.defineProperty(window, "quor", {
    configurable: true,
    get() {
      return quor;
    },
    set(v) {
      quor = v;
      envelopper(v);
    },
  });
  const attente = setInterval(() => {
    envelopper(quor);
    if (quor && quor.pret) {
      console.log("SONDE pret");
      clearInterval(attente);
    }
  }, 50);
})();
