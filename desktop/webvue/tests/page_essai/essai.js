// The framework's test page: each check prints one console line
// "ESSAI <name> <ok|echec> <detail>", then "ESSAI FIN".
"use strict";

const rapport = (nom, ok, detail = "") =>
  console.log(`ESSAI ${nom} ${ok ? "ok" : "echec"} ${typeof detail === "string" ? detail : JSON.stringify(detail)}`);
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const etat = (texte) => (document.getElementById("etat").textContent = texte);

async function attendre(condition, ms) {
  const fin = Date.now() + ms;
  while (Date.now() < fin) {
    if (condition()) return true;
    await pause(20);
  }
  return condition();
}

async function rejet(promesse) {
  try {
    return { resolu: await promesse };
  } catch (e) {
    return { rejete: e };
  }
}

async function securite(port) {
  // A script made at run time is inline code: the policy blocks it.
  const violations = [];
  document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
  const s = document.createElement("script");
  s.textContent = "window.enLigne = true;";
  document.head.appendChild(s);
  await pause(50);
  rapport("script_en_ligne_bloque", window.enLigne === undefined, violations);

  let evalue = false;
  try {
    evalue = eval("true");
  } catch (e) {
    evalue = false;
  }
  let fonction = false;
  try {
    fonction = new Function("return true")();
  } catch (e) {
    fonction = false;
  }
  rapport("eval_bloque", !evalue && !fonction);

  const image = document.getElementById("image");
  image.src =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFklEQVR4nGP4z8DwHwyBNAMDAwMDAwBj1gf5m3PuvQAAAABJRU5ErkJggg==";
  await attendre(() => image.complete, 2000);
  rapport("image_data_affichee", image.naturalWidth === 2, image.naturalWidth);

  const ailleurs = await rejet(fetch(`http://127.0.0.1:${port}/fuite`));
  rapport("fetch_bloque", "rejete" in ailleurs, String(ailleurs.rejete || ""));
  const soi = await rejet(fetch("autre.html").then((r) => r.status));
  rapport("fetch_propre_fichier", soi.resolu === 200, soi);
  const absent = await rejet(fetch("absent.html").then((r) => r.status));
  rapport("fichier_absent_404", absent.resolu === 404, absent);

  const ouverte = window.open("quor://app/autre.html");
  rapport("window_open_refuse", ouverte === null || ouverte === undefined);

  const position = await new Promise((resolve) => {
    if (!navigator.geolocation) return resolve("absente");
    navigator.geolocation.getCurrentPosition(
      () => resolve("accordee"),
      (e) => resolve("refusee:" + e.code),
      { timeout: 3000 }
    );
  });
  rapport("geolocalisation_refusee", position !== "accordee", position);
}

async function pont() {
  const version = await rejet(webvue.version());
  rapport("version", version.resolu === "1.2.0+24", version);
  for (const [v, attendu] of [
    [null, "null"],
    [true, "booleen"],
    [false, "booleen"],
    [-3, "signe"],
    [1.5, "flottant"],
    ['{"a":[1,2]}', "texte"],
  ]) {
    const r = await webvue.invoquer("genre", { v });
    rapport(`aller_retour_${attendu}_${String(v)}`, r.genre === attendu && JSON.stringify(r.valeur) === JSON.stringify(v), r);
  }
  const max = await webvue.invoquer("genre", { v: 18446744073709551615n });
  rapport("u64_exact", max.genre === "non_signe" && max.max === true && max.valeur === 18446744073709551615, max);
  const absent = await webvue.invoquer("genre", {});
  rapport("absent", absent.genre === "null" && absent.max === false, absent);
  const refus = await rejet(webvue.invoquer("rejeter", { texte: "non merci" }));
  rapport("rejet_texte_simple", refus.rejete === "non merci", refus);
  const perdu = await rejet(webvue.invoquer("perdre"));
  rapport("tache_perdue", perdu.rejete === "erreur interne : tâche perdue", perdu);
  const inconnue = await rejet(webvue.invoquer("nexiste_pas", {}));
  rapport("commande_inconnue", inconnue.rejete === "commande inconnue : nexiste_pas", inconnue);
  const cadre = await rejet(webvue.invoquer("webvue:fenetre_fermer"));
  rapport("cadre_non_autorise", cadre.rejete === "commande non autorisée : webvue:fenetre_fermer", cadre);
  const mauvais = await rejet(webvue.invoquer("flux", { canal: 3, n: 1 }));
  rapport("argument_invalide", mauvais.rejete === "argument invalide pour flux : canal", mauvais);
  // A text equal to what once marked integers stays a text.
  const marque = "\u0000webvue-entier:5";
  const texte = await webvue.invoquer("genre", { v: marque });
  rapport("texte_reste_texte", texte.genre === "texte" && texte.valeur === marque, texte);
  const inconnu = await rejet(webvue.invoquer("flux", { canal: { __canal__: 999999 }, n: 1 }));
  rapport("canal_inconnu", inconnu.rejete === "argument invalide pour flux : canal", inconnu);
}

async function flux() {
  const n = 20000;
  const canal = new webvue.Canal();
  const recus = [];
  let fin = false;
  canal.onmessage = (m) => {
    if (m && m.fin) fin = true;
    else recus.push(m);
  };
  const debut = performance.now();
  await webvue.invoquer("flux", { canal, n });
  await attendre(() => fin, 20000);
  let ok = recus.length === n;
  let premier = -1;
  for (let k = 0; ok && k < n; k++) {
    const m = recus[k];
    if (k % 2 === 0) {
      const attendue = 1 + (k % 300);
      if (!(m instanceof Uint8Array) || m.length !== attendue) ok = false;
      else for (let j = 0; j < m.length; j++) if (m[j] !== ((k + j) & 0xff)) ok = false;
    } else if (m.k !== k || m.t !== "é\u2028</script>") {
      ok = false;
    }
    if (!ok) premier = k;
  }
  rapport("flux_ordonne_exact", ok && window.execute === undefined, { recus: recus.length, premier, ms: Math.round(performance.now() - debut) });
}

async function rechargement() {
  if (!sessionStorage.getItem("recharge")) {
    const canal = new webvue.Canal();
    canal.onmessage = () => {};
    await webvue.invoquer("garder_canal", { canal });
    sessionStorage.setItem("recharge", "1");
    location.reload();
    return false;
  }
  const canal = new webvue.Canal();  // same id as the old one
  let recu = false;
  canal.onmessage = () => (recu = true);
  const envoye = await webvue.invoquer("envoyer_garde");
  await pause(300);
  rapport("envoi_apres_rechargement_abandonne", envoye === false && !recu, { envoye, recu });
  return true;
}

(async () => {
  const { mode, port } = await webvue.invoquer("mode");
  etat("mode " + mode);
  try {
    if (mode === "general" && sessionStorage.getItem("recharge")) {
      await rechargement();
      await securite(port);
    } else if (mode === "general") {
      await pont();
      await flux();
      if (!(await rechargement())) return;
      await securite(port);
    } else if (mode === "etiquette") {
      const v = await rejet(webvue.version());
      rapport("version_autre_etiquette", v.rejete === "commande non autorisée : webvue:version", v);
    } else if (mode === "persistance_ecrire") {
      localStorage.setItem("quor.essai", "persiste");
      rapport("stockage_ecrit", localStorage.getItem("quor.essai") === "persiste");
    } else if (mode === "persistance_lire") {
      rapport("stockage_relu", localStorage.getItem("quor.essai") === "persiste", String(localStorage.getItem("quor.essai")));
    } else if (mode === "fenetre") {
      rapport("fenetre", true, await webvue.invoquer("fenetre"));
      console.log("ESSAI PRET");
      return; // the test drives the window, then asks for the size again
    } else if (mode === "presse_papiers") {
      document.addEventListener("keydown", async (e) => {
        if (!(e.ctrlKey && e.key === "v")) return;
        e.preventDefault();
        const texte = await rejet(navigator.clipboard.readText());
        if (texte.rejete) texte.rejete = String(texte.rejete);
        rapport("presse_papiers", true, texte);
        console.log("ESSAI FIN");
      });
      console.log("ESSAI PRET");
      return;
    }
  } catch (e) {
    rapport("exception", false, String(e));
  }
  etat("fin");
  console.log("ESSAI FIN");
})();

// The test asks again once it has acted on the window.
window.addEventListener("keydown", async (e) => {
  if (e.key === "F2") {
    rapport("fenetre_apres", true, await webvue.invoquer("fenetre"));
    console.log("ESSAI FIN");
  }
});
