// The commands through the real window: quor-ui-poc under Xvfb, as the test
// user, with a probe script that attaches to a real session through
// webvue.invoquer, acknowledges like the panel, types, and reports the echo
// it sees on its channel.
#include <gtest/gtest.h>

#include <fstream>

#include "desktop/webvue/tests/affichage_essai.h"
#include "essais/attendre.h"

using namespace qv::essais;
using namespace std::chrono_literals;

namespace {

// Builds the probe as JavaScript source by splicing the session name between two raw string
// pieces. The name lands inside a JS string literal as is; the test's "fenetre-<pid>" needs no
// escaping there.
std::string sonde(const std::string& session) {
    // Every 50 ms the script checks for window.webvue and quor.pret, then attaches once. It first
    // asks rattacher for channel id 999999, which must be refused, then attaches for real as a
    // writer. Text messages update the epoch and, on "attache", the view id, and are acknowledged
    // with 0 bytes. Byte messages are decoded in stream mode and acknowledged by their length. The
    // first "controle" grant types "echo bonjour-so''nde" once. The shell drops the empty quotes,
    // so only the command's output, not the echoed typing, contains "bonjour-sonde".
    return R"((() => {
  "use strict";
  const session = ")" +
           session + R"(";
  // After the page's own start-up, which detaches every view it finds.
  const attente = setInterval(async () => {
    if (!window.webvue || !(window.quor && window.quor.pret)) return;
    clearInterval(attente);
    const canal = new webvue.Canal();
    const decodeur = new TextDecoder();
    let vue = 0, epoque = 1, sortie = "", tape = false, vu = false;
    const accuser = (octets) =>
      webvue.invoquer("accuser", { vueId: vue, epoque, octets, messages: 1 }).catch(() => {});
    canal.onmessage = (m) => {
      if (m instanceof Uint8Array) {
        sortie += decodeur.decode(m, { stream: true });
        accuser(m.length);
        if (!vu && sortie.includes("bonjour-sonde")) {
          vu = true;
          console.log("SONDE echo vu");
        }
        return;
      }
      if (m.epoque) epoque = m.epoque;
      if (m.type === "attache") vue = m.vue;
      accuser(0);
      if (m.type === "controle" && m.donnees.action === "grant" && !tape) {
        tape = true;
        webvue.invoquer("saisir", { vueId: vue, texte: "echo bonjour-so''nde\r" })
          .catch((e) => console.log("SONDE refus saisir " + e));
      }
    };
    // A channel id that no channel of the page has is no channel.
    const inconnu = await webvue.invoquer("rattacher", { session, ecrivain: true, canal: { __canal__: 999999 } })
      .then((id) => "vue " + id, (e) => String(e));
    console.log("SONDE canal inconnu : " + inconnu);
    try {
      const id = await webvue.invoquer("rattacher", { session, ecrivain: true, canal });
      console.log("SONDE vue " + id);
    } catch (e) {
      console.log("SONDE refus rattacher " + e);
    }
  }, 50);
})();
)";
}

// The test needs a window account, Xvfb and openbox before anything starts. Everything is created
// in a folder of that account.
TEST(VueFenetre, LaPageSAttacheEtVoitLEcho) {
    std::string raison;
    auto compte = compte_fenetres(raison);
    QV_EXIGER(compte.has_value(), raison);
    for (const char* outil : {"Xvfb", "openbox"})
        QV_EXIGER(outil_present(outil), std::string("outil absent : ") + outil);
    DossierEssai dossier(*compte);
    const std::string maison = dossier.sous("maison");
    const std::string run = dossier.sous("run");
    Affichage affichage(*compte, maison, QV_RC_OPENBOX);
    ASSERT_TRUE(affichage.pret) << "Xvfb ou openbox n'a pas démarré";

    // The session runs as the window's user: only that user's views reach it.
    const std::string session = "fenetre-" + std::to_string(getpid());
    // HOME and XDG_RUNTIME_DIR point into the test folder. PS1 "$ " is the prompt of the
    // interactive sh below.
    const std::vector<std::string> env{"HOME=" + maison, "XDG_RUNTIME_DIR=" + run, "PATH=/usr/bin:/bin", "LANG=C.UTF-8",
                                       "PS1=$ "};
    // The host runs as the window account with an interactive sh as its command.
    Processus hote =
        Processus::lancer({QV_SESSION_POC, "hote", "--session", session, "--commande", "sh -i"}, env, *compte);
    // The host's socket path is built from the account's uid and the session. Its appearance is
    // the sign that the host is ready; on timeout the host's output is shown.
    const std::string socket = "/tmp/quorvane-" + std::to_string(compte->uid) + "/host." + session;
    ASSERT_TRUE(attendre_que([&] { return std::filesystem::exists(socket); }, 30s)) << hote.lu;

    const std::string chemin_sonde = dossier.chemin() + "/sonde.js";
    // The window process runs as the other account, so the probe file is made readable by all
    // (0644).
    std::ofstream(chemin_sonde) << sonde(session);
    chmod(chemin_sonde.c_str(), 0644);
    // A test instance that does not run: the page starts no manager of its own.
    std::vector<std::string> env_fenetre = env;
    env_fenetre.insert(env_fenetre.end(),
                       {"DISPLAY=" + affichage.nom, "NO_AT_BRIDGE=1", "QV_ESSAI_SONDE=" + chemin_sonde,
                        "QV_CONTROLE_ESSAI=absent-" + std::to_string(getpid())});
    Processus fenetre = Processus::lancer({QV_PROGRAMME}, env_fenetre, *compte);
    // The unknown-channel line is logged before the real attach is awaited. Once "SONDE vue " has
    // appeared, it is already in fenetre.lu, so a plain find is enough.
    EXPECT_TRUE(fenetre.attendre_texte("SONDE vue ", 30s)) << fenetre.lu;
    EXPECT_NE(fenetre.lu.find("SONDE canal inconnu : argument invalide pour rattacher : canal"), std::string::npos)
        << fenetre.lu;
    EXPECT_TRUE(fenetre.attendre_texte("SONDE echo vu", 30s)) << fenetre.lu;
    // This is checked after the echo, so both the attach and the typing have run. No "SONDE refus"
    // means neither was refused.
    EXPECT_EQ(fenetre.lu.find("SONDE refus"), std::string::npos) << fenetre.lu;
    // The window is closed by its title. It is killed if it has not ended within 15 s, and the
    // host is killed last.
    affichage.commande("wmctrl -c Quorvane");
    if (!fenetre.attendre_fin(15s)) fenetre.tuer();
    hote.tuer();
}

}  // namespace
