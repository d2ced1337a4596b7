// libFuzzer target of the cell-monitor parsers: the serving-cell text, the
// band lines drawn from it, and the 2G and 3G cell tables. Any reply must
// give a result within the page's limits; a crash, a sanitizer report, a
// value longer than its field or a row past the reply's lines is a find.
#include "FuzzSupport.h"
#include "NetBandText.h"
#include "NetMoni.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

std::size_t CountLines(std::string_view s) {
    std::size_t n = 1;
    for (char c : s)
        n += c == '\r' || c == '\n';
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);

    if (const auto serving = net::MoniServingText(reply)) {
        FUZZ_CHECK(serving->size() <= net::kMoniTextMax);
        const std::string line = net::ServingLine(*serving);
        FUZZ_CHECK(line.size() <= net::kServingLineMax);
        for (int pair : {-1, 0, 1, 2, 3}) {
            const net::BandLines bands = net::BandLinesFor(line, pair);
            FUZZ_CHECK(!bands.gsm.text.empty() && !bands.umts.text.empty());
            // At most one line names a band; the other is greyed.
            FUZZ_CHECK(!(bands.gsm.enabled && bands.umts.enabled));
        }
    }
    (void)net::BandLinesFor(reply, 0);

    const std::size_t lines = CountLines(reply);
    for (int code = 1; code <= 4; ++code) {
        const net::MoniTable t = net::ParseMoniTable(reply, code);
        FUZZ_CHECK(t.text.size() <= net::kMoniTextMax);
        FUZZ_CHECK(t.gsm.size() < lines && t.umts.size() <= lines);
        FUZZ_CHECK(code == 1 || t.gsm.empty());
        FUZZ_CHECK(code == 2 || t.umts.empty());
        FUZZ_CHECK(t.formatOk || (t.gsm.empty() && t.umts.empty()));
        for (const auto& row : t.gsm) {
            const auto texts = net::RowTexts(row);
            for (std::size_t i = 0; i + 1 < texts.size(); ++i)
                FUZZ_CHECK(texts[i].size() <= net::kCellFieldMax);
            FUZZ_CHECK(row.plmn.size() <= net::kCellNameFieldMax);
        }
        for (const auto& row : t.umts) {
            const auto texts = net::RowTexts(row);
            for (std::size_t i = 1; i < texts.size(); ++i)
                FUZZ_CHECK(texts[i].size() <= net::kCellFieldMax);
            FUZZ_CHECK(row.netName.size() <= net::kCellNameFieldMax);
        }
    }
    return 0;
}
