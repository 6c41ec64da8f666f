/*
 * Reads the command line into the options of the three roles and picks the role to run. An
 * option's value is the argument after its first occurrence, repeated options collect every value,
 * and numbers are plain decimals that refuse overflow. aiguiller checks the options required by
 * the subcommand in args[1] and calls the matching role, returning 2 for a usage error or a role
 * left unset.
 */
#include "session/commande/ligne_commande.h"

#include <cstdlib>
#include <limits>

#include "emulateur/utf8.h"

namespace qv {

namespace {

// An absent option or a value that is not a number gives none, so the caller's default applies.
std::optional<std::uint32_t> compte_32(const Arguments& args, std::string_view nom) {
    auto v = valeur_option(args, nom);
    if (!v) return std::nullopt;
    auto n = lire_nombre(*v);
    if (!n) return std::nullopt;
    return static_cast<std::uint32_t>(*n);
}

std::uint64_t nombre_ou(const Arguments& args, std::string_view nom, std::uint64_t defaut) {
    auto v = valeur_option(args, nom);
    if (!v) return defaut;
    return lire_nombre(*v).value_or(defaut);
}

}  // namespace

// argv[0] is kept, so the subcommand is args[1]; a null entry becomes an empty string.
Arguments lire_arguments(int argc, const char* const* argv) {
    Arguments a;
    for (int i = 0; i < argc; ++i) a.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return a;
}

// Only the first occurrence counts: when it is the last argument the result is none and later
// occurrences are not read. The next argument is taken even if it is another option.
std::optional<std::string> valeur_option(const Arguments& args, std::string_view nom) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == nom) {
            if (i + 1 < args.size()) return args[i + 1];
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool option_presente(const Arguments& args, std::string_view nom) {
    for (const auto& a : args)
        if (a == nom) return true;
    return false;
}

// Every occurrence followed by an argument adds that argument, in order; one in last place adds
// nothing. "--controle a --controle b" gives {a, b}.
std::vector<std::string> valeurs_repetees(const Arguments& args, std::string_view nom) {
    std::vector<std::string> v;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == nom) v.push_back(args[i + 1]);
    return v;
}

std::vector<std::string> options_controle(const Arguments& args) { return valeurs_repetees(args, "--controle"); }

std::vector<std::string> options_page_brute(const Arguments& args) { return valeurs_repetees(args, "--page-brute"); }

// An optional single '+', then digits only: empty text, '+' alone, '-' or a space give none. The
// check keeps v*10+d within 64 bits: 18446744073709551615 is read, while 18446744073709551616 is
// refused at its last digit since 1844674407370955161 exceeds (max-6)/10.
std::optional<std::uint64_t> lire_nombre(std::string_view texte) {
    if (!texte.empty() && texte.front() == '+') texte.remove_prefix(1);
    if (texte.empty()) return std::nullopt;
    std::uint64_t v = 0;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    for (char c : texte) {
        if (c < '0' || c > '9') return std::nullopt;
        auto d = static_cast<std::uint64_t>(c - '0');
        if (v > (max - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// Split at the first comma: "80,24" gives (80, 24); "80," or ",24" fail because an empty part is
// no number.
std::optional<std::pair<std::uint64_t, std::uint64_t>> lire_redim(std::string_view texte) {
    auto virgule = texte.find(',');
    if (virgule == std::string_view::npos) return std::nullopt;
    auto cols = lire_nombre(texte.substr(0, virgule));
    auto rows = lire_nombre(texte.substr(virgule + 1));
    // A second comma makes the row part no number, so it is refused too.
    if (!cols || !rows) return std::nullopt;
    return std::pair{*cols, *rows};
}

// Every comma splits, so empty text gives one empty element and "a,,b" gives a, an empty string,
// b.
std::vector<std::string> separer_virgules(std::string_view texte) {
    std::vector<std::string> v;
    std::size_t debut = 0;
    for (;;) {
        auto p = texte.find(',', debut);
        if (p == std::string_view::npos) {
            v.emplace_back(texte.substr(debut));
            return v;
        }
        v.emplace_back(texte.substr(debut, p - debut));
        debut = p + 1;
    }
}

// Only \r and \n become bytes and every other backslash stays; the r pass runs first, the n pass
// on its output.
std::string decoder_echappements(std::string_view texte) {
    auto remplacer = [](std::string_view s, char lettre, char octet) {
        std::string r;
        r.reserve(s.size());
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == lettre) {
                r.push_back(octet);
                ++i;
            } else {
                r.push_back(s[i]);
            }
        }
        return r;
    };
    return remplacer(remplacer(texte, 'r', '\r'), 'n', '\n');
}

// --modele wins; otherwise QV_MODELE when set and valid UTF-8; otherwise none, leaving the default
// to the caller.
std::optional<std::string> modele_par_defaut(const std::optional<std::string>& option) {
    if (option) return option;
    const char* env = std::getenv("QV_MODELE");
    if (env == nullptr || !utf8_valide(env)) return std::nullopt;
    return std::string(env);
}

ModeleDemande lire_modele(std::string_view mot) {
    if (mot == MOT_MODELE_SIMPLE) return ModeleDemande::Simple;
    if (mot == MOT_MODELE_COMPLET) return ModeleDemande::Complet;
    return ModeleDemande::Inconnu;
}

// An unset or empty SHELL falls back to /bin/sh.
std::string commande_par_defaut() {
    const char* shell = std::getenv("SHELL");
    if (shell != nullptr && *shell != '\0') return shell;
    return "/bin/sh";
}

// None without --dossier; --lancer is split at commas and --duree-ms defaults to 0.
std::optional<OptionsGestionnaire> lire_options_gestionnaire(const Arguments& args) {
    auto dossier = valeur_option(args, "--dossier");
    if (!dossier) return std::nullopt;
    OptionsGestionnaire o;
    o.dossier = *dossier;
    o.commande = valeur_option(args, "--commande").value_or(commande_par_defaut());
    if (auto l = valeur_option(args, "--lancer")) o.lancer = separer_virgules(*l);
    o.duree_ms = nombre_ou(args, "--duree-ms", 0);
    o.instance_controle = valeur_option(args, "--test-controle");
    return o;
}

OptionsClient lire_options_client(const Arguments& args, std::string session) {
    OptionsClient o;
    if (auto r = valeur_option(args, "--redim")) o.redim = lire_redim(*r);
    o.session = std::move(session);
    o.fin = valeur_option(args, "--fin").value_or("detacher");
    o.controles = options_controle(args);
    o.client_kind = valeur_option(args, "--client-kind").value_or("ui");
    o.pages_brutes = options_page_brute(args);
    if (auto e = valeur_option(args, "--envoyer")) o.envoyer = decoder_echappements(*e);
    o.attendre = valeur_option(args, "--attendre");
    o.reponse = valeur_option(args, "--reponse");
    o.last_seq = nombre_ou(args, "--last-seq", 0);
    o.delai_ms = nombre_ou(args, "--delai-ms", 10000);
    o.maintenir_ms = nombre_ou(args, "--maintenir-ms", 0);
    o.pause_ms = nombre_ou(args, "--pause-ms", 0);
    o.battement_ms = nombre_ou(args, "--battement-ms", 0);
    o.geler_apres_ms = nombre_ou(args, "--geler-apres-ms", 0);
    o.geler_ms = nombre_ou(args, "--geler-ms", 0);
    o.taille_page = nombre_ou(args, "--taille-page", 200);
    // Send and burst counts default to 1, history pages to 0, also when the value is not a number.
    o.envoyer_n = compte_32(args, "--envoyer-n").value_or(1);
    o.rafale = compte_32(args, "--rafale").value_or(1);
    o.historique_pages = compte_32(args, "--historique-pages").value_or(0);
    // A writer unless --observateur appears anywhere.
    o.ecrivain = !option_presente(args, "--observateur");
    o.attendre_ecrivain = option_presente(args, "--attendre-ecrivain");
    o.ne_pas_lire = option_presente(args, "--ne-pas-lire");
    return o;
}

int aiguiller(const Arguments& args, const Roles& roles, std::ostream& erreurs) {
    const std::string sous_commande = args.size() > 1 ? args[1] : std::string();
    if (args.size() > 1 && sous_commande == "gestionnaire") {
        auto o = lire_options_gestionnaire(args);
        if (!o) {
            erreurs << "--dossier obligatoire\n";
            return 2;
        }
        return roles.gestionnaire ? roles.gestionnaire(*o) : 2;
    }
    // Every subcommand but gestionnaire needs --session, checked before the subcommand is known,
    // so an unknown one without --session reports the missing session.
    auto session = valeur_option(args, "--session");
    if (!session) {
        erreurs << "--session obligatoire\n";
        return 2;
    }
    if (args.size() > 1 && sous_commande == "client") {
        return roles.client ? roles.client(lire_options_client(args, *session)) : 2;
    }
    if (args.size() > 1 && sous_commande == "hote") {
        // An unknown model word is refused with exit 2 before the host role runs.
        std::string modele =
            modele_par_defaut(valeur_option(args, "--modele")).value_or(std::string(MOT_MODELE_SIMPLE));
        if (lire_modele(modele) == ModeleDemande::Inconnu) {
            erreurs << "--modele : " << MOT_MODELE_SIMPLE << " ou " << MOT_MODELE_COMPLET << " attendu, reçu " << modele
                    << "\n";
            return 2;
        }
        return roles.hote ? roles.hote(args, modele) : 2;
    }
    erreurs << "sous-commande attendue : hote | client\n";
    return 2;
}

}  // namespace qv
