// The operator scan (AT+COPS=?) and the manual selection command.
//
// A scan reply lists one entry per operator and technology,
// (<stat>,"<long>","<short>","<numeric>"[,<AcT>]), then an empty element
// and the lists of supported modes and formats. The parser reads entries as
// long as they are whole: a cut, unclosed or otherwise malformed entry ends
// the list (it is not shown), and nothing is read past the reply.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace net {

inline constexpr std::size_t kOperatorTextMax = 99; // names, codes, the Operator column

struct OperatorRow {
    int m_nStatus = -1; // 0 unknown, 1 available, 2 current, 3 forbidden
    std::string m_strLongName;
    std::string m_strShortName; // empty when the entry has none
    std::string m_strNumeric;
    int m_nAcT = -1; // -1 when the entry names no access technology
};

// The entries of a reply to "AT+COPS=?", in reply order. The operator the
// module is registered on is "current" only on the technology it is
// registered on (`currentAcT`, -1 when not known): a status-2 entry of
// another technology is shown "available".
std::vector<OperatorRow> ParseCopsScan(std::string_view reply, int currentAcT);

// The list's texts: Availability, Operator ("long" or "long (short)", at
// most kOperatorTextMax bytes), MCCMNC, AcTech.
std::vector<std::string> OperatorColumns(const OperatorRow& row);

// Whether a row may be selected by hand: unknown or available.
inline bool Selectable(const OperatorRow& row) {
    return row.m_nStatus == 0 || row.m_nStatus == 1;
}

// "AT+COPS=1,0,"<long>"[,<AcT>]\r"; empty when the name could not be sent
// as it stands (it holds a double quote or a control character, or is
// empty).
std::string SelectOperatorCommand(const OperatorRow& row);

} // namespace net
