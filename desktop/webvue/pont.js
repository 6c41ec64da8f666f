// Installed at document start in every page, before any page script: the
// page's only way to the program. The program answers {"ok":value} or
// {"err":"text"}; a failure rejects with the plain text.
(() => {
  "use strict";
  if (window.webvue) return;
  const gestionnaire = window.webkit.messageHandlers.webvue;
  const canaux = new Map();
  let prochainCanal = 1;
  const MARQUE = "\u0000webvue-entier:";

  // BigInt arguments travel as exact JSON integers (u64 ids and counters).
  const enTexte = (valeur) =>
    JSON.stringify(valeur, (_cle, v) => (typeof v === "bigint" ? MARQUE + v.toString() : v))
      .replace(/"\\u0000webvue-entier:(-?[0-9]+)"/g, "$1");

  const depuisBase64 = Uint8Array.fromBase64
    ? (texte) => Uint8Array.fromBase64(texte)
    : (texte) => {
        const brut = atob(texte);
        const octets = new Uint8Array(brut.length);
        for (let i = 0; i < brut.length; i++) octets[i] = brut.charCodeAt(i);
        return octets;
      };

  async function invoquer(nom, args) {
    let texte;
    try {
      texte = enTexte({ commande: String(nom), args: args === undefined ? null : args });
    } catch (e) {
      throw "argument invalide pour " + nom + " : args";
    }
    const reponse = await gestionnaire.postMessage(texte);
    if (reponse && Object.prototype.hasOwnProperty.call(reponse, "err")) throw reponse.err;
    return reponse ? reponse.ok : undefined;
  }

  class Canal {
    constructor() {
      this.id = prochainCanal++;
      this.onmessage = null;
      canaux.set(this.id, this);
    }
    toJSON() {
      return { __canal__: this.id };
    }
  }

  // Called by the program with a batch: [id, "b", base64] for bytes,
  // [id, "j", text] for JSON. The text arrives as a string literal and is
  // parsed here; one that does not parse is skipped.
  function livrer(lot) {
    for (const [id, genre, corps] of lot) {
      const canal = canaux.get(id);
      if (!canal || typeof canal.onmessage !== "function") continue;
      let message;
      if (genre === "b") {
        message = depuisBase64(corps);
      } else {
        try {
          message = JSON.parse(corps);
        } catch (e) {
          continue;
        }
      }
      try {
        canal.onmessage(message);
      } catch (e) {
        console.error(e);
      }
    }
  }

  const webvue = Object.freeze({
    invoquer,
    Canal,
    version: () => invoquer("webvue:version"),
  });
  Object.defineProperty(window, "webvue", { value: webvue, writable: false, configurable: false });
  Object.defineProperty(window, "__webvue_livrer", { value: livrer, writable: false, configurable: false });
})();
