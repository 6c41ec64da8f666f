// The outgoing frames of one host connection: an unbounded first-in
// first-out queue with one consumer (the sender thread) and two producers
// (the window's send end and the reader's own). A frame put on a queue
// whose consumer has gone is dropped; the consumer sees the queue closed
// once both producers are gone and every frame is taken.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qv {

struct TrameSortante {
    uint8_t etiquette = 0;
    std::string charge;
};

namespace detail {
struct FileEnvoiPartagee;
}

class ProducteurEnvoi {
public:
    ProducteurEnvoi() = default;
    ~ProducteurEnvoi();
    ProducteurEnvoi(ProducteurEnvoi&&) noexcept;
    ProducteurEnvoi& operator=(ProducteurEnvoi&&) noexcept;
    ProducteurEnvoi(const ProducteurEnvoi&) = delete;
    ProducteurEnvoi& operator=(const ProducteurEnvoi&) = delete;

    // A second producer of the same queue.
    ProducteurEnvoi dupliquer() const;
    // False when the frame was dropped (no queue, or the consumer is gone).
    bool envoyer(TrameSortante trame) const;
    bool valide() const { return file_ != nullptr; }

private:
    friend std::pair<ProducteurEnvoi, class ConsommateurEnvoi> creer_file_envoi();
    explicit ProducteurEnvoi(std::shared_ptr<detail::FileEnvoiPartagee> f);
    void lacher();
    std::shared_ptr<detail::FileEnvoiPartagee> file_;
};

class ConsommateurEnvoi {
public:
    ConsommateurEnvoi() = default;
    ~ConsommateurEnvoi();
    ConsommateurEnvoi(ConsommateurEnvoi&&) noexcept;
    ConsommateurEnvoi& operator=(ConsommateurEnvoi&&) noexcept;
    ConsommateurEnvoi(const ConsommateurEnvoi&) = delete;
    ConsommateurEnvoi& operator=(const ConsommateurEnvoi&) = delete;

    struct Delai {};
    struct Fermee {};
    // The next frame, Delai when none came within `attente`, Fermee when
    // both producers are gone and the queue is empty.
    std::variant<TrameSortante, Delai, Fermee> recevoir(std::chrono::milliseconds attente);
    bool valide() const { return file_ != nullptr; }

private:
    friend std::pair<ProducteurEnvoi, ConsommateurEnvoi> creer_file_envoi();
    explicit ConsommateurEnvoi(std::shared_ptr<detail::FileEnvoiPartagee> f) : file_(std::move(f)) {}
    void lacher();
    std::shared_ptr<detail::FileEnvoiPartagee> file_;
};

std::pair<ProducteurEnvoi, ConsommateurEnvoi> creer_file_envoi();

}  // namespace qv
