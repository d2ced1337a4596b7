#include "Identify.h"

#include "Channel.h"
#include "Thread.h"

#include <algorithm>
#include <chrono>

namespace {
constexpr unsigned kSettleMs = 50;
// Longest wait between two looks at the cancel flag.
constexpr int kSliceMs = 10;

using Clock = std::chrono::steady_clock;

int MsUntil(Clock::time_point t) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
    return ms < 0 ? 0 : static_cast<int>(std::min<long long>(ms, 1 << 30));
}

// The command as the progress shows it: PIN masked, line end dropped.
std::string Shown(std::string_view command) {
    std::string s = ident::MaskPinCommands(command);
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    return s;
}
} // namespace

// --- one exchange -----------------------------------------------------------

bool AtExchange::Stopped() {
    return Cancelled() || m_channel.IsLost();
}

void AtExchange::Pause(unsigned ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!Stopped()) {
        int left = MsUntil(end);
        if (left <= 0) return;
        plat::SleepMs(static_cast<unsigned>(std::min(left, kSliceMs)));
    }
}

AtExchange::Collected AtExchange::Collect(unsigned timeoutMs, std::size_t limit) {
    Collected c;
    std::string text; // without NULs: what the end of the reply is judged on
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::optional<Clock::time_point> settle;
    for (;;) {
        int n = m_channel.RxCount();
        if (n > 0 && c.raw.size() < limit) {
            std::size_t want = std::min(static_cast<std::size_t>(n), limit - c.raw.size());
            std::string chunk(want, '\0');
            int got = m_channel.Read(chunk.data(), static_cast<int>(want), true);
            if (got > 0) {
                chunk.resize(static_cast<std::size_t>(got));
                c.raw += chunk;
                for (char ch : chunk)
                    if (ch != '\0') text.push_back(ch);
            }
        }
        const ident::ReplyEnd end = ident::ReplyEndState(text, m_codes);
        if (end == ident::ReplyEnd::Final) {
            c.complete = true;
            return c;
        }
        if (c.raw.size() >= limit || Cancelled()) return c;
        if (m_channel.IsLost() && m_channel.RxCount() <= 0) return c;
        if (Clock::now() >= deadline) return c;
        int wait = std::min(MsUntil(deadline), kSliceMs);
        if (end == ident::ReplyEnd::FinalAwaitingLf) {
            // A module that ends its result code with CR alone: give the LF the
            // settle time a reply gets, then take the reply as it is.
            if (!settle) settle = Clock::now() + std::chrono::milliseconds(kSettleMs);
            if (Clock::now() >= *settle) {
                c.complete = true;
                return c;
            }
            wait = std::min(wait, MsUntil(*settle));
        }
        m_channel.WaitData(std::max(wait, 2));
    }
}

AtExchange::Reply AtExchange::Ask(std::string_view command, std::string_view text1, std::string_view text2,
                                  unsigned timeoutMs, bool print) {
    Reply reply;
    if (Stopped()) return reply;
    if (m_progress) m_progress(Shown(command));
    if (m_channel.Write(command) < 0) return reply;
    Collected c = Collect(timeoutMs, kReplyBufferSize);
    std::string data = ident::ReplyForParsing(c.raw, command);
    reply.complete = c.complete;
    if (text1.empty()) {
        reply.answered = c.complete;
    } else if (data.find(text1) != std::string::npos) {
        reply.answered = true;
    } else if (!text2.empty() && data.find(text2) != std::string::npos) {
        reply.answered = true;
        reply.second = true;
    }
    if (!reply.answered) {
        reply.complete = false;
        m_channel.FlushRx();
        return reply;
    }
    reply.data = std::move(data);
    reply.raw = std::move(c.raw);
    if (print && !reply.raw.empty()) Print(reply.raw);
    return reply;
}

std::string AtExchange::ReadMore(unsigned timeoutMs) {
    if (Cancelled()) return {};
    return Collect(timeoutMs, kReplyBufferSize).raw;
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
