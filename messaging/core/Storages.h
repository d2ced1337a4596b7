// The SIM storages a messaging dialog changes, recorded before the first
// change so that Disconnect can give them back.
//
// The call list selects the last dialled numbers ("AT+CPBS=\"LD\""), the
// phonebook the SIM phonebook ("AT+CPBS=\"SM\"") and the inbox the SIM
// message storage ("AT+CPMS=\"SM\""). Whichever of them comes first in a
// connection asks the module which storages are in use ("AT+CPBS?",
// "AT+CPMS?") before it changes anything, and keeps the first quoted name
// of each answer, quotes included, in the main window's record; the others
// find the record made and ask nothing. Disconnect sends the names back
// ("AT+CPBS=<name>", "AT+CPMS=<name>") and the next connection records
// afresh. Qt-free.
#pragma once

#include "exchange/core/AtExchange.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace storage {

// Where the names are kept (the main window's members); a record without
// them (all null) records nothing. The flows that record run on the exchange
// worker while Disconnect takes the names on the GUI thread: both go through
// `lock` when there is one.
struct Record {
    std::string* phonebook = nullptr; // "\"SM\"" as AT+CPBS? named it
    std::string* messages = nullptr;  // the first storage AT+CPMS? named
    bool* recorded = nullptr;         // asked once in this connection
    std::mutex* lock = nullptr;
    // The module has not been asked yet in this connection.
    bool Needed() const;
    void Store(std::string* slot, const std::string& name) const;
    void MarkRecorded() const;
};

// The first run of upper-case letters between double quotes ("\"SM\"",
// quotes kept; "\"\"" counts too), as the storage answers name their
// storage first; none when the reply holds none.
std::optional<std::string> FirstQuotedName(std::string_view reply);

inline constexpr const char* kNotSavedText = "Initial preferred storage not saved";
inline constexpr long long kQueryTimeoutMs = 4000;

// The two questions as steps of a flow: Start gives the first request (none
// when the record is made already), OnReply takes its reply and gives the
// next (none at the end). However it ends, the record counts as made for
// this connection (a module that does not answer is not asked again); a
// cancel leaves it to be made later.
class Recording {
public:
    explicit Recording(Record record) : m_record(record) {}
    std::optional<AtRequest> Start(const AtRequest& base);
    std::optional<AtRequest> OnReply(const AtRequest& base, const AtReply& reply);
    // 0 both names kept; -3 no answer to "AT+CPBS?", -4 no name in it, -5 no
    // answer to "AT+CPMS?", -6 no name in it; 1 nothing was asked.
    int Result() const { return m_result; }

private:
    enum class Step { PhonebookQuery, MessageQuery, Done };
    std::optional<AtRequest> End(int result, bool made);
    Record m_record;
    Step m_step = Step::Done;
    int m_result = 1;
};

} // namespace storage
