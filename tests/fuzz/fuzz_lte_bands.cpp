// Fuzz target: the readers of "AT#BND" replies and of typed band lists, and
// the set command made from them. Whatever the module answers or a command
// file holds, reading gives bands or a refusal, never a crash, and a set
// command holds only what it should.
//
// Input: the first byte chooses the model naming (bit 0 the B66 models, bit
// 1 the B71 models); the rest, cut at 0x01 bytes, is the test reply, the
// read reply and the band list (a part that is missing is empty).
#include "tests/fuzz/FuzzSupport.h"
#include "tools/core/LteBands.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool LinesEndInCrLf(const std::vector<std::string>& lines) {
    for (const std::string& l : lines)
        if (l.size() < 2 || l.compare(l.size() - 2, 2, "\r\n") != 0 || l.find('\r') != l.size() - 2)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in = fuzz::Bytes(data, size);
    const unsigned flags = fuzz::TakeFlags(in);
    const lte::BandNaming naming{(flags & 1) != 0, (flags & 2) != 0};
    std::vector<std::string_view> parts = fuzz::Split(in);
    parts.resize(3);

    const lte::BndTestReply test = lte::ParseBndTestReply(parts[0]);
    FUZZ_CHECK(LinesEndInCrLf(lte::AvailableBandLines(test, naming)));
    // A reply is read whole in one form or refused with a reason, and a
    // refused one keeps no band.
    FUZZ_CHECK(test.parsed == test.refusal.empty());
    if (!test.parsed) FUZZ_CHECK(test.supported.Empty());
    if (test.parsed && test.form == lte::MaskForm::Hex) {
        const auto again = lte::MaskFromHex(lte::MaskToHex(test.supported));
        FUZZ_CHECK(again && *again == test.supported);
    }

    const lte::BndReadReply current = lte::ParseBndReadReply(parts[1]);
    FUZZ_CHECK(LinesEndInCrLf(lte::CurrentBandLines(current, test.form, naming)));
    FUZZ_CHECK(lte::CurrentMask(current, test.form).has_value() == lte::CurrentRefusal(current, test.form).empty());

    const lte::BandList list = lte::ParseBandList(parts[2]);
    for (int b : list.bands)
        FUZZ_CHECK(b >= 1 && b <= lte::kMaxBand);
    FUZZ_CHECK(list.Ok() == lte::BandListRefusal(list).empty());

    const lte::BandSetPlan plan = lte::PlanBandSet(test, current, list.bands, naming);
    FUZZ_CHECK(plan.command.empty() != plan.refusal.empty());
    if (!plan.command.empty()) {
        // One command line of band codes and numbers, and it reads back as
        // the bands asked for.
        const std::string& c = plan.command;
        FUZZ_CHECK(c.rfind("AT#BND=", 0) == 0 && c.back() == '\r');
        const std::string values = c.substr(7, c.size() - 8);
        for (char ch : values) {
            const bool hex = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
            FUZZ_CHECK(hex || ch == ',');
        }
        const auto mask = lte::CurrentMask(lte::ParseBndReadReply("#BND: " + values + "\r\n"), test.form);
        FUZZ_CHECK(mask.has_value());
        FUZZ_CHECK(lte::BandsOf(*mask, test.form, naming) == list.bands);
    }
    return 0;
}
