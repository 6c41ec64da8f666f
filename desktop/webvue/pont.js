// Installed at document start in every page, before any page script: the
// page's only way to the program. The program answers {"ok":value} or
// {"err":"text"}; a failure rejects with the plain text.
(() => {
  "use strict";
  if (window.webvue) return;
  const gestionnaire = window.webkit.messageHandlers.webvue;
  const canaux = new Map();
  let prochainCanal = 1;

  // One call as JSON text, with JSON.stringify's rules except that BigInt
  // values travel as exact integers (u64 ids and counters) and a text is
  // always a text, whatever it holds. The ids of this page's own channels
  // met in the arguments are listed beside them: the program opens no
  // channel the page did not make.
  function enTexte(nom, args) {
    const canauxVus = [];
    const ecrire = (v, cle) => {
      if (v !== null && typeof v === "object" && typeof v.toJSON === "function") v = v.toJSON(cle);
      if (typeof v === "bigint") return v.toString();
      if (Array.isArray(v)) {
        return "[" + v.map((x, i) => {
          const t = ecrire(x, String(i));
          return t === undefined ? "null" : t;
        }).join(",") + "]";
      }
      if (v !== null && typeof v === "object" && !(v instanceof Number || v instanceof String || v instanceof Boolean)) {
        const cles = Object.keys(v);
        if (cles.length === 1 && cles[0] === "__canal__" && canaux.has(v.__canal__)) canauxVus.push(v.__canal__);
        const membres = [];
        for (const k of cles) {
          const t = ecrire(v[k], k);
          if (t !== undefined) membres.push(JSON.stringify(k) + ":" + t);
        }
        return "{" + membres.join(",") + "}";
      }
      return JSON.stringify(v);
    };
    const a = args === undefined ? undefined : ecrire(args, "args");
    return "{\"commande\":" + JSON.stringify(nom) + ",\"args\":" + (a === undefined ? "null" : a)
      + ",\"canaux\":" + JSON.stringify(canauxVus) + "}";
  }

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
      texte = enTexte(String(nom), args);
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

  // Called by the program as a button is pressed ("presse") or released
  // ("relache") over the page, with the event's time on the program's
  // clock (ms), before the engine hands the page the event and ahead of
  // the keys made after it.
  function appui(genre, temps) {
    window.dispatchEvent(new CustomEvent("webvue:appui", { detail: { genre: String(genre), temps: Number(temps) } }));
  }

  const webvue = Object.freeze({
    invoquer,
    Canal,
    version: () => invoquer("webvue:version"),
    lirePressePapiers: () => invoquer("webvue:presse_papiers"),
  });
  Object.defineProperty(window, "webvue", { value: webvue, writable: false, configurable: false });
  Object.defineProperty(window, "__webvue_livrer", { value: livrer, writable: false, configurable: false });
  Object.defineProperty(window, "__webvue_appui", { value: appui, writable: false, configurable: false });
})();
