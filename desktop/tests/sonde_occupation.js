// Added after the page probe by the window test of keys typed just after a
// click: the page made busy, as a loaded machine makes it, at a moment the
// test chooses. When a shown terminal prints a row "QV-OCCUPER-<n>" for a
// new n, the probe reports "SONDE occupee <n>" and then keeps the page's
// thread for two seconds, while the test clicks and types.
(() => {
  "use strict";
  const vus = new Set();
  setInterval(() => {
    for (const r of document.querySelectorAll("#espace .panneau:not(.invisible) .xterm-rows > div")) {
      const m = /^QV-OCCUPER-(\d+)\s*$/.exec(r.textContent);
      if (!m || vus.has(m[1])) continue;
      vus.add(m[1]);
      console.log("SONDE occupee " + m[1]);
      const fin = performance.now() + 2000;
      while (performance.now() < fin) {
        // the page's thread is kept
      }
    }
  }, 50);
})();
