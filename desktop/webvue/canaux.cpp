/*
 * Implements one view's message sink and the channel handles given to the program. A CanalVue
 * holds the sink only weakly, together with the load number it was made under, so a send fails
 * once the view's sink is gone or a new load has begun. envoyer encodes each message as a JSON
 * array entry outside the lock, then queues it under the lock. prevoir_vidange schedules at most
 * one idle source, and vidanger joins queued entries into one __webvue_livrer call evaluated in
 * the page. While that evaluation is in flight nothing more is scheduled; evaluation_finie clears
 * the flag and schedules the next batch if entries remain.
 */
#include "desktop/webvue/canaux.h"

#include <nlohmann/json.hpp>

namespace qv::webvue {

namespace {

// The weak pointer lets a channel outlive its view without keeping the sink alive.
class CanalVue final : public CanalPage {
public:
    CanalVue(std::weak_ptr<PuitsCanaux> puits, uint64_t chargement, uint64_t id)
        : puits_(std::move(puits)), chargement_(chargement), id_(id) {}
    uint64_t id() const override { return id_; }
    bool envoyer_octets(std::span<const uint8_t> octets) override {
        auto p = puits_.lock();
        // When the sink is gone lock() yields null and the send returns false.
        return p && p->envoyer(chargement_, id_, true,
                               std::string_view(reinterpret_cast<const char*>(octets.data()), octets.size()));
    }
    bool envoyer_json(std::string_view json) override {
        auto p = puits_.lock();
        return p && p->envoyer(chargement_, id_, false, json);
    }

private:
    std::weak_ptr<PuitsCanaux> puits_;
    uint64_t chargement_;
    uint64_t id_;
};

}  // namespace

PuitsCanaux::PuitsCanaux(WebKitWebView* vue) : vue_(vue) {}

// Bumping the number makes channels and entries tagged with an older load be refused from now on.
void PuitsCanaux::nouveau_chargement() {
    std::lock_guard<std::mutex> g(verrou_);
    ++chargement_;
    file_.clear();
}

void PuitsCanaux::fermer() {
    std::lock_guard<std::mutex> g(verrou_);
    ferme_ = true;
    file_.clear();
    // Cleared so that a drain already scheduled stops without touching the view.
    vue_ = nullptr;
}

uint64_t PuitsCanaux::chargement() {
    std::lock_guard<std::mutex> g(verrou_);
    return chargement_;
}

std::shared_ptr<CanalPage> PuitsCanaux::canal(uint64_t chargement, uint64_t id) {
    std::lock_guard<std::mutex> g(verrou_);
    // Null for a closed sink or a stale load number, so no channel is made for a page already
    // replaced.
    if (ferme_ || chargement != chargement_) return nullptr;
    return std::make_shared<CanalVue>(weak_from_this(), chargement, id);
}

bool PuitsCanaux::envoyer(uint64_t chargement, uint64_t id, bool binaire, std::string_view corps) {
    // Encoded by the sender, outside the lock: the GTK thread only joins.
    std::string entree = "[" + std::to_string(id) + (binaire ? ",\"b\",\"" : ",\"j\",");
    if (binaire) {
        gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(corps.data()), corps.size());
        entree += b64;
        entree += "\"]";
        g_free(b64);
    } else {
        // A string literal: the page parses it, it never runs as code.
        entree += nlohmann::json(std::string(corps)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        entree += "]";
    }
    std::lock_guard<std::mutex> g(verrou_);
    // Rechecked under the lock: a load or close between encoding and queuing drops the message.
    if (ferme_ || chargement != chargement_) return false;
    file_.push_back({chargement, std::move(entree)});
    prevoir_vidange();
    return true;
}

void PuitsCanaux::prevoir_vidange() {
    // At most one pending idle source and none while an evaluation runs, so batches reach the page
    // in queue order.
    if (prevue_ || en_vol_ || file_.empty()) return;
    prevue_ = true;
    // The source holds the sink alive until it has run.
    auto* soi = new std::shared_ptr<PuitsCanaux>(shared_from_this());
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, vidanger, soi,
                    [](gpointer d) { delete static_cast<std::shared_ptr<PuitsCanaux>*>(d); });
}

gboolean PuitsCanaux::vidanger(gpointer donnees) {
    auto& soi = *static_cast<std::shared_ptr<PuitsCanaux>*>(donnees);
    std::string script = "__webvue_livrer([";
    WebKitWebView* vue = nullptr;
    {
        std::lock_guard<std::mutex> g(soi->verrou_);
        soi->prevue_ = false;
        if (soi->ferme_ || soi->vue_ == nullptr) return G_SOURCE_REMOVE;
        bool premier = true;
        // The first entry is always taken, even over LOT_MAX, so one huge message goes out alone;
        // later entries join while the script stays under 2 MiB.
        while (!soi->file_.empty() && (premier || script.size() + soi->file_.front().entree.size() < LOT_MAX)) {
            if (!premier) script += ',';
            script += soi->file_.front().entree;
            soi->file_.pop_front();
            premier = false;
        }
        // The queue can be empty here, for example after a new load cleared it; then nothing is
        // sent.
        if (premier) return G_SOURCE_REMOVE;
        soi->en_vol_ = true;
        vue = soi->vue_;
    }
    script += "]);";
    webkit_web_view_evaluate_javascript(vue, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, evaluation_finie, new std::shared_ptr<PuitsCanaux>(soi));
    return G_SOURCE_REMOVE;
}

void PuitsCanaux::evaluation_finie(GObject* source, GAsyncResult* resultat, gpointer donnees) {
    auto* soi = static_cast<std::shared_ptr<PuitsCanaux>*>(donnees);
    GError* erreur = nullptr;
    JSCValue* valeur = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), resultat, &erreur);
    if (valeur) g_object_unref(valeur);
    if (erreur) g_error_free(erreur);  // a page without the bridge: the batch is lost with it
    {
        // In-flight is cleared even after an error, so a failed batch never blocks the ones after
        // it.
        std::lock_guard<std::mutex> g((*soi)->verrou_);
        (*soi)->en_vol_ = false;
        (*soi)->prevoir_vidange();
    }
    delete soi;
}

}  // namespace qv::webvue
