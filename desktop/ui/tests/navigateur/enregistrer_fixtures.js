// Records what the stand-in bridge answers with: reply lines of a real
// session manager, and the output of a real bash host with the shell
// integration. Run by hand when the manager's protocol changes:
//   node enregistrer_fixtures.js <quor-session-poc> [folder]
// as an ordinary user (root's manager is the administrator one).
"use strict";
const { spawn, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");

const programme = path.resolve(process.argv[2] || "");
const sortie = path.resolve(process.argv[3] || path.join(__dirname, "fixtures"));
const instance = "fixture" + process.pid;
const prise = process.geteuid() === 0
  ? path.join("/run/quorvane-0", "adm.ctl." + instance)
  : path.join("/tmp", "quorvane-" + process.geteuid(), "ctl." + instance);
const dossier = fs.mkdtempSync(path.join(os.tmpdir(), "qv-fixture-"));
const maison = fs.mkdtempSync(path.join(os.tmpdir(), "qv-maison-"));
const attendre = (ms) => new Promise((r) => setTimeout(r, ms));

function requete(ligne) {
  return new Promise((resoudre, rejeter) => {
    const c = net.createConnection(prise);
    let tampon = "";
    c.on("connect", () => c.write(ligne + "\n"));
    c.on("data", (d) => {
      tampon += d;
      const i = tampon.indexOf("\n");
      if (i >= 0) { c.end(); resoudre(tampon.slice(0, i)); }
    });
    c.on("error", rejeter);
  });
}

async function principal() {
  const env = { ...process.env, HOME: maison, PS1: "$ " };
  const g = spawn(programme, ["gestionnaire", "--dossier", dossier, "--test-controle", instance],
    { env, stdio: "ignore" });
  for (let i = 0; i < 50 && !fs.existsSync(prise); i++) await attendre(100);
  const lignes = {};
  const noter = async (cle, ligne) => { lignes[cle] = await requete(ligne); };
  try {
    await noter("lister_vide", '{"jsonrpc":"2.0","id":1,"method":"sessions.lister"}');
    await noter("profils", '{"jsonrpc":"2.0","id":3,"method":"profils.lister"}');
    await noter("creer", '{"jsonrpc":"2.0","id":2,"method":"session.creer","params":{"profil":"powershell","session":null}}');
    const cree = JSON.parse(lignes.creer).result;
    await noter("creer_refus", '{"jsonrpc":"2.0","id":2,"method":"session.creer","params":{"profil":"inconnu","session":null}}');
    await noter("nommer", '{"jsonrpc":"2.0","id":4,"method":"session.nommer","params":{"session":"' + cree.session + '","nom":"Compil"}}');
    await noter("favori", '{"jsonrpc":"2.0","id":5,"method":"session.favori","params":{"session":"' + cree.session + '","favori":true}}');
    await noter("lister_un", '{"jsonrpc":"2.0","id":1,"method":"sessions.lister"}');
    await noter("methode_inconnue", '{"jsonrpc":"2.0","id":9,"method":"absente"}');
    fs.writeFileSync(path.join(sortie, "gestionnaire.json"), JSON.stringify(lignes, null, 1) + "\n");

    // Output of the bash integration: a host of our own, given the command
    // line the manager built for that session (its token inside), records
    // every byte its shell wrote.
    const argv = fs.readFileSync("/proc/" + cree.pid + "/cmdline", "utf8").split("\0");
    const commande = argv[argv.indexOf("--commande") + 1];
    const nom = "fixture-" + process.pid;
    const enregistrement = path.join(dossier, "sortie.jsonl");
    const hote = spawn(programme, ["hote", "--session", nom, "--commande", commande,
      "--test-enregistrer", enregistrement], { env: { ...env, QV_ED2_SANS_HISTORIQUE: "1" }, cwd: maison, stdio: "ignore" });
    try {
      await attendre(1500);
      const client = (args) => execFileSync(programme, ["client", "--session", nom, ...args],
        { env, stdio: ["ignore", "pipe", "pipe"], timeout: 20000 }).toString();
      client(["--redim", "80x24", "--envoyer", "echo bonjour; sleep 0.4\\r", "--maintenir-ms", "1200"]);
      client(["--envoyer", "read -p 'nom ? ' x\\r", "--maintenir-ms", "700"]);
      client(["--envoyer", "Ada\\r", "--maintenir-ms", "700"]);
      client(["--envoyer", "echo 'é;\\\\'\\r", "--maintenir-ms", "700"]);
    } finally {
      hote.kill("SIGTERM");
    }
    const morceaux = fs.readFileSync(enregistrement, "utf8").split("\n").filter(Boolean)
      .map((l) => JSON.parse(l)).filter((l) => l.octets).map((l) => l.octets);
    fs.writeFileSync(path.join(sortie, "sortie-bash.json"),
      JSON.stringify({ jeton: cree.jeton, morceaux }, null, 1) + "\n");
  } finally {
    g.kill("SIGTERM");
  }
}
principal().catch((e) => { console.error(e); process.exit(1); });
