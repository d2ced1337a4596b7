#include "Identify.h"

#include "Channel.h"
#include "Thread.h"

namespace {
constexpr int kReplyBufferSize = 1024;
constexpr unsigned kSettleMs = 50;
} // namespace

// --- one exchange -----------------------------------------------------------

AtExchange::Reply AtExchange::Ask(std::string_view command, std::string_view text1, std::string_view text2,
                                  unsigned timeoutMs, bool print) {
    Reply reply;
    m_channel.Write(command);
    const std::string t1(text1), t2(text2);
    int r;
    if (t2.empty()) {
        r = m_channel.WaitFor(t1.c_str(), timeoutMs);
    } else {
        bool second = false;
        r = m_channel.WaitForEither(t1.c_str(), t2.c_str(), timeoutMs, &second);
        reply.second = second;
    }
    if (r < 0) {
        reply.second = false;
        m_channel.FlushRx();
        return reply;
    }
    reply.answered = true;
    plat::SleepMs(kSettleMs);
    reply.data = ReadSome();
    if (print && !reply.data.empty()) Print(reply.data);
    return reply;
}

AtExchange::Reply AtExchange::AskAndFlush(std::string_view command, std::string_view text1,
                                          std::string_view text2, unsigned timeoutMs, bool print) {
    Reply r = Ask(command, text1, text2, timeoutMs, print);
    Flush();
    return r;
}

void AtExchange::Flush() {
    m_channel.FlushRx();
}

void AtExchange::Print(std::string_view bytes) {
    // Nothing printed during a connect may show a SIM PIN in the clear.
    if (m_print) m_print(ident::MaskPinCommands(bytes));
}

std::string AtExchange::ReadSome() {
    if (m_channel.RxCount() <= 0) return {};
    std::string data(kReplyBufferSize, '\0');
    int got = m_channel.Read(data.data(), kReplyBufferSize, true);
    data.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return data;
}

// --- Bluetooth ----------------------------------------------------------------

bool DetectBluetoothModule(AtExchange& io, std::uint8_t* kestrixMade) {
    auto first = io.Ask("ati4\r", "OK", "ERROR", 2000, false);
    if (!first.answered || first.second || first.data.empty()) {
        io.Flush();
        return false;
    }
    io.Print(first.data);
    if (!ident::Ati4LooksLikeBluetooth(first.data)) {
        io.Flush();
        return false;
    }
    io.Flush();
    plat::SleepMs(kSettleMs);
    auto second = io.Ask("ati6\r", "OK", "ERROR", 2000, false);
    if (!second.answered || second.second || second.data.empty()) {
        io.Flush();
        return false;
    }
    io.Print(second.data);
    io.Flush();
    auto made = ident::Ati6BluetoothKestrixMade(second.data);
    if (!made) return false;
    if (kestrixMade != nullptr) *kestrixMade = *made ? 1 : 0;
    return true;
}

void IdentifyBluetoothModule(AtExchange& io, bool kestrixMade, ModuleIdentity& identity,
                             IdentityTexts& texts) {
    auto boad = io.AskAndFlush("AT+BOAD\r", "OK", "", 2000);
    if (!boad.data.empty()) {
        std::string address = ident::ParseBluetoothAddress(boad.data);
        identity.m_szDeviceAddress = address;
        texts.address = address;
    }
    auto ati0 = io.AskAndFlush("ATI0\r", "OK", "", 2000);
    if (!ati0.data.empty()) texts.model = ident::ParseBluetoothInfoLine(ati0.data);
    auto ati3 = io.AskAndFlush("ATI3\r", "OK", "", 2000);
    if (!ati3.data.empty()) texts.firmware = ident::ParseBluetoothInfoLine(ati3.data);
    texts.manufacturer = kestrixMade ? "Kestrix" : "Brannoch";
}

// --- Wi-Fi ------------------------------------------------------------------

bool DetectWifiModule(AtExchange& io, std::uint8_t* kestrixMade, std::uint8_t numeric) {
    const bool num = numeric != 0;
    auto r = io.Ask("ATI0\r", ident::FinalText(num), num ? "4" : "ERROR", 2000, false);
    if (!r.answered || r.second || r.data.empty()) {
        io.Flush();
        return false;
    }
    io.Print(r.data);
    io.Flush();
    auto made = ident::Ati0WifiKestrixMade(r.data, num);
    if (!made) return false;
    if (kestrixMade != nullptr) *kestrixMade = *made ? 1 : 0;
    return true;
}

bool IdentifyWifiModule(AtExchange& io, std::optional<std::string>& firmware,
                        std::optional<std::string>& address, std::optional<std::string>& model,
                        std::uint8_t numeric, ModuleIdentity& identity) {
    const std::string_view final = ident::FinalText(numeric != 0);
    auto nmac = io.AskAndFlush("AT+NMAC=?\r", final, "", 2000);
    if (nmac.answered) {
        if (!nmac.data.empty()) address = ident::ParseNmacAddress(nmac.data);
    } else {
        auto wni = io.AskAndFlush("AT+WNI=0\r", final, "", 2000);
        if (!wni.data.empty() && ident::WniReportsOne(wni.data)) {
            auto wmacg = io.AskAndFlush("AT+WMACG=1\r", final, "", 2000);
            if (!wmacg.data.empty()) address = ident::ParseWmacgAddress(wmacg.data);
        }
    }
    if (address) identity.m_szDeviceAddress = ident::Bounded(*address, ident::kDeviceAddressWidth);
    auto ati1 = io.AskAndFlush("ATI1\r", final, "", 2000);
    if (!ati1.data.empty()) model = ident::ParseWifiInfoLine(ati1.data);
    auto ati2 = io.AskAndFlush("ATI2\r", final, "", 2000);
    if (!ati2.data.empty()) firmware = ident::ParseWifiInfoLine(ati2.data);
    return true;
}

// --- cellular -----------------------------------------------------------------

namespace {

void AskSupportedBands(AtExchange& io, ident::ReplyMode mode, ModuleIdentity& identity) {
    identity.m_szSupportedBands.clear();
    auto r = io.Ask("AT#BND=?\r", "BND: ", "ERROR", 2000, false);
    if (!r.answered) return; // dropped already
    if (r.second || mode.echoRefused || r.data.empty()) {
        if (!r.data.empty()) io.Print(r.data);
        io.Flush();
        return;
    }
    if (auto whole = ident::ParseSupportedBands(r.data, mode)) {
        io.Print(r.data);
        identity.m_szSupportedBands = *whole;
        io.Flush();
        return;
    }
    // The answer is longer than what has arrived: keep the first block and
    // wait for the rest.
    identity.m_szSupportedBands = ident::SupportedBandsFirstBlock(r.data, mode);
    io.Flush();
    if (io.Channel().WaitRx(2000) <= 0) {
        identity.m_szSupportedBands.clear();
        return;
    }
    plat::SleepMs(kSettleMs);
    std::string second = io.ReadSome();
    if (!second.empty()) {
        io.Print(r.data);
        io.Print(second);
        if (auto tail = ident::SupportedBandsSecondBlock(second, mode))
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
    if (!cgsn.data.empty()) {
        if (auto imei = ident::ParseImei(cgsn.data, mode)) {
            identity.m_szImei = *imei;
            texts.imei = *imei;
        }
    }

    auto cimi = io.AskAndFlush("AT#CIMI\r", final, error, 3000);
    if (cimi.answered && !cimi.second && !mode.echoRefused && !cimi.data.empty()) {
        identity.m_szImsi = ident::ParseImsi(cimi.data, mode);
        identity.m_szMccMnc = ident::MccMncFromImsi(identity.m_szImsi);
    }

    auto ccid = io.AskAndFlush("AT+CCID\r", final, error, 3000);
    if (ccid.answered && !ccid.second && !mode.echoRefused && !ccid.data.empty())
        identity.m_szIccid = ident::ParseIccid(ccid.data, mode);

    AskSupportedBands(io, mode, identity);

    if (!identity.m_szSupportedBands.empty()) {
        identity.m_szCurrentBands.clear();
        auto bnd = io.AskAndFlush("AT#BND?\r", "#BND: ", "", 2000);
        if (!bnd.data.empty()) identity.m_szCurrentBands = ident::ParseCurrentBands(bnd.data, mode);
    }

    auto cgmi = io.AskAndFlush("AT+CGMI\r", final, "", 3000);
    if (!cgmi.data.empty()) texts.manufacturer = ident::ParseManufacturer(cgmi.data, mode);

    auto cgmm = io.AskAndFlush("AT+CGMM\r", final, "", 3000);
    if (!cgmm.data.empty()) texts.model = ident::ParseModel(cgmm.data, mode);

    swPkgvSupported = 0;
    std::optional<std::string> firmware;
    auto swpkgv = io.Ask("AT#SWPKGV\r", final, mode.numeric ? "4" : "ERROR", 2000, false);
    if (swpkgv.answered && !swpkgv.second) {
        swPkgvSupported = 1;
        if (!swpkgv.data.empty()) {
            io.Print(swpkgv.data);
            firmware = ident::ParseSwPkgv(swpkgv.data, mode);
        }
        io.Flush();
    } else if (swpkgv.answered) {
        io.Flush();
        auto cgmr = io.AskAndFlush("AT+CGMR\r", final, "", 3000);
        if (!cgmr.data.empty()) firmware = ident::ParseCgmr(cgmr.data, mode);
    }
    if (firmware) {
        identity.m_szFwRelease = *firmware;
        texts.firmware = firmware;
    }
}
