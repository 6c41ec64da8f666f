// The views' bench page: attaches to real sessions through the real
// commands, decodes every message as a panel would (JSON parsed, bytes
// through a streaming UTF-8 decoder), acknowledges in batches every 10 ms
// through `accuser`, and times output, keystroke echoes and its own 16 ms
// timer. No terminal widget.
"use strict";

const MARQUE = "FIN-DU-BANC";
const etat = document.getElementById("etat");

class VueBanc {
  constructor() {
    this.canal = new webvue.Canal();
    this.decodeur = new TextDecoder("utf-8");
    this.vueId = 0;
    this.epoque = 1;
    this.octetsDus = 0;
    this.messagesDus = 0;
    this.accuse = null;
    this.queue = "";
    this.marques = 0;
    this.accorde = false;
    this.trous = 0;
    this.total = 0;
    this.fin = null;
    this.echo = null; // { car, resoudre }
    this.canal.onmessage = (m) => this.recevoir(m);
  }

  recevoir(m) {
    if (m instanceof Uint8Array) {
      const texte = this.decodeur.decode(m, { stream: true });
      this.octetsDus += m.length;
      this.total += m.length;
      const bord = this.queue + texte;
      let p = bord.indexOf(MARQUE);
      while (p >= 0) {
        this.marques++;
        p = bord.indexOf(MARQUE, p + 1);
      }
      this.queue = bord.slice(-(MARQUE.length - 1));
      if (this.echo && texte.indexOf(this.echo.car) >= 0) {
        const e = this.echo;
        this.echo = null;
        e.resoudre(performance.now());
      }
    } else {
      if (m.epoque !== undefined && m.epoque !== this.epoque) {
        // A new epoch: what was owed for the old one is void.
        this.epoque = m.epoque;
        this.octetsDus = 0;
        this.messagesDus = 0;
      }
      if (m.type === "attache") this.vueId = m.vue;
      else if (m.type === "snapshot") this.decodeur = new TextDecoder("utf-8");
      else if (m.type === "trou") this.trous++;
      else if (m.type === "connexion_perdue" || m.type === "fin_session" || m.type === "detache")
        this.fin = { type: m.type, t: performance.now() };
      else if (m.type === "controle" && JSON.stringify(m).indexOf('"grant"') >= 0) this.accorde = true;
    }
    this.messagesDus++;
    if (this.accuse === null) this.accuse = setTimeout(() => this.accuser(), 10);
  }

  accuser() {
    this.accuse = null;
    if (!this.vueId || (this.octetsDus === 0 && this.messagesDus === 0)) return;
    const args = { vueId: this.vueId, epoque: this.epoque, octets: this.octetsDus, messages: this.messagesDus };
    this.octetsDus = 0;
    this.messagesDus = 0;
    webvue.invoquer("accuser", args);
  }

  async rattacher(session) {
    await webvue.invoquer("rattacher", { session, ecrivain: true, canal: this.canal });
    await attendre(() => this.vueId && this.accorde);
  }

  saisir(texte) {
    return webvue.invoquer("saisir", { vueId: this.vueId, texte });
  }

  attendreEcho(car) {
    return new Promise((r) => (this.echo = { car, resoudre: r }));
  }
}

function attendre(test, delai = 60000) {
  const limite = performance.now() + delai;
  return new Promise((ok, ko) => {
    const tour = () => {
      if (test()) ok();
      else if (performance.now() > limite) ko(new Error("délai dépassé"));
      else setTimeout(tour, 2);
    };
    tour();
  });
}
const dormir = (ms) => new Promise((r) => setTimeout(r, ms));

// The page's 16 ms timer: how late each tick comes.
const retards = [];
let prochain = performance.now() + 16;
setInterval(() => {
  const t = performance.now();
  retards.push(t - prochain);
  prochain = t + 16;
}, 16);

async function debit(vue, fichier, tours) {
  const mio = [];
  for (let i = 0; i < tours; i++) {
    const avant = vue.marques;
    const t0 = performance.now();
    await vue.saisir("cat " + fichier + "; echo FIN-DU''-BANC\r");
    await attendre(() => vue.marques > avant, 120000);
    mio.push(50 / ((performance.now() - t0) / 1000));
  }
  return mio;
}

async function frappes(vue, nombre) {
  const ms = [];
  for (let i = 0; i < nombre; i++) {
    const car = String.fromCharCode(97 + (i % 26));
    const echo = vue.attendreEcho(car);
    const t0 = performance.now();
    vue.saisir(car);
    const t1 = await Promise.race([echo, dormir(2000).then(() => null)]);
    if (t1 === null) throw new Error("pas d'écho");
    ms.push(t1 - t0);
    await dormir(20);
    if (i % 60 === 59) {
      await vue.saisir("\x15");
      await dormir(50);
    }
  }
  return ms;
}

(async () => {
  const conf = await webvue.invoquer("banc_config");
  const resultat = { erreur: null };
  try {
    const vue = new VueBanc();
    await vue.rattacher(conf.sessions[0]);
    await vue.saisir("stty -echo\r");
    await dormir(300);
    etat.textContent = "débit";
    resultat.debit = await debit(vue, conf.fichier, 2);
    const bilan = JSON.parse(await webvue.invoquer("etat_flux", { vueId: vue.vueId }));
    resultat.octets_jetes = bilan.octets_jetes;
    resultat.resyncs = bilan.resynchronisations;
    resultat.trous = vue.trous;
    await vue.saisir("stty echo\r");
    await dormir(300);
    etat.textContent = "frappes";
    resultat.frappes = await frappes(vue, conf.frappes);

    etat.textContent = "frappes sous le flot";
    const flot = new VueBanc();
    await flot.rattacher(conf.sessions[1]);
    await flot.saisir("stty -echo\r");
    await dormir(200);
    await flot.saisir("while :; do cat " + conf.fichier + "; done\r");
    await dormir(500);
    const avantFlot = flot.total;
    const t0 = performance.now();
    resultat.frappes_flot = await frappes(vue, conf.frappes);
    resultat.flot_mio_s = (flot.total - avantFlot) / 1048576 / ((performance.now() - t0) / 1000);
    // A flood view the host dropped for lagging stops flooding: say when.
    resultat.fin_flot = flot.fin ? flot.fin.type + " après " + Math.round(flot.fin.t - t0) + " ms" : "aucune";
    resultat.etat_flot = await webvue.invoquer("etat_flux", { vueId: flot.vueId });
    // The flood's own end is not measured: a failure here is reported, not fatal.
    resultat.detacher_flot = await webvue.invoquer("detacher", { vueId: flot.vueId }).then(
      () => "ok",
      (e) => String(e),
    );
  } catch (e) {
    resultat.erreur = String(e);
  }
  resultat.retards_page = retards;
  etat.textContent = "fin";
  await webvue.invoquer("resultat", resultat);
})();
