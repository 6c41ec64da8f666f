// What a user sees of a window after a key, read from the X server's own
// pixels (run by bench/fenetres_bench.sh, never by the tests):
//
//   ecran_touche echo <window> <keys>
//       types <keys> lowercase letters through XTEST, one at a time with a
//       typist's pause, and times each from the key event to the first
//       change of the pixels of the row the cursor is on; prints one line
//       per key ("echo <ms>") and a summary.
//   ecran_touche flot <window> <x> <y> <w> <h> <command>
//       types <command> and Return, then times until the rectangle (window
//       coordinates) stops changing: the last change seen before 10 s of
//       stillness is the final screen ("flot <ms> <changes>"); a window
//       that stalls for seconds in the middle of the output (as the desktop
//       window did while its busy halo breathed) looked finished after 3 s.
//   ecran_touche arret <window> <x> <y> <w> <h> <command> <seconds>
//       types <command> and Return, lets it run <seconds>, then presses
//       Ctrl+C and times until the rectangle stops changing (the last
//       change before 5 s of stillness): "arret <ms> <changes> <epoch ms of
//       the Ctrl+C>", the epoch to set beside what the shell wrote.
//
// The window must have the keyboard focus (the script activates it). The
// row is found by typing one letter and erasing it. Pixels are read through
// shared memory; the damage extension wakes the reader as soon as anything
// is drawn, with a 2 ms poll behind it in case a drawing path reports none.
#include <poll.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

namespace {

using horloge = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms_depuis(horloge::time_point t0) {
    return std::chrono::duration<double, std::milli>(horloge::now() - t0).count();
}

struct Rect {
    int x = 0, y = 0, l = 0, h = 0;
};

// One rectangle of the window, read again and again into shared memory.
class Lecteur {
public:
    Lecteur(Display* d, Window w, Rect r) : d_(d), w_(w), r_(r) {
        XWindowAttributes a;
        XGetWindowAttributes(d_, w_, &a);
        image_ = XShmCreateImage(d_, a.visual, static_cast<unsigned>(a.depth), ZPixmap, nullptr, &shm_,
                                 static_cast<unsigned>(r.l), static_cast<unsigned>(r.h));
        shm_.shmid =
            shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * image_->height, IPC_CREAT | 0600);
        shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        shm_.readOnly = False;
        XShmAttach(d_, &shm_);
        XSync(d_, False);
        shmctl(shm_.shmid, IPC_RMID, nullptr);
    }
    ~Lecteur() {
        XShmDetach(d_, &shm_);
        XSync(d_, False);
        image_->data = nullptr;
        XDestroyImage(image_);
        shmdt(shm_.shmaddr);
    }
    Lecteur(const Lecteur&) = delete;
    Lecteur& operator=(const Lecteur&) = delete;

    std::vector<char> lire() {
        XShmGetImage(d_, w_, image_, r_.x, r_.y, AllPlanes);
        const size_t n = static_cast<size_t>(image_->bytes_per_line) * image_->height;
        return std::vector<char>(image_->data, image_->data + n);
    }
    unsigned long pixel(const std::vector<char>& v, int x, int y) const {
        const char* p = v.data() + static_cast<size_t>(y) * image_->bytes_per_line + x * (image_->bits_per_pixel / 8);
        unsigned long px = 0;
        std::memcpy(&px, p, static_cast<size_t>(image_->bits_per_pixel / 8));
        return px;
    }

private:
    Display* d_;
    Window w_;
    Rect r_;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
};

// Waits for anything drawn (a damage event) or 2 ms, whichever comes first.
void attendre_dessin(Display* d, int evt_damage) {
    if (XPending(d) == 0) {
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, 2);
    }
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == evt_damage + XDamageNotify) {
            auto* n = reinterpret_cast<XDamageNotifyEvent*>(&e);
            XDamageSubtract(d, n->damage, None, None);
        }
    }
}

void touche(Display* d, KeySym ks, bool ctrl = false) {
    const KeyCode c = XKeysymToKeycode(d, ks);
    const KeyCode k = XKeysymToKeycode(d, XK_Control_L);
    if (ctrl) XTestFakeKeyEvent(d, k, True, CurrentTime);
    XTestFakeKeyEvent(d, c, True, CurrentTime);
    XTestFakeKeyEvent(d, c, False, CurrentTime);
    if (ctrl) XTestFakeKeyEvent(d, k, False, CurrentTime);
    XFlush(d);
}

KeySym symbole(char c) {
    switch (c) {
        case ' ': return XK_space;
        case ';': return XK_semicolon;
        case '-': return XK_minus;
        case '/': return XK_slash;
        case '.': return XK_period;
        default: return static_cast<KeySym>(static_cast<unsigned char>(c));
    }
}

void taper(Display* d, const std::string& texte) {
    for (char c : texte) {
        touche(d, symbole(c));
        std::this_thread::sleep_for(5ms);
    }
}

// Until the rectangle differs from `avant` (true) or the delay runs out.
bool attendre_changement(Display* d, int evt, Lecteur& l, const std::vector<char>& avant,
                         std::chrono::milliseconds delai) {
    const auto limite = horloge::now() + delai;
    while (horloge::now() < limite) {
        if (l.lire() != avant) return true;
        attendre_dessin(d, evt);
    }
    return false;
}

// Until the rectangle has stayed the same for `calme`.
std::vector<char> attendre_calme(Display* d, int evt, Lecteur& l, std::chrono::milliseconds calme) {
    auto v = l.lire();
    auto depuis = horloge::now();
    while (horloge::now() - depuis < calme) {
        attendre_dessin(d, evt);
        auto n = l.lire();
        if (n != v) {
            v = std::move(n);
            depuis = horloge::now();
        }
    }
    return v;
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

Rect taille(Display* d, Window w) {
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    return {0, 0, a.width, a.height};
}

int mesurer_echo(Display* d, int evt, Window w, int n) {
    const Rect tout = taille(d, w);
    // The cursor's row: the rows one typed letter changes.
    Rect rangee;
    {
        Lecteur l(d, w, tout);
        const auto avant = attendre_calme(d, evt, l, 500ms);
        touche(d, XK_x);
        if (!attendre_changement(d, evt, l, avant, 20s)) {
            std::fprintf(stderr, "ecran_touche : la lettre ne s'affiche pas\n");
            return 1;
        }
        const auto apres = attendre_calme(d, evt, l, 300ms);
        int y0 = tout.h, y1 = -1;
        for (int y = 0; y < tout.h; ++y)
            for (int x = 0; x < tout.l; ++x)
                if (l.pixel(avant, x, y) != l.pixel(apres, x, y)) {
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                    break;
                }
        if (y1 < 0) return 1;
        rangee = {0, y0, tout.l, y1 - y0 + 1};
        touche(d, XK_BackSpace);
        attendre_calme(d, evt, l, 500ms);
    }
    std::printf("rangee %d %d\n", rangee.y, rangee.h);
    Lecteur l(d, w, rangee);
    std::mt19937 alea(7);
    std::uniform_int_distribution<int> pause(30, 60);
    std::vector<double> t;
    int perdues = 0;
    for (int i = 0; i < n; ++i) {
        // A line of 30 letters at most: Ctrl+U gives the prompt back.
        if (i > 0 && i % 30 == 0) {
            touche(d, XK_u, true);
            attendre_calme(d, evt, l, 300ms);
        }
        const auto avant = l.lire();
        const auto t0 = horloge::now();
        touche(d, static_cast<KeySym>('a' + i % 26));
        double epoque_ms = 0;
        if (!attendre_changement(d, evt, l, avant, 5s)) {
            ++perdues;
            continue;
        }
        epoque_ms =
            std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
        t.push_back(ms_depuis(t0));
        // the wall clock of the key too, to set beside the page's own trace
        std::printf("echo %.2f %.1f\n", t.back(), epoque_ms - t.back());
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(alea)));
    }
    touche(d, XK_u, true);
    std::printf("resume n=%zu perdues=%d mediane=%.1f p90=%.1f max=%.1f\n", t.size(), perdues, quantile(t, 0.5),
                quantile(t, 0.9), t.empty() ? 0.0 : *std::max_element(t.begin(), t.end()));
    return perdues == 0 ? 0 : 1;
}

// The last change of the rectangle after `t0`, once it has stayed the same
// for `calme` (or `limite` after `t0` at most), from the pixels `v` it
// showed at `t0`: the time (ms after `t0`) and how many changes were seen.
struct DerniereImage {
    double ms = 0;
    int changements = 0;
};
DerniereImage attendre_immobile(Display* d, int evt, Lecteur& l, std::vector<char> v, horloge::time_point t0,
                                std::chrono::milliseconds calme, std::chrono::milliseconds limite) {
    DerniereImage r;
    auto depuis = horloge::now();
    while (horloge::now() - depuis < calme) {
        attendre_dessin(d, evt);
        auto n = l.lire();
        if (n != v) {
            v = std::move(n);
            depuis = horloge::now();
            r.ms = ms_depuis(t0);
            ++r.changements;
        }
        if (horloge::now() - t0 > limite) break;
    }
    return r;
}

int mesurer_flot(Display* d, int evt, Window w, Rect r, const std::string& commande) {
    Lecteur l(d, w, r);
    attendre_calme(d, evt, l, 500ms);
    taper(d, commande);
    auto v = attendre_calme(d, evt, l, 300ms);
    const auto t0 = horloge::now();
    touche(d, XK_Return);
    const auto fin = attendre_immobile(d, evt, l, std::move(v), t0, 10s, 120s);
    std::printf("flot %.0f %d\n", fin.ms, fin.changements);
    return fin.changements > 0 ? 0 : 1;
}

int mesurer_arret(Display* d, int evt, Window w, Rect r, const std::string& commande, double secondes) {
    Lecteur l(d, w, r);
    attendre_calme(d, evt, l, 500ms);
    taper(d, commande);
    touche(d, XK_Return);
    std::this_thread::sleep_for(std::chrono::duration<double>(secondes));
    auto v = l.lire();
    const auto t0 = horloge::now();
    const double epoque_ms =
        std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    touche(d, XK_c, true);
    const auto fin = attendre_immobile(d, evt, l, std::move(v), t0, 5s, 180s);
    std::printf("arret %.0f %d %.1f\n", fin.ms, fin.changements, epoque_ms);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage : %s echo <fenêtre> <touches> | flot <fenêtre> <x> <y> <l> <h> <commande>"
                     " | arret <fenêtre> <x> <y> <l> <h> <commande> <secondes>\n",
                     argv[0]);
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fprintf(stderr, "ecran_touche : pas d'affichage\n");
        return 2;
    }
    int evt = 0, err = 0, a = 0, b = 0, c = 0;
    if (!XDamageQueryExtension(d, &evt, &err) || !XTestQueryExtension(d, &a, &b, &c, &c) || !XShmQueryExtension(d)) {
        std::fprintf(stderr, "ecran_touche : DAMAGE, XTEST et MIT-SHM requis\n");
        return 2;
    }
    // The observer must not add a wait of its own to what it times: on a
    // busy machine a woken reader of the pixels would otherwise wait its turn
    // like any other process (run as root it gets a real-time priority; it
    // sleeps between draws, so it takes nothing from the windows).
    sched_param prio{};
    prio.sched_priority = 1;
    if (sched_setscheduler(0, SCHED_FIFO, &prio) != 0)
        std::fprintf(stderr, "ecran_touche : priorité temps réel refusée, mesures moins précises sous charge\n");
    const Window w = static_cast<Window>(std::strtoul(argv[2], nullptr, 0));
    XDamageCreate(d, w, XDamageReportNonEmpty);
    XFlush(d);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string mode = argv[1];
    int code = 2;
    if (mode == "echo") {
        code = mesurer_echo(d, evt, w, std::atoi(argv[3]));
    } else if (mode == "arret" && argc >= 9) {
        code =
            mesurer_arret(d, evt, w, {std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6])},
                          argv[7], std::atof(argv[8]));
    } else if (mode == "flot" && argc >= 8) {
        code = mesurer_flot(d, evt, w, {std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6])},
                            argv[7]);
    }
    XCloseDisplay(d);
    return code;
}
