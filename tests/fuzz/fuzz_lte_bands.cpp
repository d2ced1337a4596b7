// Fuzz target: the readers of "AT#BND" replies and of typed band lists, and
// the set command made from them. Whatever the module answers or a command
// file holds, reading gives bands or a refusal, never a crash, and a set
// command holds only what it should.
//
// Input: the first byte chooses the model naming; the rest is cut at the
// first 0x01 byte into the test reply, the read reply and the band list (a
// part that is missing is empty).
#include "LteBands.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

std::vector<std::string_view> Parts(std::string_view data, std::size_t count) {
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < count) {
        const std::size_t cut = data.find('\x01');
        if (cut == std::string_view::npos) break;
        parts.push_back(data.substr(0, cut));
        data.remove_prefix(cut + 1);
    }
    parts.push_back(data);
    parts.resize(count);
    return parts;
}

bool LinesEndInCrLf(const std::vector<std::string>& lines) {
    for (const std::string& l : lines)
        if (l.size() < 2 || l.compare(l.size() - 2, 2, "\r\n") != 0 || l.find('\r') != l.size() - 2)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const lte::BandNaming naming{(data[0] & 1) != 0, (data[0] & 2) != 0};
    const auto parts = Parts(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), 3);

    const lte::BndTestReply test = lte::ParseBndTestReply(parts[0]);
    Check(LinesEndInCrLf(lte::AvailableBandLines(test, naming)));
    if (test.parsed && test.form == lte::MaskForm::Hex) {
        const auto again = lte::MaskFromHex(lte::MaskToHex(test.supported));
        Check(again && *again == test.supported);
    }

    const lte::BndReadReply current = lte::ParseBndReadReply(parts[1]);
    Check(LinesEndInCrLf(lte::CurrentBandLines(current, test.form, naming)));

    const lte::BandList list = lte::ParseBandList(parts[2]);
    for (int b : list.bands)
        Check(b >= 1 && b <= lte::kMaxBand);
    Check(list.Ok() == lte::BandListRefusal(list).empty());

    const lte::BandSetPlan plan = lte::PlanBandSet(test, current, list.bands, naming);
    Check(plan.command.empty() != plan.refusal.empty());
    if (!plan.command.empty()) {
        // One command line of band codes and numbers, and it reads back as
        // the bands asked for.
        const std::string& c = plan.command;
        Check(c.rfind("AT#BND=", 0) == 0 && c.back() == '\r');
        const std::string values = c.substr(7, c.size() - 8);
        for (char ch : values) {
            const bool hex = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
            Check(hex || ch == ',');
        }
        const auto mask = lte::CurrentMask(lte::ParseBndReadReply("#BND: " + values + "\r\n"), test.form);
        Check(mask.has_value());
        Check(lte::BandsOf(*mask, test.form, naming) == list.bands);
    }
    return 0;
}
