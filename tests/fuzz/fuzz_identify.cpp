// Replies read while a module is connected and identified: every parser of
// the identification, the Bluetooth and Wi-Fi checks and the SIM PIN
// answers, in each reply mode.
//
// Input: one reply as read from the channel (any bytes, NULs included).
// Properties: no parser throws or reads outside the reply; every identity
// field keeps within its width; the MCC-MNC is a prefix of the IMSI; texts
// taken between OKs hold no line break.
#include "exchange/core/IdentifyParse.h"
#include "tests/fuzz/FuzzSupport.h"

#include <algorithm>

using namespace ident;

namespace {

void CheckWidth(const std::string& s, std::size_t width) {
    FUZZ_CHECK(s.size() < width);
}
void CheckWidth(const std::optional<std::string>& s, std::size_t width) {
    if (s) CheckWidth(*s, width);
}

bool AllDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view reply = fuzz::Bytes(data, size);

    for (int m = 0; m < 4; ++m) {
        const ReplyMode mode{(m & 1) != 0, (m & 2) != 0};

        const std::optional<std::string> imei = ParseImei(reply, mode);
        CheckWidth(imei, kImeiWidth);
        if (mode.echoRefused && imei) {
            FUZZ_CHECK(!imei->empty() && imei->size() <= kImeiDigitsMax && AllDigits(*imei));
        }
        const std::string imsi = ParseImsi(reply, mode);
        CheckWidth(imsi, kImsiWidth);
        const std::string mccMnc = MccMncFromImsi(imsi);
        CheckWidth(mccMnc, kMccMncWidth);
        FUZZ_CHECK(imsi.compare(0, mccMnc.size(), mccMnc) == 0);
        CheckWidth(ParseIccid(reply, mode), kIccidWidth);

        CheckWidth(ParseSupportedBands(reply, mode), kSupportedBandsWidth);
        CheckWidth(SupportedBandsFirstBlock(reply, mode), kSupportedBandsWidth);
        if (auto second = SupportedBandsSecondBlock(reply, mode)) FUZZ_CHECK(second->size() <= reply.size());
        CheckWidth(ParseCurrentBands(reply, mode), kCurrentBandsWidth);

        for (const auto& text : {ParseManufacturer(reply, mode), ParseModel(reply, mode)}) {
            if (text) FUZZ_CHECK(text->size() <= reply.size() + 4); // a model list gains ",..."
            if (text && mode.echoRefused) FUZZ_CHECK(text->find_first_of("\r\n") == std::string::npos);
        }
        CheckWidth(ParseSwPkgv(reply, mode), kFwReleaseWidth);
        CheckWidth(ParseCgmr(reply, mode), kFwReleaseWidth);

        (void)Ati0WifiKestrixMade(reply, mode.numeric);
        const PinAnswer answer = ClassifyPinAnswer(reply, mode.numeric);
        FUZZ_CHECK(answer == PinAnswer::Accepted || answer == PinAnswer::Refused ||
                   answer == PinAnswer::NoAnswer);
    }

    if (auto between = ParseBetweenOks(reply)) {
        FUZZ_CHECK(!between->empty());
        FUZZ_CHECK(between->find_first_of("\r\n") == std::string::npos);
    }
    (void)ReplyEchoesAte1(reply);
    (void)Ati4LooksLikeBluetooth(reply);
    (void)Ati6BluetoothKestrixMade(reply);
    CheckWidth(ParseBluetoothAddress(reply), kDeviceAddressWidth);
    CheckWidth(ParseBluetoothInfoLine(reply), kWifiTextWidth);
    CheckWidth(ParseNmacAddress(reply), kDeviceAddressWidth);
    (void)WniReportsOne(reply);
    CheckWidth(ParseWmacgAddress(reply), kDeviceAddressWidth);
    CheckWidth(ParseWifiInfoLine(reply), kWifiTextWidth);
    (void)ReplyRequestsSimPin(reply);

    // The reply as an IMSI and as a PIN.
    CheckWidth(MccMncFromImsi(reply), kMccMncWidth);
    if (reply.size() >= 6) (void)HasThreeDigitMnc(reply.substr(0, 3), reply.substr(3, 3));
    if (IsUsableSimPin(reply)) FUZZ_CHECK(reply.size() >= 4 && reply.size() <= 8 && AllDigits(reply));

    // Generic helpers at every offset the parsers use and beyond.
    for (long offset :
         {-1L, 0L, 4L, 10L, static_cast<long>(reply.size()), static_cast<long>(reply.size()) + 5}) {
        FUZZ_CHECK(LineAt(reply, offset).size() <= reply.size());
        FUZZ_CHECK(RestFromCrLf(reply, offset).size() <= reply.size());
        FUZZ_CHECK(StandardParse(reply, offset, "+CGSN:").size() <= reply.size());
    }
    FUZZ_CHECK(ApplyQuoteRule(reply).size() <= reply.size());
    return 0;
}
