// libFuzzer target of the general page's other parsers: the registration
// state (AT+CREG?), the operator-name table (AT+COPN) and its look-up, and
// the network-mode lists and values (AT+WS46, AT#WS46, with ranges). Any
// reply must give a defined result within the fields' limits.
#include "tests/fuzz/FuzzSupport.h"
#include "tools/core/NetRegistration.h"
#include "tools/core/NetWs46.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);

    if (const auto state = net::ParseCregState(reply))
        FUZZ_CHECK((*state >= 0 && *state <= 9) || *state == net::kRegistrationUnknown);

    const std::string table = net::CopnTable(reply);
    FUZZ_CHECK(table.size() <= reply.size() + 2 * (reply.size() / 8 + 1));
    for (std::string_view key : {"00101", "", "\"", "1"})
        FUZZ_CHECK(net::CopnLookup(table, key).size() <= net::kSimOperatorMax);

    const auto& modes = net::NetworkModes();
    const auto& iot = net::IoTTechnologies();
    for (std::string_view label : {net::kWs46Label, net::kIoTWs46Label}) {
        const auto& rows = label == net::kWs46Label ? modes : iot;
        if (const auto offered = net::ParseOfferedValues(reply, label, rows)) {
            FUZZ_CHECK(offered->size() <= rows.size());
            if (const auto value = net::ParseCurrentValue(reply, label)) {
                const int entry = net::CurrentEntry(*value, *offered, rows);
                FUZZ_CHECK(entry >= -1 && entry < static_cast<int>(offered->size()));
            }
        }
    }
    return 0;
}
