// The final "resultat" built from a real local engine: screen checks, links,
// local history and the fixed layout of the members.
#include "session/client/resultat_client.h"

#include <gtest/gtest.h>

#include "session/canal/json_texte.h"
#include "session/modele/modele_simple.h"
#include "session/modele/modele_terminal.h"
#include "session/modele/verifications.h"
#include "session/moteur/moteur.h"

namespace qv {
namespace {

const std::string lien_debut = "\033]8;;https://exemple.org/\033\\";
const std::string lien_fin = "\033]8;;\033\\";

TEST(ResultatClient, EmpreinteFnv1aStandard) {
    // Offset basis and prime of 64-bit FNV-1a: any other constant changes these.
    EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv1a_64("foobar"), 0x85944171f73967e8ull);
}

TEST(ResultatClient, MoteurCompletLiensEtHistoriqueLocal) {
    EtatClient e;
    e.moteur = creer_moteur(true, Taille{20, 3});
    // Five lines on three rows: "zero" and the linked "ab" go to the history.
    alimenter_moteur(*e.moteur,
                     "zero\r\n" + lien_debut + "ab" + lien_fin + "\r\nun\r\ndeux\r\n" + lien_debut + "xyz" + lien_fin);
    const std::string r = membres_resultat(e, true);
    const ModeleTerminal& m = *e.moteur->modele_terminal();

    EXPECT_NE(r.find(",\"ecran_empreinte\":" + std::to_string(fnv1a_64(decrire_ecran(m))) + ",\"liens\":3,"),
              std::string::npos)
        << r;
    // Nearest the screen first; lines keep their trailing blanks.
    const std::string ab = "ab" + std::string(18, ' '), zero = "zero" + std::string(16, ' ');
    EXPECT_NE(r.find(",\"historique_local\":[\"" + ab + "\",\"" + zero + "\"],"), std::string::npos) << r;
    EXPECT_NE(r.find(",\"ecran\":\"" + echapper_json(texte_ecran(m)) + "\","), std::string::npos) << r;
    EXPECT_NE(texte_ecran(m).find("deux"), std::string::npos);
}

TEST(ResultatClient, MoteurSimpleSansLiensNiHistorique) {
    EtatClient e;
    e.moteur = creer_moteur(false, Taille{20, 3});
    alimenter_moteur(*e.moteur, lien_debut + "lien" + lien_fin + "\r\nfin");
    e.erreur = "{\"code\":\"not_writer\"}";
    e.texte = "a\"b";
    const std::string r = membres_resultat(e, false);
    const std::string empreinte = std::to_string(fnv1a_64(e.moteur->modele_simple()->contenu_formate()));
    EXPECT_EQ(r.rfind(",\"motif_trouve\":false,", 0), 0u) << r;
    EXPECT_NE(r.find(",\"ecran_empreinte\":" + empreinte +
                     ",\"liens\":0,\"pages\":[],\"historique_local\":null,"
                     "\"erreur\":\"{\\\"code\\\":\\\"not_writer\\\"}\","),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("\"ecran\":\"" + echapper_json(texte_ecran_moteur(*e.moteur)) + "\",\"texte\":\"a\\\"b\""),
              std::string::npos)
        << r;
}

}  // namespace
}  // namespace qv
