/*
 * Sends AT commands to a connected module and turns the replies into its identity record and
 * display texts. Ask runs one exchange and reduces it to a ConnectReply; the other functions that
 * talk to the module do so through it and branch on its answered, second and complete flags. The
 * Detect functions test for a family, and the Identify functions then run their commands in a
 * fixed order, passing replies to the ident parsers. A command without a usable answer does not
 * stop the sequence, so one missing value leaves the others obtainable.
 */
#include "app/core/Identify.h"
#include "exchange/core/AtReply.h"

#include "Pellam/Channel.h"
#include "platform/SecretPin.h"
#include "platform/StrUtil.h"

namespace {
// Milliseconds of quiet between the two commands of the Bluetooth check.
constexpr unsigned kSettleMs = 50;
} // namespace

// Builds on the wording Ask left in `ended`. A reply that ended with OK but gave no value becomes
// "AT+CGMI answered OK without a value"; a timeout text is returned as it is; an empty `ended`
// (cancelled, lost or not sent) gives "AT+CGMI was not answered".
std::string NoValueReason(const ConnectReply& reply, std::string_view command) {
    if (!reply.ended.empty() && reply.answered && reply.complete &&
        reply.ended.find(" answered ") != std::string::npos)
        return reply.ended + " without a value";
    if (!reply.ended.empty()) return reply.ended;
    return std::string(str::TrimRight(std::string(command), "\r\n")) + " was not answered";
}

ConnectReply Ask(AtExchange& io, std::string_view command, std::string_view text1, std::string_view text2,
                 unsigned timeoutMs, bool secret) {
    ConnectReply reply;
    AtRequest rq;
    rq.secret = secret;
    rq.command = command;
    rq.timeoutMs = timeoutMs;
    // What its answer is, as the parsers read it: any other line (a vendor's
    // own) is shown as unsolicited and never parsed as a value.
    // (A command that holds a secret has none, and is not copied to look.)
    if (!secret) rq.answers = ident::AnswerFormsOf(command);
    // Once the module is known to echo (it took "ATE1"), nothing before the
    // echo is the reply: the late reply to an earlier command is never taken
    // for this one's.
    PortReader* reader = io.Channel().Reader();
    rq.echo = rq.echoFirst = reader != nullptr && reader->EchoState() == reading::Echo::On;
    // Without a reader nothing is known of the form of the result codes, so either form is
    // accepted.
    rq.codes = reader != nullptr ? reader->Form() : atreply::ResultCodes::Either;
    AtReply r = io.Exchange(rq);
    // The module's echo of a secret command (the command wipes itself).
    struct WipeOnReturn {
        bool on;
        std::string& a;
        std::string& b;
        // Runs on every return below, the early ones included. The members refer to r's own
        // strings, and r is declared first, so it is still alive when they are wiped.
        ~WipeOnReturn() {
            if (!on) return;
            secret::Wipe(a);
            secret::Wipe(b);
        }
    } wipe{secret, r.raw, r.text};
    // The reply stays at its defaults here: not answered and with an empty `ended`, which
    // NoValueReason relies on to tell this case from a timeout.
    if (r.outcome == AtOutcome::Cancelled || r.outcome == AtOutcome::Lost || r.outcome == AtOutcome::NotSent)
        return reply;
    const bool complete = r.outcome == AtOutcome::Ok || r.outcome == AtOutcome::Error;
    // Masked before it goes into `ended`, because that text ends up in messages.
    const std::string shown = str::TrimRight(ident::MaskPinCommands(command), "\r\n");
    // The division drops fractions of a second: 3000 ms reads "3 s", and 2500 ms would read "2 s".
    reply.ended = complete ? shown + " answered " + atreply::NamedResult(r.finalLine)
                           : shown + ": no answer within " + std::to_string(timeoutMs / 1000) + " s";
    std::string data = atreply::ReplyForParsing(r.raw, command);
    if (text1.empty()) {
        // With no awaited text, an ERROR counts as an answer just as an OK does; only a reply
        // without a final result code does not.
        reply.answered = complete;
    } else if (data.find(text1) != std::string::npos) {
        reply.answered = true;
    } else if (!text2.empty() && data.find(text2) != std::string::npos) {
        reply.answered = true;
        // Reached only when text1 was not found, so `second` tells callers that text1 is absent.
        // Most of them pass the error text as text2 and read this flag as a refusal.
        reply.second = true;
    }
    if (!reply.answered) {
        // `data` is a separate string that the wipe above does not cover. From the move below on,
        // wiping it is the caller's duty.
        if (secret) secret::Wipe(data);
        return reply;
    }
    // Answered without complete means that the awaited text came but the final result code did not
    // arrive in time. AskSupportedBands uses this to accept a partial reply.
    reply.complete = complete;
    reply.data = std::move(data);
    return reply;
}

// --- Bluetooth ----------------------------------------------------------------

bool DetectBluetoothModule(AtExchange& io, std::uint8_t* kestrixMade) {
    // An ERROR comes back as `second` and ends the check. ati6 is sent only when the ati4 reply
    // fits, so a module of another family gets a single command from here.
    auto first = Ask(io, "ati4\r", "OK", "ERROR", 2000);
    if (!first.answered || first.second || !ident::Ati4LooksLikeBluetooth(first.data)) return false;
    io.Pause(kSettleMs);
    auto second = Ask(io, "ati6\r", "OK", "ERROR", 2000);
    if (!second.answered || second.second) return false;
    auto made = ident::Ati6BluetoothKestrixMade(second.data);
    if (!made) return false;
    if (kestrixMade != nullptr) *kestrixMade = *made ? 1 : 0;
    return true;
}

// The three queries are independent: a failed one leaves its own text unset and the next is still
// sent. The manufacturer is not asked for but follows from the flag that the Bluetooth check
// delivered.
void IdentifyBluetoothModule(AtExchange& io, bool kestrixMade, ModuleIdentity& identity,
                             IdentityTexts& texts) {
    auto boad = Ask(io, "AT+BOAD\r", "OK", "", 2000);
    if (boad.answered) {
        if (auto address = ident::IdentityValue(ident::ParseBluetoothAddress(boad.data), false)) {
            identity.m_szDeviceAddress = *address;
            texts.address = address;
        }
    }
    auto ati0 = Ask(io, "ATI0\r", "OK", "", 2000);
    if (ati0.answered) texts.model = ident::IdentityValue(ident::ParseBluetoothInfoLine(ati0.data), false);
    auto ati3 = Ask(io, "ATI3\r", "OK", "", 2000);
    if (ati3.answered) texts.firmware = ident::IdentityValue(ident::ParseBluetoothInfoLine(ati3.data), false);
    texts.manufacturer = kestrixMade ? "Kestrix" : "Brannoch";
}

// --- Wi-Fi ------------------------------------------------------------------

bool DetectWifiModule(AtExchange& io, std::uint8_t* kestrixMade, std::uint8_t numeric) {
    const bool num = numeric != 0;
    // In numeric mode the module sends result codes as digits, and "4" is the one for ERROR.
    auto r = Ask(io, "ATI0\r", ident::FinalText(num), num ? "4" : "ERROR", 2000);
    if (!r.answered || r.second) return false;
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
    auto nmac = Ask(io, "AT+NMAC=?\r", final, "", 2000);
    if (nmac.answered) {
        if (auto a = ident::IdentityValue(ident::ParseNmacAddress(nmac.data), num)) address = a;
    } else {
        // The fallback runs only when AT+NMAC was not answered; an answered reply without a usable
        // address does not lead here. AT+WMACG is sent only if the AT+WNI reply reports one.
        auto wni = Ask(io, "AT+WNI=0\r", final, "", 2000);
        if (wni.answered && ident::WniReportsOne(wni.data)) {
            auto wmacg = Ask(io, "AT+WMACG=1\r", final, "", 2000);
            if (wmacg.answered)
                if (auto a = ident::IdentityValue(ident::ParseWmacgAddress(wmacg.data), num)) address = a;
        }
    }
    // `address` is not cleared on entry, so a value the caller passed in is stored too when no
    // command gave a new one.
    if (address) identity.m_szDeviceAddress = ident::Bounded(*address, ident::kDeviceAddressWidth);
    auto ati1 = Ask(io, "ATI1\r", final, "", 2000);
    if (ati1.answered)
        if (auto m = ident::IdentityValue(ident::ParseWifiInfoLine(ati1.data), num)) model = m;
    auto ati2 = Ask(io, "ATI2\r", final, "", 2000);
    if (ati2.answered)
        if (auto f = ident::IdentityValue(ident::ParseWifiInfoLine(ati2.data), num)) firmware = f;
    return true;
}

// --- cellular -----------------------------------------------------------------

namespace {

// Clears the field first, so bands of an earlier module cannot remain when the command is refused
// or its reply does not parse. IdentifyCellularModule reads the emptiness of this field afterwards
// to decide whether to ask for the current bands.
void AskSupportedBands(AtExchange& io, ident::ReplyMode mode, ModuleIdentity& identity) {
    identity.m_szSupportedBands.clear();
    auto r = Ask(io, "AT#BND=?\r", "BND: ", "ERROR", 2000);
    if (!r.answered || r.second || mode.echoRefused) return;
    if (auto whole = ident::ParseSupportedBands(r.data, mode)) {
        identity.m_szSupportedBands = *whole;
        return;
    }
    // An answer that ended without the closing blank line and "OK" (or did
    // not end in time) keeps its first block only.
    if (r.complete) return;
    identity.m_szSupportedBands = ident::SupportedBandsFirstBlock(r.data, mode);
}

} // namespace

// IMEI, manufacturer, model and firmware leave a reason in texts.missing when they cannot be
// obtained; IMSI, ICCID and bands are just left out.
void IdentifyCellularModule(AtExchange& io, ident::ReplyMode mode, ModuleIdentity& identity,
                            IdentityTexts& texts, int& swPkgvSupported) {
    const std::string_view final = ident::FinalText(mode.numeric);
    const std::string_view error = ident::ErrorText(mode.numeric);

    auto cgsn = Ask(io, "AT+CGSN\r", final, "", 3000);
    if (cgsn.answered) {
        if (auto imei = ident::ParseImei(cgsn.data, mode)) {
            identity.m_szImei = *imei;
            texts.imei = *imei;
        }
    }
    // Tests the text, not the reply, so an IMEI already in `texts` on entry would keep the reason
    // from being recorded.
    if (!texts.imei) texts.missing.push_back({"IMEI", NoValueReason(cgsn, "AT+CGSN")});

    auto cimi = Ask(io, "AT#CIMI\r", final, error, 3000);
    if (cimi.answered && !cimi.second && !mode.echoRefused) {
        std::string imsi = ident::ParseImsi(cimi.data, mode);
        // The IMSI and the MCC-MNC cut from it are written together, so the pair stays consistent;
        // an empty parse leaves both untouched.
        if (!imsi.empty()) {
            identity.m_szImsi = imsi;
            identity.m_szMccMnc = ident::MccMncFromImsi(imsi);
        }
    }

    auto ccid = Ask(io, "AT+CCID\r", final, error, 3000);
    if (ccid.answered && !ccid.second && !mode.echoRefused) {
        std::string iccid = ident::ParseIccid(ccid.data, mode);
        if (!iccid.empty()) identity.m_szIccid = iccid;
    }

    AskSupportedBands(io, mode, identity);

    // Must follow AskSupportedBands, whose result is the condition here.
    if (!identity.m_szSupportedBands.empty()) {
        identity.m_szCurrentBands.clear();
        auto bnd = Ask(io, "AT#BND?\r", "#BND: ", "", 2000);
        if (bnd.answered) identity.m_szCurrentBands = ident::ParseCurrentBands(bnd.data, mode);
    }

    auto cgmi = Ask(io, "AT+CGMI\r", final, "", 3000);
    if (cgmi.answered) texts.manufacturer = ident::ParseManufacturer(cgmi.data, mode);
    if (!texts.manufacturer) texts.missing.push_back({"Manufacturer", NoValueReason(cgmi, "AT+CGMI")});

    auto cgmm = Ask(io, "AT+CGMM\r", final, "", 3000);
    if (cgmm.answered) texts.model = ident::ParseModel(cgmm.data, mode);
    if (!texts.model) texts.missing.push_back({"Model", NoValueReason(cgmm, "AT+CGMM")});

    swPkgvSupported = 0;
    std::optional<std::string> firmware;
    auto swpkgv = Ask(io, "AT#SWPKGV\r", final, mode.numeric ? "4" : "ERROR", 2000);
    // Taken before the branches, as the message needs it in all of them; the AT+CGMR branch
    // appends its own reason after a comma.
    std::string why = NoValueReason(swpkgv, "AT#SWPKGV");
    // Three ways out: a normal answer is parsed, a refusal falls back to AT+CGMR, and no answer at
    // all tries nothing more and leaves swPkgvSupported at 0.
    if (swpkgv.answered && !swpkgv.second) {
        // Set by the answer itself, even when the parser then finds no version in it.
        swPkgvSupported = 1;
        firmware = ident::ParseSwPkgv(swpkgv.data, mode);
    } else if (swpkgv.answered) {
        auto cgmr = Ask(io, "AT+CGMR\r", final, "", 3000);
        if (cgmr.answered) firmware = ident::ParseCgmr(cgmr.data, mode);
        why += ", " + NoValueReason(cgmr, "AT+CGMR");
    }
    if (firmware) {
        identity.m_szFwRelease = *firmware;
        texts.firmware = firmware;
    } else {
        texts.missing.push_back({"Fw Release", why});
    }
}
