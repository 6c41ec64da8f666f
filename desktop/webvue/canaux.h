// The per-call channels of one web view. A send (any thread) encodes the
// message and queues it; one idle source on the GTK thread drains the queue
// in order into a single script evaluation of at most about 2 MiB, and the
// next evaluation waits until that one has finished. A page load ends every
// channel made before it: their later sends are dropped.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "desktop/webvue/canal_page.h"

namespace qv::webvue {

class PuitsCanaux : public std::enable_shared_from_this<PuitsCanaux> {
public:
    static constexpr size_t LOT_MAX = 2 * 1024 * 1024;

    explicit PuitsCanaux(WebKitWebView* vue);

    // GTK thread: a new page was committed; queued and later messages of
    // the earlier loads are dropped.
    void nouveau_chargement();
    // GTK thread: the web view is going away.
    void fermer();

    // The current page load's number (GTK thread), and the channel `id`
    // of that load.
    uint64_t chargement();
    std::shared_ptr<CanalPage> canal(uint64_t chargement, uint64_t id);

    // Any thread. False when the message's page is gone.
    bool envoyer(uint64_t chargement, uint64_t id, bool binaire, std::string_view corps);

private:
    struct Element {
        uint64_t chargement;
        std::string entree;  // [id,"b","..."] ready for the batch
    };
    void prevoir_vidange();  // lock held
    static gboolean vidanger(gpointer donnees);
    static void evaluation_finie(GObject* source, GAsyncResult* resultat, gpointer donnees);

    std::mutex verrou_;
    std::deque<Element> file_;
    uint64_t chargement_ = 0;
    bool prevue_ = false;
    bool en_vol_ = false;
    bool ferme_ = false;
    WebKitWebView* vue_;  // GTK thread only
};

}  // namespace qv::webvue
