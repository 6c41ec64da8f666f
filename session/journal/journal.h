// JSON-lines journals of hosts and managers. No levels: each line names its
// event. Writing a journal never fails the caller, and the record is built
// and returned even without a file, so audited events still reach the
// manager.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qv {

// One line, without its line feed:
// {"horodatage_unix_ms":T,"evenement":"E"<membres>}
// `membres` is empty or starts with a comma (",\"cle\":valeur..."), already
// JSON, with every free text escaped by the caller (echapper_json).
using EnregistrementJournal = std::string;

// Milliseconds since 1970-01-01 UTC; 0 when the clock reads earlier.
uint64_t horodatage_unix_ms();

EnregistrementJournal construire_enregistrement(uint64_t horodatage_ms, std::string_view evenement,
                                                std::string_view membres);

// The journal of one process: absent, or a file opened for appending
// (created 0600 when missing, never truncated) behind its own lock.
class JournalHote {
public:
    JournalHote();  // absent
    ~JournalHote();
    JournalHote(JournalHote&&) noexcept;
    JournalHote& operator=(JournalHote&&) noexcept;

    bool ouvert() const;

    struct Interne;

private:
    std::unique_ptr<Interne> interne_;
    friend JournalHote ouvrir_journal(const std::string& chemin);
    friend EnregistrementJournal ecrire_journal(JournalHote& journal, std::string_view evenement,
                                                std::string_view membres);
};

// An empty path, or a file that cannot be opened, gives an absent journal
// for the life of the process, silently.
JournalHote ouvrir_journal(const std::string& chemin);

// Builds the record and, when the journal is open, appends it and a line
// feed with one write under the journal's lock (a failure is ignored; the
// next record tries again, on a line of its own even when the failed one was
// cut half way). Safe from any thread; the journal's lock is
// taken last and nothing else is locked while it is held.
EnregistrementJournal ecrire_journal(JournalHote& journal, std::string_view evenement, std::string_view membres);

}  // namespace qv
