// Probe injected after the bridge in the real-page window tests
// (QV_ESSAI_SONDE): reports on the console when the page is ready, then a
// summary of what the page shows each time it changes, so that the tests
// find the panels, their headers and the open dialog from outside.
(() => {
  "use strict";
  let dernier = "";
  const rect = (el) => {
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
  };
  const texte = (el, sel) => (el.querySelector(sel) || {}).textContent || "";
  // The widget's vertical scrollbar: its track's height and its slider's
  // place in it (null without one).
  const defilement = (p) => {
    const piste = p.querySelector(".xterm-scrollable-element > .scrollbar.vertical");
    const curseur = piste && piste.querySelector(".slider");
    if (!piste || !curseur) return null;
    return { piste: piste.offsetHeight, haut: curseur.offsetTop, hauteur: curseur.offsetHeight };
  };
  // What the widget shows: its rows that hold text and have a height.
  const rangees = (p) => [...p.querySelectorAll(".xterm-rows > div")]
    .filter((r) => r.textContent.trim() !== "" && r.getBoundingClientRect().height > 0);
  const resume = () => {
    const panneaux = [...document.querySelectorAll("#espace .panneau:not(.invisible)")].map((p) => ({
      id: p.dataset.id || "",
      titre: texte(p, ".titre"),
      profil: texte(p, ".profil"),
      role: texte(p, ".role"),
      bandeau: (p.querySelector(".alerte") || { hidden: true }).hidden ? "" : texte(p, ".alerte-texte"),
      aides: [...p.querySelectorAll("[data-aide]")].map((x) => x.dataset.aide).join(" | "),
      // whether the widget shows nothing at all (its rows as text)
      vide: !/\S/.test(texte(p, ".xterm-rows")),
      entete: rect(p.querySelector(".entete")),
      terminal: rect(p.querySelector(".terminal")),
      lignes: rangees(p).map((r) => r.textContent.trimEnd()),
      // where each of those rows is, to be selected from outside
      rectsLignes: rangees(p).map(rect),
      defilement: defilement(p),
    }));
    const ouvert = [...document.querySelectorAll("dialog[open]")].map((d) => d.id);
    return {
      pret: !!(window.quor && window.quor.pret),
      onglets: document.querySelectorAll("#onglets .onglet").length,
      rectsOnglets: [...document.querySelectorAll("#onglets .onglet")].map(rect),
      ongletActif: [...document.querySelectorAll("#onglets .onglet")].findIndex((o) => o.classList.contains("actif")),
      panneaux,
      dialogues: ouvert,
      confirmer: texte(document, "#confirmer-titre"),
      boutonConfirmer: rect(document.getElementById("confirmer-ok")),
      notices: [...document.querySelectorAll("#notifications > *")].map((n) => n.textContent.trim()),
      menu: !document.getElementById("menu").hidden,
      // the open menu's entries, to be clicked from outside
      menuItems: document.getElementById("menu").hidden ? []
        : [...document.querySelectorAll("#menu .menu-item, #menu .menu-titre")].map((el) => ({
          texte: el.textContent, titre: el.classList.contains("menu-titre"), rect: rect(el) })),
      boutonPlus: rect(document.getElementById("bouton-plus")),
      // the buttons of the bar over the workspace (too small, maximised)
      boutonsBarre: [...document.querySelectorAll(".barre-debordement button, .barre-agrandi button")].map((b) => ({
        texte: b.textContent, rect: rect(b) })),
      // the size the page is laid out at
      vue: [innerWidth, innerHeight],
      // the terminals' background as applied, and the stored choice
      fond: getComputedStyle(document.documentElement).getPropertyValue("--terminal").trim(),
      apparence: localStorage.getItem("quor.apparence.v1"),
      // the page's globals of its pure modules
      globaux: ["QuorDispo", "QuorTheme", "QuorMascotte"].filter((n) => window[n] && typeof window[n] === "object"),
      lateral: !document.getElementById("lateral").hidden,
      // the tooltip on screen, and the side list's count of live terminals
      infobulle: (document.getElementById("infobulle") || { hidden: true }).hidden ? ""
        : document.getElementById("infobulle").textContent,
      etatGestionnaire: texte(document, "#etat-gestionnaire"),
      titresOnglets: [...document.querySelectorAll("#onglets .onglet .libelle-onglet")].map((o) => o.textContent),
      // the side list's entries, to be clicked from outside
      sessionsLaterales: [...document.querySelectorAll("#lateral .session")].map((l) => ({
        session: l.dataset.session || "", nom: texte(l, ".nom-session"), rect: rect(l.querySelector(".ouvrir-session")) })),
      illustration: (document.getElementById("illustration") || { dataset: {} }).dataset.mode || "",
      mouvementReduit: matchMedia("(prefers-reduced-motion: reduce)").matches,
      renduMascotte: (document.getElementById("illustration") || { dataset: {} }).dataset.rendu || "",
    };
  };
  setInterval(() => {
    if (!document.getElementById("espace")) return;
    const r = resume();
    if (!r.pret) return;
    const t = JSON.stringify(r);
    if (t === dernier) return;
    if (!dernier) console.log("SONDE pret");
    dernier = t;
    console.log("SONDE etat " + t);
  }, 100);
})();
