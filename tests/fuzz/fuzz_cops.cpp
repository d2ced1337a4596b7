// libFuzzer target of the +COPS parsers: the registration read (AT+COPS?)
// and the operator scan (AT+COPS=?). Every row the scan parser returns is
// written back in the module's form and read again: the same rows must
// come back. A selection command is either refused (empty) or one line
// with the name in quotes.
#include "tests/fuzz/FuzzSupport.h"
#include "tools/core/NetOperatorScan.h"
#include "tools/core/NetRegistration.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

std::string Entry(const net::OperatorRow& r) {
    std::string e = "(" + std::to_string(r.m_nStatus) + ",\"" + r.m_strLongName + "\",\"" + r.m_strShortName +
                    "\",\"" + r.m_strNumeric + "\"";
    if (r.m_nAcT != -1) e += "," + std::to_string(r.m_nAcT);
    return e + ")";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);

    const net::CopsRead read = net::ParseCopsRead(reply);
    FUZZ_CHECK(read.operatorName.size() <= net::kNetworkOperatorMax);
    FUZZ_CHECK(read.found || !read.registered);
    FUZZ_CHECK(read.registered || !read.technology);

    // -1 keeps every status as the reply wrote it, so the rows can go round.
    const auto rows = net::ParseCopsScan(reply, -1);
    std::string again = "+COPS: ";
    for (const auto& r : rows) {
        FUZZ_CHECK(r.m_strLongName.size() <= net::kOperatorTextMax);
        FUZZ_CHECK(r.m_strShortName.size() <= net::kOperatorTextMax);
        FUZZ_CHECK(r.m_strNumeric.size() <= net::kOperatorTextMax);
        FUZZ_CHECK(r.m_nStatus >= 0 && r.m_nAcT >= -1);
        for (const std::string& text : net::OperatorColumns(r))
            FUZZ_CHECK(text.size() <= net::kOperatorTextMax);
        const std::string command = net::SelectOperatorCommand(r);
        if (!command.empty()) {
            FUZZ_CHECK(command.rfind("AT+COPS=1,0,\"", 0) == 0 && command.back() == '\r');
            FUZZ_CHECK(command.find('\r') == command.size() - 1 && command.find('\n') == std::string::npos);
        }
        again += Entry(r) + ",";
    }
    const auto back = net::ParseCopsScan(again, -1);
    FUZZ_CHECK(back.size() == rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        FUZZ_CHECK(back[i].m_nStatus == rows[i].m_nStatus && back[i].m_nAcT == rows[i].m_nAcT);
        FUZZ_CHECK(back[i].m_strLongName == rows[i].m_strLongName &&
                   back[i].m_strShortName == rows[i].m_strShortName);
        FUZZ_CHECK(back[i].m_strNumeric == rows[i].m_strNumeric);
    }
    (void)net::ParseCopsScan(reply, 7);
    return 0;
}
