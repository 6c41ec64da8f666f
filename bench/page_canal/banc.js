// The channels' bench page: decodes every message as a view's panel would
// and acknowledges the bytes it has taken, so the program never has more
// than its window in flight.
"use strict";

async function phase(nom, args) {
  const canal = new webvue.Canal();
  let octets = 0;
  let messages = 0;
  let nonAccuses = 0;
  let fin = null;
  let debut = 0;
  const termine = new Promise((r) => (fin = r));
  canal.onmessage = (m) => {
    if (m instanceof Uint8Array) {
      octets += m.length;
      nonAccuses += m.length;
    } else if (m.fin) {
      fin(performance.now());
      return;
    } else {
      octets += m.k !== undefined ? 8 : 0;
      nonAccuses += 8;
    }
    messages++;
    if (nonAccuses >= 512 * 1024 || messages % 512 === 0) {
      const a = nonAccuses;
      nonAccuses = 0;
      webvue.invoquer("accuser", { octets: a });
    }
  };
  debut = performance.now();
  await webvue.invoquer(nom, Object.assign({ canal }, args));
  const t = await termine;
  return { messages, octets, ms: t - debut };
}

(async () => {
  await webvue.invoquer("pret");
  const gros = await phase("envoyer", { taille: 262144, nombre: 1024, json: false });
  const petits = await phase("envoyer", { taille: 8, nombre: 200000, json: true });
  await webvue.invoquer("resultat", { gros, petits });
})();
