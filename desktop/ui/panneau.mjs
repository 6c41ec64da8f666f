// One terminal panel: one view of one session in an xterm.js widget. The
// panel never owns the session: closing it removes the view, the shell goes
// on. It opens its view with `rattacher` and a fresh channel, writes what the
// channel brings, acknowledges it in batches, follows snapshots, resizes and
// lease notices, and routes typed text to the program.
//
// Every message of a channel is tied to the channel token (`jeton`) that was
// current when the channel was opened; anything carrying an older token is
// late and must neither be shown nor acknowledged.
import { FileEcriture } from "./ecriture.mjs";
import { estRelayee } from "./frappes.mjs";
import { texteErreur } from "./outils.mjs";
import { QuorPont } from "./pont.mjs";

// Without a GPU (the window turns WebGL and compositing off on a software
// GL) every frame of an animation repaints the whole area under it in
// software: the busy halo's glow breathing over a panel cost half a core
// while any command ran, and starved the terminal of its output. There it
// glows without breathing.
if (typeof document !== "undefined" && typeof WebGLRenderingContext === "undefined") {
  document.documentElement.dataset.rendu = "logiciel";
}

// Shell-integration command line: \xHH and \uHHHH are UTF-16 units; a
// malformed escape stays as written and a lone surrogate becomes U+FFFD.
export function decoderLigneCommande(texte) {
  const unites = [];
  for (let i = 0; i < texte.length; i++) {
    const c = texte[i];
    if (c === "\\" && (texte[i + 1] === "x" || texte[i + 1] === "u")) {
      const n = texte[i + 1] === "x" ? 2 : 4;
      const hex = texte.substr(i + 2, n);
      if (hex.length === n && /^[0-9a-fA-F]+$/.test(hex)) {
        unites.push(parseInt(hex, 16));
        i += 1 + n;
        continue;
      }
    }
    unites.push(texte.charCodeAt(i));
  }
  let r = "";
  for (let i = 0; i < unites.length; i++) {
    const u = unites[i];
    if (u >= 0xd800 && u <= 0xdbff && unites[i + 1] >= 0xdc00 && unites[i + 1] <= 0xdfff) {
      r += String.fromCharCode(u, unites[++i]);
    } else if (u >= 0xd800 && u <= 0xdfff) {
      r += "\ufffd";
    } else {
      r += String.fromCharCode(u);
    }
  }
  return r;
}

const SAISIE = {
  arrete: ["arrete", "Arrêté", "Le programme de ce terminal est terminé."],
  connexion: ["connexion", "Connexion…", "Ouverture de l’affichage de ce terminal en cours."],
  deconnecte: ["deconnecte", "Déconnecté", "Connexion perdue : « Revenir au terminal » rouvre l’affichage ; le terminal peut continuer."],
  horsLigne: ["hors-ligne", "Hors ligne", "Affichage fermé ; le terminal peut continuer en arrière-plan."],
  lecture: ["observer", "Lecture seule", "Ce panneau affiche le terminal sans pouvoir saisir. « Demander le contrôle » pour saisir."],
  bloque: ["attente", "Saisie suspendue", "Une fenêtre ou un menu est ouvert : fermez-le pour saisir dans le terminal."],
  focus: ["focus", "Cliquez pour saisir", "Ce panneau a le contrôle, mais les frappes vont ailleurs : cliquez dans le terminal."],
  pret: ["writer", "Vous pouvez saisir", "Vos frappes sont envoyées à ce terminal."],
};

const ACTIVITES = {
  inconnu: "État de la commande inconnu (intégration du shell absente ou pas encore d’invite)",
  invite: "Prêt : le shell attend une commande",
  commande: "Commande en cours",
  // "(read)": the bash integration wraps the `read` builtin.
  attente: "Commande en attente d’une réponse (read)",
};

const MESSAGES = {
  pending: ["attention", "Demande envoyée : en attente de la vue qui a le contrôle."],
  denied: ["attention", "Demande refusée."],
  request_cancelled: ["attention", "Demande annulée."],
  writer_absent: ["alerte", "Personne n’a le contrôle : demandez-le pour saisir."],
  writer_suspect: ["alerte", "La vue qui a le contrôle ne répond plus ; son contrôle est réservé."],
  writer_responsive: ["", "La vue qui a le contrôle répond de nouveau."],
  writer_changed: ["", "Le contrôle a changé de vue."],
};

const LECTURE_SEULE = "Lecture seule : votre saisie n’est pas transmise.";
const t0Page = performance.now();

// xterm.js's DOM renderer measures each character in an element of its own
// and spaces the letters of a row by the difference from the cell width. It
// draws every row again whenever it redraws the selection, which each
// scroll asks for, even while its panel is hidden: there (display: none)
// every character measures 0 wide, and each letter gets a whole cell of
// spacing. Shown again, the widget keeps those rows until it next draws
// them, after the first frame at best: a restored panel of a hidden tab
// showed « q u o r t e s t ». The measuring elements of all widgets live
// in one holder that is always laid out and never seen, so a row drawn
// while hidden is drawn as it would be shown.
let mesures = null;
function sortirMesures(term) {
  const m = term.element && term.element.querySelector(".xterm-width-cache-measure-container");
  if (!m) return;
  if (!mesures) {
    mesures = document.createElement("div");
    mesures.className = "mesures-terminaux";
    mesures.setAttribute("aria-hidden", "true");
    document.body.appendChild(mesures);
  }
  mesures.appendChild(m);
}

export class Panneau {
  constructor(espace, session, id) {
    this.espace = espace;
    this.id = id;
    this.session = session;
    this.vue = null;
    this.role = null;
    this.generation = 0;
    this.demande = null;
    this.reserve = false;
    this.fin = null;
    this.ouverture = false;
    this.perdue = false;
    this.jeton = 0;
    this.epoque = 1;
    this.acquits = null;
    this.limites = "";
    this.moteur = "";
    this.activite = "inconnu";
    this.trace = [];
    this.detruit = false;
    // typed text waiting for the `saisir` in flight to settle
    this.saisieAttente = "";
    this.saisieEnVol = false;
    this.detachees = new Set();
    this.minuterieAjuster = null;
    this.minuterieBandeau = null;
    this.minuterieOccupe = null;
    this.bandeau = { classe: "", texte: "", actions: [] };

    const modele = document.getElementById("modele-panneau");
    this.racine = document.importNode(modele.content.firstElementChild, true);
    this.racine.dataset.id = id;
    const q = (s) => this.racine.querySelector(s);
    this.el = {
      entete: q(".entete"), titre: q(".titre"), profil: q(".profil"), badge: q(".role"),
      iconeProfil: q(".icone-profil"),
      demander: q(".demander"), reprendre: q(".reprendre"), liberer: q(".liberer"),
      menu: q(".menu-panneau"), fermer: q(".fermer-panneau"),
      alerte: q(".alerte"), alerteTexte: q(".alerte-texte"), autoriser: q(".autoriser"),
      refuser: q(".refuser"), alerteDemander: q(".alerte-demander"), revenir: q(".revenir"),
      touche: q(".alerte-touche"), terminal: q(".terminal"),
    };

    this.term = new Terminal(Object.assign({}, espace.optionsTerminal || {}, {
      fontFamily: "\"Cascadia Mono\", Consolas, \"DejaVu Sans Mono\", monospace",
      fontSize: 14,
      scrollback: 10000,
      // the width tables below are offered through the widget's proposed API
      allowProposedApi: true,
    }));
    this.sortie = new FileEcriture(this.term);
    this.fit = new FitAddon.FitAddon();
    this.term.loadAddon(this.fit);
    // Bash, the host's screen model and the administrator window count an
    // emoji or a wide East-Asian character as two cells: the widget must lay
    // a line out the same way, or the cursor drifts while a line is edited
    // and a reattached screen differs from what was shown live.
    this.term.loadAddon(new Unicode11Addon.Unicode11Addon());
    this.term.unicode.activeVersion = "11";
    this.term.open(this.el.terminal);
    this.poserMarques();
    this.poserClavier();
    this.poserGestesSouris();
    this.poserBoutons();
    this.observateur = new ResizeObserver(() => this.ajuster());
    this.observateur.observe(this.el.terminal);
    this.poserVisibilite();
    this.rafraichirEntete();
  }

  // --- shown and hidden ------------------------------------------------------
  //
  // A panel of a tab that is not shown has no size (display: none), and the
  // widget stops drawing it. xterm.js then keeps laying its scroll range out
  // against the size it was last drawn at: a snapshot written meanwhile into
  // a terminal made smaller than that (a restored panel of a split) clamps
  // the scroll position, which the widget takes for the user scrolling up,
  // and it stops following its output; its scrollbar stays as it was. Once
  // the widget draws again, the panel rebuilds the scroll range and puts the
  // view back where the user left it: at the end unless they had scrolled up
  // while it was shown.

  poserVisibilite() {
    sortirMesures(this.term);
    this.montre = false;
    this.suitLaFin = true;
    this.term.onScroll(() => {
      if (!this.montre) return;
      const b = this.term.buffer.active;
      this.suitLaFin = b.viewportY >= b.baseY;
    });
    // Created after the widget's own observer, so that its notice comes
    // after the widget has resumed drawing at its new size.
    this.visibilite = new IntersectionObserver((entrees) => {
      const montre = entrees[entrees.length - 1].isIntersecting;
      if (montre === this.montre) return;
      this.montre = montre;
      if (montre) this.recaler();
    });
    this.visibilite.observe(this.el.terminal);
  }

  recaler() {
    if (this.detruit) return;
    // The widget has no public call for it: its viewport's own resync,
    // with the position it last set forgotten so that it is set again.
    const vue = this.term._core && this.term._core._viewport;
    if (vue && typeof vue._sync === "function") {
      vue._latestYDisp = undefined;
      vue._sync();
    }
    if (this.suitLaFin) this.term.scrollToBottom();
  }

  // --- trace -----------------------------------------------------------------

  tracer(k, details) {
    const t = Math.round(performance.now() - t0Page);
    const taille = [this.term.cols, this.term.rows];
    const dernier = this.trace[this.trace.length - 1];
    if (k === "o" && dernier && dernier.k === "o" && dernier.details.epoque === details.epoque) {
      dernier.details.octets += details.octets;
      dernier.details.messages += 1;
      dernier.t = t;
      dernier.taille = taille;
      return;
    }
    this.trace.push({ t, k, details, taille });
    if (this.trace.length > 400) this.trace.splice(0, 100);
  }

  // --- opening and receiving -------------------------------------------------

  async ouvrir(ecrivain) {
    if (this.vue !== null) this.retirer();
    this.fin = null;
    this.ouverture = true;
    this.perdue = false;
    this.changerActivite("inconnu");
    // The last screen stays until the new view is attached: an opening that
    // fails (the host is gone) leaves it in place.
    this.alerte("", "Ouverture…");
    this.jeton += 1;
    const jeton = this.jeton;
    this.epoque = 1;
    this.acquits = null;
    this.saisieAttente = "";
    const canal = QuorPont.canal((m) => {
      if (jeton === this.jeton && !this.detruit) this.recevoir(m, jeton);
    });
    this.rafraichirEntete();
    let id;
    try {
      id = await QuorPont.invoquer("rattacher", {
        session: this.session, ecrivain: !!ecrivain, canal: QuorPont.argumentCanal(canal),
      });
    } catch (e) {
      if (jeton !== this.jeton || this.detruit) return;
      this.vue = null;
      this.ouverture = false;
      this.alerte("alerte", "Ouverture impossible : " + texteErreur(e), ["revenir"]);
      this.rafraichirEntete();
      return;
    }
    // A view opened for a channel nobody listens to any more would stay
    // attached (maybe holding the lease) with nothing showing it.
    if ((jeton !== this.jeton || this.detruit) && typeof id === "number" && !this.detachees.has(id)) {
      this.detachees.add(id);
      QuorPont.invoquer("detacher", { vueId: id }).catch(() => {});
    }
  }

  recevoir(m, jeton) {
    if (m instanceof ArrayBuffer || ArrayBuffer.isView(m) || Array.isArray(m)) {
      const octets = m instanceof Uint8Array ? m
        : m instanceof ArrayBuffer ? new Uint8Array(m)
        : ArrayBuffer.isView(m) ? new Uint8Array(m.buffer, m.byteOffset, m.byteLength)
        : Uint8Array.from(m);
      const epoque = this.epoque;
      this.tracer("o", { epoque, octets: octets.length, messages: 1 });
      // The write keeps the token of the channel it came from: a completion
      // that lands after the panel reopened acknowledges nothing.
      this.sortie.ecrire(octets, () => {
        if (jeton === this.jeton) this.acquitter(epoque, octets.length);
      });
      return;
    }
    if (!m || typeof m !== "object") return;
    const epoque = typeof m.epoque === "number" && m.epoque !== 0 ? m.epoque : this.epoque;
    const k = m.type === "controle" && m.donnees ? m.donnees.action : m.type;
    this.tracer(k, m.type === "controle" ? { epoque, seq: m.seq } : { epoque });
    this.epoque = epoque;
    this.traiter(m);
    if (this.vue !== null && jeton === this.jeton) this.acquitter(epoque, 0);
  }

  acquitter(epoque, octets) {
    if (this.acquits && this.acquits.epoque !== epoque) this.envoyerAcquits();
    if (!this.acquits) {
      this.acquits = { epoque, octets: 0, messages: 0 };
      const jeton = this.jeton;
      setTimeout(() => {
        if (jeton === this.jeton) this.envoyerAcquits();
      }, 10);
    }
    this.acquits.octets += octets;
    this.acquits.messages += 1;
  }

  envoyerAcquits() {
    const a = this.acquits;
    this.acquits = null;
    if (!a || this.vue === null) return;
    QuorPont.invoquer("accuser", { vueId: this.vue, epoque: a.epoque, octets: a.octets, messages: a.messages })
      .catch(() => {});
  }

  traiter(m) {
    switch (m.type) {
      case "attache":
        this.term.reset();
        this.suitLaFin = true;
        this.vue = m.vue;
        this.ouverture = false;
        this.role = "observer";
        // "Ouverture…" would otherwise linger on an open observer for 4 s
        if (this.bandeau.texte === "Ouverture…") this.alerte("", "");
        this.rafraichirEntete();
        QuorPont.invoquer("bail_reserve", { session: this.session }).then((r) => {
          this.reserve = !!r;
          this.rafraichirEntete();
        }, () => {});
        break;
      case "snapshot": {
        const e = m.entete || {};
        this.sortie.ecrire("\x1bc", () => {
          this.suitLaFin = true;
          this.tracer("taille_hote", { cols: e.cols, rows: e.rows });
          this.changerActivite("inconnu");
          if (e.cols > 0 && e.rows > 0) this.term.resize(e.cols, e.rows);
        });
        const l = [];
        if (Array.isArray(e.limitations)) l.push(...e.limitations.map(String));
        if (Array.isArray(e.modes_inconnus)) l.push(...e.modes_inconnus.map((x) => "mode " + x));
        if (m.historique_disponible === false) l.push("historique non conservé par le moteur de l’hôte (" + (e.moteur || "") + ")");
        else if (m.historique_charge === false) l.push("historique non chargé (sortie pendant l’ouverture)");
        else if (m.historique_limite) l.push("historique partiel (" + m.historique_lignes + " lignes)");
        else if (m.historique_tronque) l.push("historique incomplet (" + m.historique_lignes + " lignes sur " + m.historique_total + ")");
        this.limites = l.join(", ");
        this.moteur = e.moteur || "";
        if (m.resynchronisations > 0) this.alerte("", "Affichage remis à jour : une partie de la sortie n’a pas été affichée.");
        else this.alerte("", "");
        break;
      }
      case "retard":
      case "desynchronise":
        this.alerte("attention", "Affichage en retard : remise à jour en cours…");
        break;
      case "assemblage_abandonne":
        this.alerte("attention", "Restauration interrompue : nouvelle tentative…");
        break;
      case "controle":
        this.controle(m.donnees || {});
        break;
      case "erreur_hote":
        this.alerte("attention", "Action refusée par le terminal (" + ((m.donnees && m.donnees.code) || "inconnu") + ").");
        break;
      case "trou":
        this.alerte("alerte", "Affichage incomplet : revenez au terminal.", ["revenir"]);
        break;
      case "fin_session": {
        this.terminer("fin");
        const code = m.donnees && m.donnees.code_sortie !== undefined ? m.donnees.code_sortie : "inconnu";
        this.alerte("alerte", "Terminal arrêté (code " + code + "). Vous pouvez fermer ce panneau.");
        break;
      }
      case "reconnecte":
        // The host cut this view off and it attached again by itself; a
        // lease it held was asked back with it, so nothing is asked here.
        this.alerte("attention", "Connexion rétablie : l’hôte avait coupé cette vue, elle s’est rattachée d’elle-même.");
        break;
      case "connexion_perdue":
        if (m.erreur) {
          // No host answered any more: the session is gone. Its last screen
          // stays; there is nothing to come back to.
          this.terminer("absent");
          this.alerte("alerte", "Connexion perdue : " + m.erreur + ". Vous pouvez fermer ce panneau.");
          break;
        }
        this.perdue = true;
        this.terminer();
        this.alerte("alerte", "Connexion perdue : le terminal peut continuer.", ["revenir"]);
        break;
      default:
        break;
    }
  }

  controle(n) {
    switch (n.action) {
      case "grant":
        this.role = "writer";
        this.reserve = false;
        this.generation = n.generation;
        this.alerte("", "");
        this.rafraichirEntete();
        this.ajuster();
        break;
      case "revoked":
      case "released":
        this.role = "observer";
        this.reserve = false;
        this.rafraichirEntete();
        this.alerte("", n.action === "revoked" ? "Contrôle transmis à une autre vue." : "Contrôle libéré.");
        break;
      case "resized":
        this.sortie.ecrire("", () => {
          this.tracer("resized", { cols: n.cols, rows: n.rows });
          if (n.cols > 0 && n.rows > 0) this.term.resize(n.cols, n.rows);
        });
        break;
      case "request_withdrawn":
        if (this.demande && this.demande.pour === n.pour) {
          this.demande = null;
          this.alerte("", "Demande retirée : la vue qui demandait a été fermée.");
        }
        break;
      case "state":
        this.role = n.writer !== undefined && n.writer === n.you ? "writer" : "observer";
        this.generation = n.generation;
        if (Array.isArray(n.pending) && n.pending.length === 0 && this.demande) {
          this.demande = null;
          this.alerte("", "");
        }
        this.rafraichirEntete();
        break;
      case "request_pending":
        this.demande = { pour: n.pour, generation: n.generation };
        this.alerte("demande", "Une autre vue demande le contrôle de ce terminal.", ["autoriser", "refuser"]);
        break;
      default: {
        if (n.action === "writer_changed") this.reserve = false;
        const msg = MESSAGES[n.action];
        if (msg) this.alerte(msg[0], msg[1], n.action === "writer_absent" ? ["demander"] : []);
        this.rafraichirEntete();
      }
    }
  }

  // --- band --------------------------------------------------------------------

  alerte(classe, texte, actions = []) {
    this.bandeau = { classe, texte, actions };
    clearTimeout(this.minuterieBandeau);
    const a = this.el.alerte;
    a.className = "alerte" + (classe === "alerte" ? " grave" : classe ? " " + classe : "");
    if (!texte) {
      a.hidden = true;
      this.espace.panneauChange(this);
      return;
    }
    this.el.alerteTexte.textContent = texte;
    this.el.autoriser.hidden = !actions.includes("autoriser");
    this.el.refuser.hidden = !actions.includes("refuser");
    this.el.alerteDemander.hidden = !actions.includes("demander");
    this.el.revenir.hidden = !actions.includes("revenir");
    this.el.touche.hidden = actions.length === 0;
    // Over the half of the screen the cursor is not in: the lines just
    // written stay in sight.
    const b = this.term.buffer.active;
    a.classList.toggle("bas", b.cursorY < this.term.rows / 2);
    a.hidden = false;
    if (classe === "" && actions.length === 0) {
      this.minuterieBandeau = setTimeout(() => this.alerte("", ""), 4000);
    }
    this.espace.panneauChange(this);
  }

  focusBandeau() {
    if (this.el.alerte.hidden) return false;
    const b = [...this.el.alerte.querySelectorAll("button")].find((x) => !x.hidden);
    if (!b) return false;
    b.focus();
    return true;
  }

  // --- header ------------------------------------------------------------------

  etatSaisie() {
    if (this.fin) return "arrete";
    if (this.vue === null) return this.ouverture ? "connexion" : this.perdue ? "deconnecte" : "horsLigne";
    if (this.role !== "writer") return "lecture";
    if (this.espace.interactionBloquante()) return "bloque";
    const entree = this.term.textarea;
    if (!document.hasFocus() || document.activeElement !== entree) return "focus";
    return "pret";
  }

  rafraichirRole() {
    const [classe, texte, explication] = SAISIE[this.etatSaisie()];
    const b = this.el.badge;
    if (b.textContent !== texte) b.textContent = texte;
    b.className = "role " + classe;
    b.dataset.aide = texte + " — " + explication;
  }

  rafraichirEntete() {
    if (this.detruit) return;
    const infos = this.espace.sessionInfos(this.session);
    const nom = this.espace.nomAffiche(infos);
    const profil = this.espace.libelleProfil(infos ? infos.profil : "powershell");
    this.el.titre.textContent = nom;
    this.el.titre.dataset.aide = nom + " — " + profil;
    this.el.profil.textContent = profil;
    this.rafraichirRole();
    const ouverte = this.vue !== null && !this.fin;
    this.el.demander.hidden = !(ouverte && this.role === "observer");
    this.el.reprendre.hidden = !(ouverte && this.role === "observer" && this.reserve && !this.espace.ecrivainIci(this.session));
    this.el.liberer.hidden = !(this.vue !== null && this.role === "writer" && this.espace.plusieursVues(this.session));
    this.el.iconeProfil.dataset.aide = ACTIVITES[this.activite];
  }

  async clavier(action, pour = null, generation = null) {
    if (this.vue === null) return;
    try {
      await QuorPont.invoquer("clavier", { vueId: this.vue, action, pour, generation });
    } catch (e) {
      this.alerte("attention", texteErreur(e));
    }
  }

  poserBoutons() {
    const apres = (f) => async (ev) => {
      ev.stopPropagation();
      await f();
      if (!this.detruit && this.racine.isConnected && !this.espace.interactionBloquante()) this.focus();
    };
    this.el.demander.addEventListener("click", apres(() => this.clavier("request")));
    this.el.reprendre.addEventListener("click", apres(() => this.clavier("resume")));
    this.el.liberer.addEventListener("click", apres(() => this.clavier("release", null, this.generation)));
    const repondre = (action) => apres(() => {
      const d = this.demande;
      this.demande = null;
      this.alerte("", "");
      if (d) return this.clavier(action, d.pour, d.generation);
    });
    this.el.autoriser.addEventListener("click", repondre("consent"));
    this.el.refuser.addEventListener("click", repondre("deny"));
    this.el.alerteDemander.addEventListener("click", apres(() => this.clavier("request")));
    this.el.revenir.addEventListener("click", apres(() => this.ouvrir(true)));
    this.el.alerte.addEventListener("keydown", (ev) => {
      if (ev.key === "Escape") {
        ev.preventDefault();
        ev.stopPropagation();
        this.focus();
      }
    });
    this.el.menu.addEventListener("click", (ev) => {
      ev.stopPropagation();
      this.espace.menuPanneau(this, this.el.menu);
    });
    this.el.fermer.addEventListener("click", (ev) => {
      ev.stopPropagation();
      this.espace.fermerPanneau(this.id);
    });
    this.racine.addEventListener("pointerdown", () => this.espace.activer(this), true);
    this.el.entete.addEventListener("pointerdown", (ev) => {
      if (ev.button !== 0 || ev.target.closest("button")) return;
      // no header text gets selected by the drag
      ev.preventDefault();
      this.espace.glisser(ev, this.el.entete, { type: "panneau", id: this.id });
    });
    this.el.entete.addEventListener("contextmenu", (ev) => {
      ev.preventDefault();
      this.espace.menuPanneau(this, this.el.menu);
    });
  }

  // --- activity ------------------------------------------------------------------

  changerActivite(a) {
    if (this.activite === a) return;
    this.activite = a;
    this.racine.classList.toggle("attente", a === "attente");
    clearTimeout(this.minuterieOccupe);
    if (a === "commande") {
      this.minuterieOccupe = setTimeout(() => {
        if (this.activite === "commande") this.racine.classList.add("occupe");
      }, 250);
    } else {
      this.racine.classList.remove("occupe");
    }
    this.el.iconeProfil.dataset.aide = ACTIVITES[a];
    this.espace.activiteChange(this);
  }

  poserMarques() {
    this.term.parser.registerOscHandler(133, (d) => {
      const f = d.split(";")[0];
      if (f === "C") this.changerActivite("commande");
      else if (f === "A" || f === "B" || f === "D") this.changerActivite("invite");
      return true;
    });
    this.term.parser.registerOscHandler(633, (d) => {
      if (d.startsWith("E;")) {
        const champs = d.split(";");
        if (champs.length === 4 && /^[0-9a-f]{32}$/.test(champs[2]) && /^[0-9]{1,9}$/.test(champs[3])) {
          const infos = this.espace.sessionInfos(this.session);
          if (infos && infos.jeton && infos.jeton === champs[2]) {
            this.espace.noterCommande(this.session, Number(champs[3]), decoderLigneCommande(champs[1]));
          }
        }
        return true;
      }
      if (d === "P;QuorAttente=1") {
        this.changerActivite("attente");
        return true;
      }
      if (d === "P;QuorAttente=0") {
        if (this.activite === "attente") this.changerActivite("commande");
        return true;
      }
      return false;
    });
    this.term.onTitleChange((titre) => {
      const infos = this.espace.sessionInfos(this.session);
      if (infos && infos.profil === "cmd" && (this.activite === "invite" || this.activite === "inconnu")
          && / - \S/.test(titre)) {
        this.changerActivite("commande");
      }
    });
  }

  // --- keyboard and input --------------------------------------------------------

  poserClavier() {
    this.term.attachCustomKeyEventHandler((ev) => {
      // The release of a key handed over from another panel's input: the
      // widget would take the keyboard back to this panel on it.
      if (ev.type === "keyup" && estRelayee(ev)) return false;
      if (ev.type !== "keydown") return true;
      if (this.espace.raccourci(ev, this)) return false;
      if (this.vue !== null && this.role !== "writer" && !["Shift", "Control", "Alt", "Meta"].includes(ev.key)) {
        this.alerte("attention", LECTURE_SEULE, ["demander"]);
      }
      return true;
    });
    this.term.onData((d) => this.saisir(d));
    const entree = this.term.textarea;
    entree.addEventListener("focus", () => {
      this.espace.activer(this);
      this.rafraichirRole();
    });
    entree.addEventListener("blur", () => this.rafraichirRole());
  }

  // One `saisir` in flight per panel: the program may run two calls at once
  // and swap their keys, so text typed meanwhile waits and goes in one call.
  saisir(texte) {
    if (this.vue === null || this.role !== "writer") return;
    const infos = this.espace.sessionInfos(this.session);
    if (infos && infos.profil === "cmd" && texte.includes("\r")
        && (this.activite === "invite" || this.activite === "inconnu")) {
      this.changerActivite("commande");
    }
    this.saisieAttente += texte;
    if (!this.saisieEnVol) this.envoyerSaisie();
  }

  envoyerSaisie() {
    const texte = this.saisieAttente;
    this.saisieAttente = "";
    if (!texte || this.vue === null || this.role !== "writer") return;
    const jeton = this.jeton;
    this.saisieEnVol = true;
    QuorPont.invoquer("saisir", { vueId: this.vue, texte }).then(() => {}, (e) => {
      if (jeton === this.jeton) this.alerte("alerte", texteErreur(e));
    }).then(() => {
      this.saisieEnVol = false;
      if (jeton !== this.jeton) this.saisieAttente = "";
      else if (this.saisieAttente) this.envoyerSaisie();
    });
  }

  entreeSouris() {
    if (this.vue !== null && this.role === "writer") {
      this.saisir("\r");
      return;
    }
    this.alerte("attention", "Lecture seule : Entrée non transmise.", this.vue !== null ? ["demander"] : []);
  }

  // --- size --------------------------------------------------------------------

  ajuster() {
    if (this.vue === null || this.role !== "writer" || !this.racine.isConnected) return;
    clearTimeout(this.minuterieAjuster);
    this.minuterieAjuster = setTimeout(() => {
      if (this.vue === null || this.role !== "writer" || !this.racine.isConnected) return;
      const d = this.fit.proposeDimensions();
      if (!d || !d.cols || !d.rows || d.cols < 2 || !Number.isFinite(d.cols) || !Number.isFinite(d.rows)) return;
      if (d.cols === this.term.cols && d.rows === this.term.rows) return;
      QuorPont.invoquer("redimensionner", { vueId: this.vue, cols: d.cols, rows: d.rows }).catch(() => {});
    }, 120);
  }

  // --- mouse -------------------------------------------------------------------

  poserGestesSouris() {
    const zone = this.el.terminal;
    const suivie = () => this.term.modes.mouseTrackingMode !== "none";
    const rejoues = new WeakSet();
    // The engine pastes the primary selection through paste events on the
    // widget's input; the page pastes only through the widget itself.
    zone.addEventListener("paste", (ev) => {
      ev.preventDefault();
      ev.stopImmediatePropagation();
    }, true);
    zone.addEventListener("mousedown", (ev) => {
      if (rejoues.has(ev)) return;
      const pourApplication = suivie() && !ev.shiftKey;
      if (ev.button === 0) {
        this.espace.debutSelection(this);
        if (pourApplication) {
          Object.defineProperty(ev, "shiftKey", { get: () => true });
          if (ev.detail <= 1) {
            const x = ev.clientX;
            const y = ev.clientY;
            const relacher = (up) => {
              if (up.button !== 0) return;
              document.removeEventListener("mouseup", relacher, true);
              setTimeout(() => {
                if (this.detruit || this.term.hasSelection() || !suivie()) return;
                const cible = this.term.element.querySelector(".xterm-screen") || this.term.element;
                const bas = new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0, buttons: 1, clientX: x, clientY: y, detail: 1 });
                rejoues.add(bas);
                cible.dispatchEvent(bas);
                document.dispatchEvent(new MouseEvent("mouseup", { bubbles: true, cancelable: true, button: 0, buttons: 0, clientX: x, clientY: y, detail: 1 }));
              }, 0);
            };
            document.addEventListener("mouseup", relacher, true);
          }
        }
      } else if (ev.button === 1) {
        ev.preventDefault();
        if (!pourApplication) {
          ev.stopImmediatePropagation();
          if (this.espace.souris().entreeClicCentral) this.entreeSouris();
        }
      } else if (ev.button === 2 && suivie()) {
        ev.preventDefault();
        ev.stopImmediatePropagation();
      }
    }, true);
    zone.addEventListener("mouseup", (ev) => {
      if (ev.button === 1) {
        ev.preventDefault();
        if (!(suivie() && !ev.shiftKey)) ev.stopImmediatePropagation();
      } else if (ev.button === 2 && suivie()) {
        ev.preventDefault();
        ev.stopImmediatePropagation();
      }
    }, true);
    zone.addEventListener("auxclick", (ev) => {
      if (ev.button === 1) ev.preventDefault();
    }, true);
    zone.addEventListener("mousemove", (ev) => {
      if (ev.buttons === 0 && suivie() && this.term.hasSelection()) ev.stopImmediatePropagation();
    }, true);
    zone.addEventListener("contextmenu", (ev) => {
      ev.preventDefault();
      ev.stopImmediatePropagation();
      if (ev.shiftKey || !this.espace.souris().collerClicDroit) this.espace.menuPanneau(this, this.el.menu);
      else this.espace.coller(this);
    }, true);
  }

  // --- ending ------------------------------------------------------------------

  terminer(fin = null) {
    if (this.vue !== null) QuorPont.invoquer("oublier", { vueId: this.vue }).catch(() => {});
    this.vue = null;
    this.role = null;
    this.ouverture = false;
    this.fin = fin;
    this.saisieAttente = "";
    this.changerActivite("inconnu");
    this.rafraichirEntete();
  }

  retirer() {
    const vue = this.vue;
    this.vue = null;
    this.role = null;
    this.ouverture = false;
    this.jeton += 1;
    this.acquits = null;
    this.saisieAttente = "";
    this.changerActivite("inconnu");
    if (vue !== null) {
      this.detachees.add(vue);
      QuorPont.invoquer("detacher", { vueId: vue }).catch(() => {});
    }
    this.rafraichirEntete();
  }

  arreter() {
    if (this.vue === null || this.role !== "writer") return false;
    return QuorPont.invoquer("fermer_session", { vueId: this.vue }).then(() => true);
  }

  detruire() {
    this.retirer();
    this.detruit = true;
    clearTimeout(this.minuterieAjuster);
    clearTimeout(this.minuterieBandeau);
    clearTimeout(this.minuterieOccupe);
    this.observateur.disconnect();
    this.visibilite.disconnect();
    this.sortie.abandonner();
    this.term.dispose();
    this.racine.remove();
  }

  focus() {
    if (!this.detruit) this.term.focus();
  }

  ecran() {
    const b = this.term.buffer.active;
    const lignes = [];
    for (let i = 0; i < b.length; i++) {
      const l = b.getLine(i);
      lignes.push(l ? l.translateToString(true) : "");
    }
    return {
      id: this.id, session: this.session, vue: this.vue, role: this.role, fin: this.fin,
      bandeau: this.el.alerte.hidden ? "" : this.el.alerteTexte.textContent,
      limites: this.limites, activite: this.activite, badge: this.el.badge.textContent,
      taille: [this.term.cols, this.term.rows], base: b.baseY, lignes,
    };
  }
}
