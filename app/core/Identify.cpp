#include "app/core/Identify.h"

namespace {
constexpr unsigned kSettleMs = 50;
} // namespace

// --- Bluetooth ----------------------------------------------------------------

bool DetectBluetoothModule(AtExchange& io, std::uint8_t* kestrixMade) {
    auto first = io.Ask("ati4\r", "OK", "ERROR", 2000, false);
    if (!first.answered || first.second) {
        io.Flush();
        return false;
    }
    io.Print(first.raw);
    if (!ident::Ati4LooksLikeBluetooth(first.data)) {
        io.Flush();
        return false;
    }
    io.Flush();
    io.Pause(kSettleMs);
    auto second = io.Ask("ati6\r", "OK", "ERROR", 2000, false);
    if (!second.answered || second.second) {
        io.Flush();
        return false;
    }
    io.Print(second.raw);
    io.Flush();
    auto made = ident::Ati6BluetoothKestrixMade(second.data);
    if (!made) return false;
    if (kestrixMade != nullptr) *kestrixMade = *made ? 1 : 0;
    return true;
}

void IdentifyBluetoothModule(AtExchange& io, bool kestrixMade, ModuleIdentity& identity,
                             IdentityTexts& texts) {
    auto boad = io.AskAndFlush("AT+BOAD\r", "OK", "", 2000);
    if (boad.answered) {
        if (auto address = ident::IdentityValue(ident::ParseBluetoothAddress(boad.data), false)) {
            identity.m_szDeviceAddress = *address;
            texts.address = address;
        }
    }
    auto ati0 = io.AskAndFlush("ATI0\r", "OK", "", 2000);
    if (ati0.answered) texts.model = ident::IdentityValue(ident::ParseBluetoothInfoLine(ati0.data), false);
    auto ati3 = io.AskAndFlush("ATI3\r", "OK", "", 2000);
    if (ati3.answered) texts.firmware = ident::IdentityValue(ident::ParseBluetoothInfoLine(ati3.data), false);
    texts.manufacturer = kestrixMade ? "Kestrix" : "Brannoch";
}

// --- Wi-Fi ------------------------------------------------------------------

bool DetectWifiModule(AtExchange& io, std::uint8_t* kestrixMade, std::uint8_t numeric) {
    const bool num = numeric != 0;
    auto r = io.Ask("ATI0\r", ident::FinalText(num), num ? "4" : "ERROR", 2000, false);
    if (!r.answered || r.second) {
        io.Flush();
        return false;
    }
    io.Print(r.raw);
    io.Flush();
    auto made = ident::Ati0WifiKestrixMade(r.data, num);
    if (!made) return false;
    if (kestrixMade != nullptr) *kestrixMade = *made ? 1 : 0;
    return true;
}

bool IdentifyWifiModule(AtExchange& io, std::optional<std::string>& firmware,
                        std::optional<std::string>& address, std::optional<std::string>& model,
                        std::uint8_t numeric, ModuleIdentity& identity) {
    const bool num = numeric != 0;
    const std::string_view final = ident::FinalText(num);
    auto nmac = io.AskAndFlush("AT+NMAC=?\r", final, "", 2000);
    if (nmac.answered) {
        if (auto a = ident::IdentityValue(ident::ParseNmacAddress(nmac.data), num)) address = a;
    } else {
        auto wni = io.AskAndFlush("AT+WNI=0\r", final, "", 2000);
        if (wni.answered && ident::WniReportsOne(wni.data)) {
            auto wmacg = io.AskAndFlush("AT+WMACG=1\r", final, "", 2000);
            if (wmacg.answered)
                if (auto a = ident::IdentityValue(ident::ParseWmacgAddress(wmacg.data), num)) address = a;
        }
    }
    if (address) identity.m_szDeviceAddress = ident::Bounded(*address, ident::kDeviceAddressWidth);
    auto ati1 = io.AskAndFlush("ATI1\r", final, "", 2000);
    if (ati1.answered)
        if (auto m = ident::IdentityValue(ident::ParseWifiInfoLine(ati1.data), num)) model = m;
    auto ati2 = io.AskAndFlush("ATI2\r", final, "", 2000);
    if (ati2.answered)
        if (auto f = ident::IdentityValue(ident::ParseWifiInfoLine(ati2.data), num)) firmware = f;
    return true;
}

// --- cellular -----------------------------------------------------------------

namespace {

void AskSupportedBands(AtExchange& io, ident::ReplyMode mode, ModuleIdentity& identity) {
    identity.m_szSupportedBands.clear();
    auto r = io.Ask("AT#BND=?\r", "BND: ", "ERROR", 2000, false);
    if (!r.answered) return; // dropped already
    if (r.second || mode.echoRefused) {
        io.Print(r.raw);
        io.Flush();
        return;
    }
    if (auto whole = ident::ParseSupportedBands(r.data, mode)) {
        io.Print(r.raw);
        identity.m_szSupportedBands = *whole;
        io.Flush();
        return;
    }
    // The answer is longer than one buffer, or its end has not come in time:
    // read on for the rest. An answer that ended without the closing blank
    // line and "OK" brings no more and keeps no bands.
    std::string more = r.complete ? std::string() : io.ReadMore(2000);
    if (more.empty()) {
        io.Flush();
        return;
    }
    io.Print(r.raw);
    io.Print(more);
    const std::string rest = ident::ReplyForParsing(more, "");
    if (auto whole = ident::ParseSupportedBands(r.data + rest, mode)) {
        identity.m_szSupportedBands = *whole;
    } else {
        identity.m_szSupportedBands = ident::SupportedBandsFirstBlock(r.data, mode);
        if (auto tail = ident::SupportedBandsSecondBlock(rest, mode))
            identity.m_szSupportedBands =
                ident::Bounded(identity.m_szSupportedBands + *tail, ident::kSupportedBandsWidth);
    }
    io.Flush();
}

} // namespace

void IdentifyCellularModule(AtExchange& io, ident::ReplyMode mode, ModuleIdentity& identity,
                            IdentityTexts& texts, int& swPkgvSupported) {
    const std::string_view final = ident::FinalText(mode.numeric);
    const std::string_view error = ident::ErrorText(mode.numeric);

    auto cgsn = io.AskAndFlush("AT+CGSN\r", final, "", 3000);
    if (cgsn.answered) {
        if (auto imei = ident::ParseImei(cgsn.data, mode)) {
            identity.m_szImei = *imei;
            texts.imei = *imei;
        }
    }

    auto cimi = io.AskAndFlush("AT#CIMI\r", final, error, 3000);
    if (cimi.answered && !cimi.second && !mode.echoRefused) {
        std::string imsi = ident::ParseImsi(cimi.data, mode);
        if (!imsi.empty()) {
            identity.m_szImsi = imsi;
            identity.m_szMccMnc = ident::MccMncFromImsi(imsi);
        }
    }

    auto ccid = io.AskAndFlush("AT+CCID\r", final, error, 3000);
    if (ccid.answered && !ccid.second && !mode.echoRefused) {
        std::string iccid = ident::ParseIccid(ccid.data, mode);
        if (!iccid.empty()) identity.m_szIccid = iccid;
    }

    AskSupportedBands(io, mode, identity);

    if (!identity.m_szSupportedBands.empty()) {
        identity.m_szCurrentBands.clear();
        auto bnd = io.AskAndFlush("AT#BND?\r", "#BND: ", "", 2000);
        if (bnd.answered) identity.m_szCurrentBands = ident::ParseCurrentBands(bnd.data, mode);
    }

    auto cgmi = io.AskAndFlush("AT+CGMI\r", final, "", 3000);
    if (cgmi.answered) texts.manufacturer = ident::ParseManufacturer(cgmi.data, mode);

    auto cgmm = io.AskAndFlush("AT+CGMM\r", final, "", 3000);
    if (cgmm.answered) texts.model = ident::ParseModel(cgmm.data, mode);

    swPkgvSupported = 0;
    std::optional<std::string> firmware;
    auto swpkgv = io.Ask("AT#SWPKGV\r", final, mode.numeric ? "4" : "ERROR", 2000, false);
    if (swpkgv.answered && !swpkgv.second) {
        swPkgvSupported = 1;
        io.Print(swpkgv.raw);
        firmware = ident::ParseSwPkgv(swpkgv.data, mode);
        io.Flush();
    } else if (swpkgv.answered) {
        io.Flush();
        auto cgmr = io.AskAndFlush("AT+CGMR\r", final, "", 3000);
        if (cgmr.answered) firmware = ident::ParseCgmr(cgmr.data, mode);
    }
    if (firmware) {
        identity.m_szFwRelease = *firmware;
        texts.firmware = firmware;
    }
}
