#include "ConnectSequence.h"

#include "Channel.h"
#include "ChannelConfig.h"
#include "StrUtil.h"
#include "Thread.h"

std::uint8_t g_bQuietConnectTimeout = 0;

namespace {

constexpr unsigned kPinAnswerTimeoutMs = 5000;

void Box(ConnectIo& io, const std::string& text) {
    if (io.box) io.box(text);
}

void Print(ConnectIo& io, std::string_view bytes) {
    if (io.print) io.print(ident::MaskPinCommands(bytes));
}

std::string ReadReply(CChannel& ch) {
    if (ch.RxCount() <= 0) return {};
    std::string data(1024, '\0');
    int got = ch.Read(data.data(), 1024, true);
    data.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return data;
}

// The initial "ATE1" exchange. Sets the reply-mode flags; false when the
// module answered neither verbosely nor numerically.
bool InitialExchange(CChannel& ch, ModuleState& state, ConnectIo& io) {
    // The flags describe the module of this connect, not one met earlier.
    state.m_bEchoRefused = 0;
    state.m_bNumericResponses = 0;

    ch.Write(std::string_view("ATE1\r"));
    bool refused = false;
    int r = ch.WaitForEither("OK", "ERROR", 2000, &refused);
    state.m_bEchoRefused = refused ? 1 : 0;
    if (r < 0) {
        if (state.m_bEchoRefused == 0) {
            ch.FlushRx();
            ch.Write(std::string_view("ATE1\r"));
            bool refusedNumeric = false;
            r = ch.WaitForEither("0", "4", 2000, &refusedNumeric);
            if (refusedNumeric) state.m_bEchoRefused = 1;
            if (r >= 0) state.m_bNumericResponses = 1;
        }
        if (r < 0) return false;
    }
    plat::SleepMs(50);
    std::string reply = ReadReply(ch);
    if (!reply.empty()) {
        Print(io, reply);
        if (state.m_bEchoRefused == 1 && ident::ReplyEchoesAte1(reply)) state.m_bEchoRefused = 0;
    }
    ch.FlushRx();
    return true;
}

void IdentifyModule(CChannel& ch, ModuleState& state, ConnectIo& io, IdentityTexts& texts) {
    AtExchange ex(ch, [&io](std::string_view b) { Print(io, b); });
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

// Answers a SIM PIN request with the stored PIN.
void EnterSimPin(CChannel& ch, const std::string& pin, ModuleState& state, ConnectIo& io) {
    if (!state.m_strRefusedPin.empty() && pin == state.m_strRefusedPin) {
        Print(io, kPinNotResentLine);
        return;
    }
    if (!ident::IsUsableSimPin(pin)) {
        // A stored value that is not a PIN could change what the command does.
        state.m_strRefusedPin = pin;
        Box(io, kPinUnusableBox);
        return;
    }
    const bool numeric = state.m_bNumericResponses != 0;
    ch.Write(std::string_view("AT+CPIN?\r"));
    if (ch.WaitFor(numeric ? "\n0\r" : "OK", 2000) < 0) {
        ch.FlushRx();
        return;
    }
    plat::SleepMs(300);
    std::string reply = ReadReply(ch);
    if (!reply.empty()) Print(io, reply);
    // Only the SIM PIN itself is answered: "+CPIN: SIM PIN2" and other states
    // must not get it.
    if (ident::ReplyRequestsSimPin(reply)) {
        ch.FlushRx();
        std::string command = "AT+CPIN=\"" + pin + "\"\r";
        ch.Write(command);
        bool error = false;
        int r =
            ch.WaitForEither(numeric ? "0\r" : "OK", numeric ? "4\r" : "ERROR", kPinAnswerTimeoutMs, &error);
        std::string answer;
        if (r >= 0) {
            plat::SleepMs(50);
            answer = ReadReply(ch);
            if (!answer.empty()) Print(io, answer);
        }
        // The answer may be the echo only; the verdict comes from its lines.
        if (ident::ClassifyPinAnswer(answer, numeric) == ident::PinAnswer::Refused) {
            state.m_strRefusedPin = pin;
            Box(io, kPinRefusedBox);
        }
        std::fill(command.begin(), command.end(), '\0');
    }
    ch.FlushRx();
}

} // namespace

bool IsBridgePort(const std::string& port) {
    return port == kBridgePortName;
}

std::string OpenFailureText(CChannel* channel) {
    const char* reason =
        channel != nullptr && channel->Device() != nullptr ? channel->Device()->LastReason() : "";
    if (reason[0] == '\0') return str::Format("RS232 %s", channel ? channel->GetDeviceError() : "");
    // The port could not be opened or refused its settings: say why, in the
    // system's words, under the usual first line.
    return std::string(kOpenFailedLine) + "\n" + reason;
}

void FillChannelConfig(const ConnectSettings& settings, CChannelConfig& config) {
    config.m_nChnlType = CHNLTYPE_SERIAL;
    config.m_szChnlPort = str::Left(settings.m_strComPort, 1023);
    config.m_szChnlFormat =
        ChannelFormat(settings.m_nComParity, settings.m_nComDataBits, settings.m_nComStopBits);
    config.m_szChnlFlow = ChannelFlow(settings.m_nComFlowControl);
    config.m_szChnlSpeed = settings.m_strComSpeed;
    config.m_szChnlMaxSpeed = settings.m_strComSpeed;
}

ConnectOutcome RunConnectSequence(const ConnectSettings& settings, ModuleState& state, ConnectIo& io) {
    ConnectOutcome out;
    CChannelConfig config;
    FillChannelConfig(settings, config);
    if (IsBridgePort(settings.m_strComPort)) {
        // The SPI back-end over the bridge is not part of this build.
        Box(io, str::Format(kSpiNotAvailableBox, settings.m_strComPort.c_str()));
        return out;
    }

    std::unique_ptr<CChannel> channel =
        io.makeChannel ? io.makeChannel(config) : std::make_unique<CChannel>(&config);
    if (!channel || !channel->IsOpen()) {
        Box(io, OpenFailureText(channel.get()));
        return out;
    }
    CChannel& ch = *channel;

    plat::SleepMs(50);
    ch.SetRts(true);
    ch.SetDtr(true);
    plat::SleepMs(50);

    if (settings.m_bSendInitialATCommands == 1) {
        if (!InitialExchange(ch, state, io)) {
            channel.reset();
            if (g_bQuietConnectTimeout)
                g_bQuietConnectTimeout = 0;
            else
                Box(io, kTimeoutBox);
            Print(io, kTimeoutLine);
            return out;
        }
        IdentifyModule(ch, state, io, out.texts);
        ApplyIdentityTexts(out.texts, state);
        if (io.showIdentity) io.showIdentity(out.texts, state);
    }

    if (settings.m_bAutoEnterPIN != 0 && !settings.m_strSimPin.empty())
        EnterSimPin(ch, settings.m_strSimPin, state, io);

    out.channel = std::move(channel);
    return out;
}
