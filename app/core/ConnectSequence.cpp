#include "app/core/ConnectSequence.h"

#include "Pellam/Channel.h"
#include "Pellam/ChannelConfig.h"
#include "app/core/BridgeList.h"
#include "exchange/core/AtReply.h"
#include "exchange/core/LostPort.h"
#include "platform/StrUtil.h"
#include "platform/Thread.h"

std::atomic<std::uint8_t> g_bQuietConnectTimeout{0};

namespace {

constexpr unsigned kPinAnswerTimeoutMs = 5000;

void Box(ConnectIo& io, const std::string& text) {
    if (io.cancelled && io.cancelled()) return;
    if (io.box) io.box(text);
}

void Print(ConnectIo& io, std::string_view bytes) {
    if (io.print) io.print(ident::MaskPinCommands(bytes));
}

// The initial "ATE1" exchange. Sets the reply-mode flags; false when the
// module answered neither verbosely nor numerically. `lateReplyOwed`: the
// reply a cancelled connect left has not come yet and may come now.
bool InitialExchange(AtExchange& ex, ModuleState& state, bool lateReplyOwed) {
    // The flags describe the module of this connect, not one met earlier.
    state.m_bEchoRefused = 0;
    state.m_bNumericResponses = 0;

    // Either form of result code ends the reply: a numeric module's "0" does
    // not hold up the retry until the time-out.
    ex.SetResultCodes(ident::ResultCodes::Either);
    AtExchange::Reply r;
    if (lateReplyOwed) {
        // The late reply would come ahead of this command's echo, and its
        // final result is not the answer to "ATE1": only what follows the
        // echo counts (it is shown ahead of it). A module that does not echo
        // is asked again below, as always.
        ex.SetEchoFirst(true);
        r = ex.Ask("ATE1\r", "OK", "ERROR", 2000, false);
        ex.SetEchoFirst(false);
    }
    if (!r.answered) r = ex.Ask("ATE1\r", "OK", "ERROR", 2000, false);
    state.m_bEchoRefused = r.second ? 1 : 0;
    if (!r.answered) {
        if (state.m_bEchoRefused == 0) {
            ex.Flush();
            r = ex.Ask("ATE1\r", "0", "4", 2000, false);
            if (r.second) state.m_bEchoRefused = 1;
            if (r.answered) state.m_bNumericResponses = 1;
        }
        if (!r.answered) return false;
    }
    if (!r.raw.empty()) {
        ex.Print(r.raw);
        if (state.m_bEchoRefused == 1 && ident::ReplyEchoesAte1(r.data)) state.m_bEchoRefused = 0;
    }
    ex.Flush();
    ex.SetResultCodes(state.m_bNumericResponses ? ident::ResultCodes::Numeric : ident::ResultCodes::Verbose);
    // From here on a reply counts from its command's echo: the late reply
    // to a command that timed out never answers the next one.
    ex.SetEchoFirst(state.m_bEchoRefused == 0);
    return true;
}

// A connect to this port was cancelled while the module still owed a reply:
// read it first (up to its final result, at most until its time-out ends),
// shown in the terminal, so that no answer of the old connect is taken for
// one of this connect. True when it did not end in that time: a module that
// answers later still sends it during the next command.
bool ReadLateReply(AtExchange& ex, const std::string& port, ModuleState& state,
                   const std::function<void(const std::string&)>& progress) {
    const auto until = state.m_lateReplyUntil;
    const bool samePort = state.m_strLateReplyPort == port;
    state.m_lateReplyUntil = {};
    state.m_strLateReplyPort.clear();
    const auto now = std::chrono::steady_clock::now();
    if (!samePort || until <= now) return false;
    progress("reading the reply the cancelled connect left");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    const std::string late = ex.ReadMore(static_cast<unsigned>(ms) + 1);
    if (!late.empty()) ex.Print(late);
    atreply::ReadingRule rule;
    rule.codes = atreply::ResultCodes::Either;
    atreply::ReplyJudge judge(rule);
    const std::string text = atreply::WithoutNuls(late);
    return !judge.Judge(text) && !judge.Finish(text);
}

// Remembers, when the sequence ends, a command it left unanswered.
class LateReplyNote {
public:
    LateReplyNote(AtExchange& ex, const std::string& port, ModuleState& state)
        : m_ex(ex), m_port(port), m_state(state) {}
    ~LateReplyNote() {
        if (m_ex.UnansweredUntil() <= std::chrono::steady_clock::now()) return;
        m_state.m_strLateReplyPort = m_port;
        m_state.m_lateReplyUntil = m_ex.UnansweredUntil();
    }
    LateReplyNote(const LateReplyNote&) = delete;
    LateReplyNote& operator=(const LateReplyNote&) = delete;

private:
    AtExchange& m_ex;
    const std::string& m_port;
    ModuleState& m_state;
};

void IdentifyModule(AtExchange& ex, ModuleState& state, IdentityTexts& texts) {
    std::uint8_t kestrixMade = 0;
    state.m_bBluetoothModule = DetectBluetoothModule(ex, &kestrixMade) ? 1 : 0;
    if (state.m_bBluetoothModule) {
        state.m_bWifiModule = 0;
        IdentifyBluetoothModule(ex, kestrixMade != 0, state.identity, texts);
        return;
    }
    state.m_bWifiModule = DetectWifiModule(ex, &kestrixMade, state.m_bNumericResponses) ? 1 : 0;
    if (state.m_bWifiModule) {
        std::optional<std::string> firmware, address, model;
        IdentifyWifiModule(ex, firmware, address, model, state.m_bNumericResponses, state.identity);
        texts.firmware = firmware;
        texts.address = address;
        texts.model = model;
        texts.manufacturer = kestrixMade ? "Kestrix" : "Velquist";
    }
    if (!state.m_bWifiModule || kestrixMade) {
        ex.Flush();
        IdentityTexts cellular;
        ident::ReplyMode mode{state.m_bNumericResponses != 0, state.m_bEchoRefused != 0};
        IdentifyCellularModule(ex, mode, state.identity, cellular, state.m_bSwPkgvSupported);
        // For a Wi-Fi module made by Kestrix what the cellular
        // identification obtained replaces the Wi-Fi texts.
        if (cellular.imei) texts.imei = cellular.imei;
        if (cellular.manufacturer) texts.manufacturer = cellular.manufacturer;
        if (cellular.model) texts.model = cellular.model;
        if (cellular.firmware) texts.firmware = cellular.firmware;
    }
}

// The SIM's PIN attempts left, when the module tells them (its answer is
// shown either way: a module without the command answers ERROR).
std::optional<int> AskPinAttemptsLeft(AtExchange& ex) {
    auto r = ex.Ask("AT+CPINR\r", "", "", 2000);
    if (!r.answered) return std::nullopt; // flushed already
    return ParsePinAttemptsLeft(r.data);
}

// Answers a SIM PIN request with the stored PIN, as DecideSimPinStep allows.
// `refusedBefore`: the SIM refused this PIN at an earlier connect.
void EnterSimPin(AtExchange& ex, const secret::LockedPin& pin, bool refusedBefore, ModuleState& state,
                 ConnectIo& io) {
    const bool numeric = state.m_bNumericResponses != 0;
    // Without the initial commands the reply mode is not known: take both.
    ex.SetResultCodes(ident::ResultCodes::Either);
    std::optional<int> attemptsLeft;
    SimPinFacts facts;
    facts.usable = ident::IsUsableSimPin(pin.View());
    facts.refusedBefore = refusedBefore;
    facts.simAsks = [&] {
        auto query = ex.Ask("AT+CPIN?\r", numeric ? "\n0\r" : "OK", "", 2000);
        return query.answered && ident::ReplyRequestsSimPin(query.data);
    };
    facts.attemptsLeft = [&] { return attemptsLeft = AskPinAttemptsLeft(ex); };
    switch (DecideSimPinStep(facts)) {
    case SimPinStep::NotAPin:
        Box(io, kPinUnusableBox);
        return;
    case SimPinStep::NotAsked:
        break;
    case SimPinStep::RefusedBefore:
        Print(io, kPinNotResentLine);
        break;
    case SimPinStep::LastAttempt:
        Box(io, PinLastAttemptText(*attemptsLeft));
        break;
    case SimPinStep::Send: {
        ex.Flush();
        // One buffer, made large enough at once (no reallocation leaves a
        // copy behind), wiped after the exchange like every copy the
        // exchange made.
        std::string command;
        command.reserve(pin.size() + 16);
        command.append("AT+CPIN=\"").append(pin.View()).append("\"\r");
        // Read to the final result code, whatever it is; the verdict comes
        // from its lines (the reply may also be the echo only).
        auto answer = ex.Ask(command, "", "", kPinAnswerTimeoutMs, true, true);
        const bool refused = ident::ClassifyPinAnswer(answer.data, numeric) == ident::PinAnswer::Refused;
        secret::Wipe(command);
        secret::Wipe(answer.data);
        secret::Wipe(answer.raw);
        secret::WipeStack();
        if (refused) {
            // Kept by the main window in the settings: not sent again.
            state.m_strRefusedPin = pin;
            ex.Flush();
            Box(io, PinRefusedText(attemptsLeft ? AskPinAttemptsLeft(ex) : std::nullopt));
        }
        break;
    }
    }
    ex.Flush();
}

// The bridge entry of the settings: lists the bridges (and prints the
// list), then makes `config` the SPI channel on the entry chosen. False,
// after the box, when the list cannot be read or has no such entry.
bool ChooseBridgeEntry(const ConnectSettings& settings, ModuleState& state, CChannelConfig& config,
                       ConnectIo& io) {
    config.m_nChnlType = CHNLTYPE_SPI;
    if (io.progress) io.progress("Connecting " + settings.m_strComPort + ": listing the bridges");
    const BridgeList list = ListBridges();
    if (list.error != 0) {
        Box(io, list.boxText);
        return false;
    }
    for (const BridgeListItem& item : list.items)
        Print(io, str::Format("Dev %d:\r\n  Description=%s\r\n", item.number - 1, item.description.c_str()));
    const BridgeListItem* chosen = ChooseBridge(list, settings.m_nFtdiDevice);
    if (chosen == nullptr) {
        Box(io, BridgeNumberRefusedText(list, settings.m_nFtdiDevice));
        return false;
    }
    state.m_strFtdiDescription = chosen->description;
    config.m_szChnlPort = chosen->description; // for messages
    config.m_szChnlBridgeKey = chosen->key;    // what is opened
    return true;
}

// The connect stopped early: cancelled, or its port went away.
bool Interrupted(CChannel& ch, ConnectIo& io, ConnectOutcome& out) {
    if (io.cancelled && io.cancelled()) {
        out.cancelled = true;
        return true;
    }
    std::string reason;
    if (ch.IsLost(&reason)) {
        out.portLost = true;
        out.lostReason = reason;
        return true;
    }
    return false;
}

} // namespace

bool IsBridgePort(const std::string& port) {
    return port == kBridgePortName;
}

std::string OpenFailureText(CChannel* channel, const std::string& port) {
    const CDevice* device = channel != nullptr ? channel->Device() : nullptr;
    const std::string reason = device != nullptr ? device->LastReason() : "";
    // The device's last error reads " - <step>": the step alone.
    std::string step = channel != nullptr ? channel->GetDeviceError() : "";
    if (str::StartsWith(step, " - ")) step = str::Mid(step, 3);
    // The bridge's text names the set-up step that failed: keep it.
    if (device != nullptr && device->m_nType == DEVTYPE_SPI)
        return std::string(kBridgeOpenFailedLine) + ": " + step + (reason.empty() ? "" : "\n" + reason);
    // The port could not be opened or refused its settings: say which and
    // why, in the system's words.
    std::string text = std::string(kOpenFailedLine) + " " + port;
    if (!reason.empty())
        text += "\n" + reason;
    else if (!step.empty() && step != kOpenFailedLine)
        text += "\n" + step;
    return text;
}

std::string TimeoutBoxText(const std::string& port) {
    return std::string(kTimeoutBox) + "\nfrom the module on " + port;
}

void FillChannelConfig(const ConnectSettings& settings, CChannelConfig& config) {
    config.m_nChnlType = CHNLTYPE_SERIAL;
    config.m_szChnlPort = str::Left(settings.m_strComPort, 1023);
    config.m_szChnlFormat =
        ChannelFormat(settings.m_nComParity, settings.m_nComDataBits, settings.m_nComStopBits);
    config.m_szChnlFlow = ChannelFlow(settings.m_nComFlowControl);
    config.m_szChnlSpeed = settings.m_strComSpeed;
}

ConnectOutcome RunConnectSequence(const ConnectSettings& settings, ModuleState& state, ConnectIo& io) {
    ConnectOutcome out;
    const std::string port = settings.m_strComPort;
    auto progress = [&io, &port](const std::string& step) {
        if (io.progress) io.progress("Connecting " + port + ": " + step);
    };
    if (port.empty()) {
        Box(io, kNoPortChosenBox);
        return out;
    }
    CChannelConfig config;
    FillChannelConfig(settings, config);
    if (IsBridgePort(settings.m_strComPort) && !ChooseBridgeEntry(settings, state, config, io)) return out;

    progress("opening the port");
    std::unique_ptr<CChannel> channel =
        io.makeChannel ? io.makeChannel(config) : std::make_unique<CChannel>(&config);
    if (!channel || !channel->IsOpen()) {
        Box(io, OpenFailureText(channel.get(), port));
        return out;
    }
    CChannel& ch = *channel;
    AtExchange ex(ch, [&io](std::string_view b) { Print(io, b); });
    ex.SetCancel(io.cancelled);
    ex.SetProgress(progress);

    LateReplyNote lateNote(ex, port, state);

    ex.Pause(50);
    ch.SetRts(true);
    ch.SetDtr(true);
    ex.Pause(50);
    const bool lateReplyOwed = ReadLateReply(ex, port, state, progress);

    if (settings.m_bSendInitialATCommands == 1) {
        if (!InitialExchange(ex, state, lateReplyOwed)) {
            if (Interrupted(ch, io, out)) return out;
            channel.reset();
            if (g_bQuietConnectTimeout.exchange(0) == 0) Box(io, TimeoutBoxText(port));
            Print(io, kTimeoutLine);
            return out;
        }
        IdentifyModule(ex, state, out.texts);
        if (Interrupted(ch, io, out)) return out;
        ApplyIdentityTexts(out.texts, state);
        if (io.showIdentity) io.showIdentity(out.texts, state);
    }

    if (settings.m_bAutoEnterPIN != 0 && !settings.m_strSimPin.empty()) {
        progress("SIM PIN");
        // Refused before: at an earlier start (the settings keep it), or at
        // an earlier connect of this run.
        const bool refusedBefore = settings.m_bSimPinRefused != 0 ||
                                   (!state.m_strRefusedPin.empty() && state.m_strRefusedPin == settings.m_strSimPin);
        EnterSimPin(ex, settings.m_strSimPin, refusedBefore, state, io);
    }
    if (Interrupted(ch, io, out)) return out;

    out.channel = std::move(channel);
    return out;
}
