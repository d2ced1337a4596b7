#include "app/core/ConnectSequence.h"

#include "Pellam/Channel.h"
#include "Pellam/ChannelConfig.h"
#include "app/core/BridgeList.h"
#include "app/core/SimPinGuard.h"
#include "exchange/core/AtReply.h"
#include "exchange/core/LostPort.h"
#include "exchange/core/PortReader.h"
#include "platform/Paths.h"
#include "platform/StrUtil.h"
#include "platform/Thread.h"
#include "urc/core/SelfMark.h"

#include <utility>

namespace {

void Box(ConnectIo& io, const std::string& text) {
    if (io.cancelled && io.cancelled()) return;
    if (io.box) io.box(text);
}

void Print(ConnectIo& io, std::string_view bytes) {
    if (io.print) io.print(ident::MaskPinCommands(bytes));
}

// The initial "ATE1" exchange, in either form of result code (a numeric
// module's "0" ends it as "OK" does). Sets the reply-mode flags; false when
// the module did not answer. `lateReplyOwed`: the reply a cancelled connect
// left has not come yet and may come now; only what follows the echo of
// "ATE1" then counts (a module that does not echo is asked again).
bool InitialExchange(AtExchange& ex, ModuleState& state, bool lateReplyOwed, int& asks) {
    // The flags describe the module of this connect, not one met earlier.
    state.m_bEchoRefused = 0;
    state.m_bNumericResponses = 0;
    AtRequest rq;
    rq.command = "ATE1\r";
    rq.timeoutMs = kInitialAnswerMs;
    rq.codes = ident::ResultCodes::Either;
    // Whether the module echoes is what this finds out: its reply is judged
    // from the first byte, or from the echo on while a late reply is owed.
    rq.echo = rq.echoFirst = lateReplyOwed;
    AtReply r = ex.Exchange(rq);
    asks = 1;
    if (!r.Answered() && !ex.Stopped()) {
        // Asked twice: a module just powered up may miss the first.
        rq.echo = rq.echoFirst = false;
        r = ex.Exchange(rq);
        asks = 2;
    }
    if (!r.Answered()) return false;
    state.m_bNumericResponses = atreply::IsNumericResultLine(r.finalLine) ? 1 : 0;
    state.m_bEchoRefused = r.outcome == AtOutcome::Error ? 1 : 0;
    if (state.m_bEchoRefused == 1 && ident::ReplyEchoesAte1(atreply::ReplyForParsing(r.raw, rq.command.View())))
        state.m_bEchoRefused = 0;
    // What every later reply on this port is read by.
    if (PortReader* reader = ex.Channel().Reader())
        reader->SetLearned(state.m_bEchoRefused ? reading::Echo::Off : reading::Echo::On,
                           state.m_bNumericResponses ? ident::ResultCodes::Numeric : ident::ResultCodes::Verbose);
    return true;
}

// A connect to this port was cancelled while the module still owed a reply:
// it may still come, ahead of this connect's first answer, and is never
// taken for one. True when it is still owed.
bool OweLateReply(PortReader& reader, const std::string& port, ModuleState& state) {
    const auto until = state.m_lateReplyUntil;
    const bool samePort = state.m_strLateReplyPort == port;
    state.m_lateReplyUntil = {};
    state.m_strLateReplyPort.clear();
    if (!samePort || until <= std::chrono::steady_clock::now()) return false;
    reader.Owe(until, false);
    return true;
}

// Remembers, when the sequence ends, an answer its port still owes.
class LateReplyNote {
public:
    LateReplyNote(PortReader& reader, const std::string& port, ModuleState& state)
        : m_reader(reader), m_port(port), m_state(state) {}
    ~LateReplyNote() { Record(); }
    // Before the channel (and its reader) goes.
    void Record() {
        if (std::exchange(m_recorded, true)) return;
        const auto until = m_reader.OwedUntil();
        if (until <= std::chrono::steady_clock::now()) return;
        m_state.m_strLateReplyPort = m_port;
        m_state.m_lateReplyUntil = until;
    }
    LateReplyNote(const LateReplyNote&) = delete;
    LateReplyNote& operator=(const LateReplyNote&) = delete;

private:
    PortReader& m_reader;
    const std::string& m_port;
    ModuleState& m_state;
    bool m_recorded = false;
};

// The port is read from its opening on; a connect that ends without a
// connection stops the reading before its channel goes.
class Reading {
public:
    explicit Reading(ConnectIo& io) : m_io(io) {}
    ~Reading() { Stop(); }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    void Start(CChannel& channel) {
        PortReader::Attach(channel);
        if (m_io.startReading) m_io.startReading(channel);
        m_on = true;
    }
    void Stop() {
        if (m_on && m_io.stopReading) m_io.stopReading();
        m_on = false;
    }
    // The connection goes on: its reading too.
    void Keep() { m_on = false; }

private:
    ConnectIo& m_io;
    bool m_on = false;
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
        IdentityTexts cellular;
        ident::ReplyMode mode{state.m_bNumericResponses != 0, state.m_bEchoRefused != 0};
        IdentifyCellularModule(ex, mode, state.identity, cellular, state.m_bSwPkgvSupported);
        // For a Wi-Fi module made by Kestrix what the cellular
        // identification obtained replaces the Wi-Fi texts.
        if (cellular.imei) texts.imei = cellular.imei;
        if (cellular.manufacturer) texts.manufacturer = cellular.manufacturer;
        if (cellular.model) texts.model = cellular.model;
        if (cellular.firmware) texts.firmware = cellular.firmware;
        // What neither identification gave stays missing, with its reason.
        for (IdentityTexts::Missing& m : cellular.missing) {
            const bool given = (m.field == "IMEI" && (texts.imei || texts.address)) ||
                               (m.field == "Manufacturer" && texts.manufacturer) ||
                               (m.field == "Model" && texts.model) || (m.field == "Fw Release" && texts.firmware);
            if (!given) texts.missing.push_back(std::move(m));
        }
    }
}

// The SIM PIN step: the stored PIN goes to a SIM that asks for it as the
// rule of SimPinGuard.h allows; a stored PIN that cannot be read is said
// when the SIM asks for it.
void EnterSimPin(AtExchange& ex, const ConnectSettings& settings, ConnectIo& io, ConnectOutcome& out) {
    if (!settings.m_strSimPinUnreadable.empty()) {
        auto query = Ask(ex, "AT+CPIN?\r", "", "", 2000);
        if (query.answered && ident::ReplyRequestsSimPin(query.data))
            Box(io, sim_pin::UnreadablePinText(settings.m_strSimPinUnreadable));
        return;
    }
    // A stored value that is not a PIN could change what the command does.
    if (!ident::IsUsableSimPin(settings.m_strSimPin.View())) {
        Box(io, kPinUnusableBox);
        return;
    }
    sim_pin::Attempt attempt;
    attempt.ex = &ex;
    attempt.pin = &settings.m_strSimPin;
    attempt.files = sim_pin::FilesFor(paths::SettingsFile());
    attempt.settingsMark = settings.m_bSimPinRefused != 0;
    attempt.print = [&io](const std::string& line) { Print(io, line); };
    const sim_pin::Outcome result = sim_pin::Run(attempt);
    if (result.box.empty()) return;
    // A box that offers to send the PIN comes once the connection is up.
    if (result.offer)
        out.pinOffer = result.box;
    else
        Box(io, result.box);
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

// What the connect says of identity texts the module did not give.
std::string NotIdentifiedLine(const std::string& port, const IdentityTexts& texts) {
    std::string line = std::string(script::kSelfMark) + "The module on " + port + " was not identified in full:";
    for (const IdentityTexts::Missing& m : texts.missing)
        line += (&m == &texts.missing.front() ? " " : "; ") + m.field + " not given (" + m.why + ")";
    return line + "\r\n";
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

std::string TimeoutBoxText(const std::string& port, const std::string& speed, int asks) {
    const long long waited = asks * kInitialAnswerMs;
    std::string text = std::string(kTimeoutBox) + "\nfrom the module on " + port + ".\n\n";
    text += asks == 1 ? "ATE1 was sent once and not answered within " + std::to_string(waited / 1000) + " s."
                      : "ATE1 was sent " + std::to_string(asks) + " times and not answered within " +
                            std::to_string(kInitialAnswerMs / 1000) + " s either time (" +
                            std::to_string(waited / 1000) + " s in all).";
    text += "\nWhat to try:\n";
    if (!speed.empty())
        text += "- the line speed: " + speed +
                " now (Settings, Port Settings); the module may be set to another (9600, 115200...);\n";
    text += "- the port: another port of the module may be the one that takes AT commands;\n"
            "- the module may still be starting: wait a moment and connect again;\n"
            "- CONNECT_NO_AT on the command line (quva <port> <speed> CONNECT_NO_AT) connects without the "
            "initial AT commands, for a module that answers none.";
    return text;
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
    Reading reading(io);
    reading.Start(ch);
    AtExchange ex(ch);
    ex.SetCancel(io.cancelled);
    ex.SetProgress(progress);

    LateReplyNote lateNote(*ch.Reader(), port, state);

    ex.Pause(50);
    ch.SetRts(true);
    ch.SetDtr(true);
    ex.Pause(50);
    const bool lateReplyOwed = OweLateReply(*ch.Reader(), port, state);

    if (settings.m_bSendInitialATCommands == 1) {
        int asks = 0;
        if (!InitialExchange(ex, state, lateReplyOwed, asks)) {
            if (Interrupted(ch, io, out)) return out;
            reading.Stop();
            lateNote.Record();
            channel.reset();
            const std::string speed = IsBridgePort(port) ? std::string() : settings.m_strComSpeed;
            if (!settings.m_bQuietTimeout) Box(io, TimeoutBoxText(port, speed, asks));
            Print(io, kTimeoutLine);
            return out;
        }
        IdentifyModule(ex, state, out.texts);
        if (Interrupted(ch, io, out)) return out;
        // An answer that gave no value is said, not passed over.
        if (!out.texts.missing.empty()) Print(io, NotIdentifiedLine(port, out.texts));
        ApplyIdentityTexts(out.texts, state);
        if (io.showIdentity) io.showIdentity(out.texts, state);
    }

    if (settings.m_bAutoEnterPIN != 0 && (!settings.m_strSimPin.empty() || !settings.m_strSimPinUnreadable.empty())) {
        progress("SIM PIN");
        EnterSimPin(ex, settings, io, out);
    }
    if (Interrupted(ch, io, out)) return out;

    reading.Keep();
    out.channel = std::move(channel);
    return out;
}
