// A file descriptor with one owner: closed when its owner lets go of it,
// handed over whole by a move (the old owner is left with none). Whoever
// needs a descriptor that outlives a move, or closes it on a path of its
// own, holds one of these rather than a bare int.
#pragma once

#include <unistd.h>

#include <utility>

namespace qv {

class Descripteur {
public:
    Descripteur() = default;
    // Takes ownership of `fd` (-1: none).
    explicit Descripteur(int fd) : fd_(fd) {}
    Descripteur(Descripteur&& autre) noexcept : fd_(std::exchange(autre.fd_, -1)) {}
    Descripteur& operator=(Descripteur&& autre) noexcept {
        if (this != &autre) {
            fermer();
            fd_ = std::exchange(autre.fd_, -1);
        }
        return *this;
    }
    Descripteur(const Descripteur&) = delete;
    Descripteur& operator=(const Descripteur&) = delete;
    ~Descripteur() { fermer(); }

    int get() const { return fd_; }
    bool valide() const { return fd_ >= 0; }

    // Closes now; the owner then holds none.
    void fermer() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

}  // namespace qv
