// What the messaging dialogs change on the module, recorded before the first
// change so that Disconnect can give it back (SavedSettings).
//
// The call list selects the last dialled numbers ("AT+CPBS=\"LD\""), the
// phonebook the SIM phonebook ("AT+CPBS=\"SM\""), both the character set
// their names are read and written in ("AT+CSCS="); the inbox selects the
// SIM message storage ("AT+CPMS=\"SM\"") and PDU mode ("AT+CMGF=0"), the
// text page a character set and a message format, the PDU page PDU mode.
// Whichever of them comes first in a connection to change one of the three
// groups (the storages, the character set, the message format) asks the
// module what is in use ("AT+CPBS?" and "AT+CPMS?", "AT+CSCS?", "AT+CMGF?")
// before it changes anything, and keeps the answer in the main window's
// record: a storage as the first quoted name of its answer, quotes
// included; the character set as its quoted name; the format as its digit.
// The others find the group asked and ask nothing. Disconnect sends the
// values back and the next connection records afresh. Qt-free.
#pragma once

#include "exchange/core/AtExchange.h"
#include "terminal/core/SavedSettings.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace storage {

// The groups of settings a flow changes.
enum Group : unsigned {
    kStorages = 1, // phonebook and message storage
    kCharset = 2,  // the character set (AT+CSCS)
    kFormat = 4,   // the message format (AT+CMGF)
};

// Where the values are kept (the main window's record); a record without
// it (null) records nothing. The flows that record run on the exchange
// worker while Disconnect takes the values on the GUI thread: both go
// through `lock` when there is one.
struct Record {
    SavedSettings* saved = nullptr;
    std::mutex* lock = nullptr;
    // The groups of `groups` not asked yet in this connection.
    unsigned Needed(unsigned groups) const;
    void Store(std::string SavedSettings::*slot, const std::string& value) const;
    void MarkAsked(unsigned groups) const;
};

// The first run of upper-case letters between double quotes ("\"SM\"",
// quotes kept; "\"\"" counts too), as the storage answers name their
// storage first; none when the reply holds none.
std::optional<std::string> FirstQuotedName(std::string_view reply);
// The character set of an "AT+CSCS?" answer ("+CSCS: \"8859-1\"" gives
// "\"8859-1\"", quotes kept); none without a quoted name after "+CSCS:".
std::optional<std::string> CharsetName(std::string_view reply);
// The message format of an "AT+CMGF?" answer ("+CMGF: 1" gives "1"); none
// without one digit after "+CMGF:".
std::optional<std::string> FormatValue(std::string_view reply);

inline constexpr long long kQueryTimeoutMs = 4000;

// The questions as steps of a flow: Start gives the first request (none
// when every group asked for was asked already), OnReply takes its reply
// and gives the next (none at the end). A group counts as asked once its
// questions have had their answers, whatever they were (a module that
// refuses one is not asked again in this connection); after a question
// that had no answer the rest are not asked either, and count as asked. A
// cancel leaves what was not answered to be asked later.
class Recording {
public:
    Recording(Record record, unsigned groups) : m_record(record), m_groups(groups) {}
    std::optional<AtRequest> Start(const AtRequest& base);
    std::optional<AtRequest> OnReply(const AtRequest& base, const AtReply& reply);
    // What will not be given back, and why, one line each ("" none): for
    // the box the flow shows.
    std::string NotRecordedText() const;

private:
    std::optional<AtRequest> Next(const AtRequest& base);
    Record m_record;
    unsigned m_groups;
    std::vector<int> m_queue; // the questions still to ask, by their row
    int m_asking = -1;        // the row asked now
    std::vector<std::string> m_failures;
};

} // namespace storage
