// Stand-in for the program's bridge, injected into the page before its own
// scripts. It installs the same global object (window.webvue), records every
// call, checks each call's arguments against the program's command table,
// answers the manager commands with reply lines recorded from a real manager,
// and lets the test push channel messages and settle calls late or out of
// order. Everything it notices goes to window.__pont.
(function () {
  "use strict";
  const cfg = window.__configPont || {};

  // Argument kinds of the program's command table, in reading order.
  const u16 = (v) => Number.isInteger(v) && v >= 0 && v <= 65535;
  const u32 = (v) => Number.isInteger(v) && v >= 0 && v <= 4294967295;
  const u64 = (v) => Number.isInteger(v) && v >= 0;
  const TYPES = {
    texte: (v) => typeof v === "string",
    texteOpt: (v) => v === undefined || v === null || typeof v === "string",
    booleen: (v) => typeof v === "boolean",
    u16, u32, u64,
    u64Opt: (v) => v === undefined || v === null || u64(v),
    canal: (v) => v !== null && typeof v === "object" && Number.isInteger(v.__canal__) && canaux.has(v.__canal__),
  };
  const TABLE = {
    saisir: [["vueId", "u32"], ["texte", "texte"]],
    clavier: [["vueId", "u32"], ["action", "texte"], ["pour", "u64Opt"], ["generation", "u64Opt"]],
    oublier: [["vueId", "u32"]],
    accuser: [["vueId", "u32"], ["epoque", "u64"], ["octets", "u64"], ["messages", "u64"]],
    detacher: [["vueId", "u32"]],
    rattacher: [["session", "texte"], ["ecrivain", "booleen"], ["canal", "canal"]],
    etat_flux: [["vueId", "u32"]],
    bail_reserve: [["session", "texte"]],
    creer_session: [["session", "texteOpt"], ["profil", "texte"]],
    detacher_tout: [],
    lister_profils: [],
    nommer_session: [["session", "texte"], ["nom", "texte"]],
    favori_session: [["session", "texte"], ["favori", "booleen"]],
    redimensionner: [["vueId", "u32"], ["cols", "u16"], ["rows", "u16"]],
    fermer_session: [["vueId", "u32"]],
    lister_sessions: [],
    etat_administrateur: [],
    assurer_gestionnaire: [],
    ouvrir_administrateur: [["profil", "texteOpt"]],
  };

  const canaux = new Map();
  let prochainCanal = 1;
  let prochaineVue = 1;
  const p = {
    appels: [],
    erreurs: [],
    canaux,
    vues: new Map(), // view id -> {session, canal, ecrivain}
    retenus: new Set(cfg.retenus || []), // commands whose answers wait for the test
    enAttente: [], // {i, nom, args, resoudre, rejeter}
    auto: cfg.auto !== false, // answer rattacher like the program: attache, then grant
    reponses: cfg.reponses || {},
    sessions: cfg.sessions || null,
  };
  window.__pont = p;

  function verifier(nom, args) {
    const t = TABLE[nom];
    if (!t) return "commande inconnue " + nom;
    if (args === null || typeof args !== "object") return nom + " : arguments absents";
    for (const [cle, type] of t) {
      if (!TYPES[type](args[cle])) return nom + " : " + cle + " invalide (" + JSON.stringify(args[cle]) + ")";
    }
    return null;
  }

  function envoyer(idCanal, message) {
    const c = canaux.get(idCanal);
    if (!c || typeof c.onmessage !== "function") return false;
    c.onmessage(message);
    return true;
  }

  p.pousser = (vueOuCanal, message, parCanal) => {
    const id = parCanal ? vueOuCanal : (p.vues.get(vueOuCanal) || {}).canal;
    return envoyer(id, message);
  };
  p.octets = (vue, texte) => p.pousser(vue, new TextEncoder().encode(texte).buffer);
  p.canalDe = (vue) => (p.vues.get(vue) || {}).canal;
  p.regler = (i, valeur, echec) => {
    const k = p.enAttente.findIndex((x) => x.i === i);
    if (k < 0) throw new Error("aucun appel en attente " + i);
    const a = p.enAttente.splice(k, 1)[0];
    if (echec) a.rejeter(new Error(valeur));
    else a.resoudre(valeur);
  };

  function listeSessions() {
    if (p.sessions) return JSON.stringify({ jsonrpc: "2.0", id: 1, result: p.sessions });
    return cfg.lignes.lister_un;
  }

  function repondre(nom, args) {
    if (nom in p.reponses) {
      const r = p.reponses[nom];
      if (r && r.echec) throw new Error(r.echec);
      return typeof r === "function" ? r(args) : r;
    }
    switch (nom) {
      case "lister_sessions": return listeSessions();
      case "lister_profils": return cfg.lignes.profils;
      case "creer_session": return cfg.lignes.creer;
      case "nommer_session": return cfg.lignes.nommer;
      case "favori_session": return cfg.lignes.favori;
      case "assurer_gestionnaire": return false;
      case "detacher_tout": return 0;
      case "etat_administrateur": return JSON.stringify({ eleve: false, disponible: false, raison: "programme administrateur absent", profil: null });
      case "bail_reserve": return false;
      case "accuser": return true;
      case "ouvrir_administrateur": return "annule";
      case "etat_flux": return JSON.stringify({ epoque: 1, etat: "normal" });
      case "rattacher": {
        const vue = prochaineVue++;
        p.vues.set(vue, { session: args.session, canal: args.canal.__canal__, ecrivain: args.ecrivain });
        if (p.auto) {
          const c = args.canal.__canal__;
          setTimeout(() => {
            envoyer(c, { epoque: 1, type: "attache", vue, generation_hote: 1, donnees: {} });
            if (args.ecrivain) {
              envoyer(c, { epoque: 1, type: "controle", seq: 1, assemblage: false, donnees: { action: "grant", generation: vue } });
            }
          }, 0);
        }
        return vue;
      }
      default: return null;
    }
  }

  window.webvue = {
    invoquer(nom, args) {
      const i = p.appels.length;
      const copie = args === undefined ? undefined : JSON.parse(JSON.stringify(args));
      p.appels.push({ i, nom, args: copie, t: performance.now() });
      const faute = verifier(nom, args);
      if (faute) {
        p.erreurs.push(faute);
        return Promise.reject(new Error(faute));
      }
      if (p.retenus.has(nom)) {
        return new Promise((resoudre, rejeter) => p.enAttente.push({ i, nom, args: copie, resoudre, rejeter }));
      }
      try {
        return Promise.resolve(repondre(nom, args));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    Canal: class Canal {
      constructor() {
        this.id = prochainCanal++;
        this.onmessage = null;
        canaux.set(this.id, this);
      }
    },
    version: () => "1.2.0+24",
  };

  document.addEventListener("securitypolicyviolation", (e) => {
    p.erreurs.push("CSP : " + e.violatedDirective + " " + e.blockedURI);
  });
})();
