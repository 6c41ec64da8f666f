// Added after the page probe by the window tests of how the terminals'
// letters are spaced. After any change to the page, in the frame that
// paints it, each row of printable ASCII text of a shown widget is
// measured: its width against its count of characters times the advance of
// the row's own font. Each panel's widest ratio so far is reported as
// "SONDE espacement {id: ratio}" whenever one grows: 1 is the font's own
// cell width, 2 a blank cell after every letter. The last row of text the
// widget of a hidden panel holds is reported as "SONDE cache {id: text}"
// whenever it changes.
(() => {
  "use strict";
  const pires = {};
  const caches = {};
  const mesure = document.createElement("canvas").getContext("2d");
  const avances = new Map();
  const avance = (style) => {
    const police = style.fontSize + " " + style.fontFamily;
    if (!avances.has(police)) {
      mesure.font = police;
      avances.set(police, mesure.measureText("W").width);
    }
    return avances.get(police);
  };
  const verifier = () => {
    prevu = false;
    let espacement = false;
    let cache = false;
    for (const p of document.querySelectorAll("#espace .panneau")) {
      const id = p.dataset.id || "";
      const rangees = [...p.querySelectorAll(".xterm-rows > div")].filter((r) => /\S/.test(r.textContent));
      if (p.classList.contains("invisible")) {
        const t = rangees.length ? rangees[rangees.length - 1].textContent.trim() : "";
        if (caches[id] !== t) {
          caches[id] = t;
          cache = true;
        }
        continue;
      }
      for (const r of rangees) {
        if (!/^[\x20-\x7e]*$/.test(r.textContent)) continue;
        const plage = document.createRange();
        plage.selectNodeContents(r);
        const l = plage.getBoundingClientRect().width;
        if (l === 0) continue;
        const ratio = Math.round((100 * l) / (r.textContent.length * avance(getComputedStyle(r)))) / 100;
        if (!(ratio <= pires[id])) {
          pires[id] = ratio;
          espacement = true;
        }
      }
    }
    if (espacement) console.log("SONDE espacement " + JSON.stringify(pires));
    if (cache) console.log("SONDE cache " + JSON.stringify(caches));
  };
  // Measured in the frame after the change, once the widgets' own drawing
  // asked for before it has run: what that frame paints.
  let prevu = false;
  new MutationObserver(() => {
    if (prevu) return;
    prevu = true;
    requestAnimationFrame(verifier);
  }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
})();
