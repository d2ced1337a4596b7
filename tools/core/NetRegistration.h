// Registration replies of the general page: the registration state
// (AT+CREG?), the module's table of operator names (AT+COPN) and the network
// the module is registered on (AT+COPS?).
//
// Each parser takes the reply as the exchange returns it (the text after the
// echo; cut, garbled or huge ones too), finds its line by the reply's label
// and never reads past the reply. Names are kept within the widths of the
// fields that show them.
#pragma once

#include "tools/core/NetTables.h"

#include <optional>
#include <string>
#include <string_view>

namespace net {

inline constexpr std::size_t kSimOperatorMax = 29;     // the SIM operator's name
inline constexpr std::size_t kNetworkOperatorMax = 63; // the registered network's name

// The registration state of a reply to "AT+CREG?": the <stat> of the first
// "+CREG: <n>,<stat>" line (an unsolicited "+CREG: <stat>" line in front of
// it is passed over); kRegistrationUnknown when the "+CREG: " lines have
// another form; nothing when no "+CREG: " line came.
std::optional<int> ParseCregState(std::string_view reply);

// The operator-name table of a complete reply to "AT+COPN" (its "+COPN: "
// lines); empty when the reply held none.
std::string CopnTable(std::string_view reply);
// The name that `table` gives to the numeric code `mccMnc` (the alphanumeric
// name of its first "+COPN: "<mccMnc>","<name>"" line, at most
// kSimOperatorMax bytes); "- - -" when none does.
std::string CopnLookup(std::string_view table, std::string_view mccMnc);

// What a reply to "AT+COPS?" says.
struct CopsRead {
    bool found = false;       // a "+COPS: " line came (else nothing changes)
    bool automatic = true;    // the selection mode is not 1 (manual)
    bool registered = false;  // an operator came with it
    std::string operatorName; // at most kNetworkOperatorMax bytes
    // The technology the operator is registered on: nothing when the reply
    // names an access technology outside the table (the page then shows
    // "- - -" and keeps the access technology it had).
    std::optional<Technology> technology;
};
CopsRead ParseCopsRead(std::string_view reply);

} // namespace net
