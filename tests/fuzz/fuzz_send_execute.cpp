// Send/Execute with the directive interpreter: lines as typed, run from the
// tree or the sequencer, one after the other, so that the script state
// (iteration variables, loops, MyT, comment marks) carries from line to
// line as it does in the terminal.
//
// Input: two option bytes, then the lines separated by 0x01.
//   byte 0: bit 0 port open, 1 Local Echo, 2 echo time stamp, 3 Hex view,
//           4 "Password:" prompt, 5 "Username:" prompt, 6 copied from the
//           Text view, 7 <APN>/<MyNum> replacement on
//   byte 1: bits 0-1 origin, 2 item with its own font, 3 Text <-> Hex,
//           4 control-key send, 5 connected, 6 roots exist, 7 restarts start
// Properties: a line sent after a password prompt never shows in the log or
// the echoes, nor does the PIN of an "AT+CPIN=" command or of a service
// string that changes or unblocks one; what is written is the line (or the hex input's bytes)
// with its CR; dispatched commands carry the line they were dispatched with; the comment marks end with every
// execution; script counters never overflow.
#include "terminal/core/DirectiveEngine.h"
#include "terminal/core/ScriptState.h"
#include "terminal/core/SendExecutePlanner.h"
#include "terminal/core/TerminalHex.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/PinChecks.h"

namespace {

// The terminal as the interpreter sees it: it records and never waits.
class StubTerminal : public IDirectiveHost, public ISendInputSink {
public:
    bool connected = false;
    bool rootsExist = false;
    bool restarts = false;
    bool logging = false;
    std::string inputLine, hexInput;
    std::vector<std::string> followUps; // lines to run later, as the timers would
    size_t printed = 0;

    bool IsConnected() override { return connected; }
    void Print(const std::string& text) override { printed += text.size(); }
    void Sleep(int ms) override { FUZZ_CHECK(ms > 0); }
    void StartSleepAndRun(std::string_view line) override { followUps.emplace_back(line); }
    void SetComSpeed(const std::string& speed) override { FUZZ_CHECK(!speed.empty()); }
    void SetComPort(const std::string&) override {}
    bool IsLogging() override { return logging; }
    void SetLogging(bool on) override { logging = on; }
    void SetCheckBox(ScriptCheckBox, bool) override {}
    void SetInputLine(std::string_view text) override { inputLine = text; }
    void SetHexInput(std::string_view text) override { hexInput = text; }
    void TypeHexAndExecute(std::string_view digits) override {
        for (char c : digits)
            FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    }
    void SetShowDialogsAT(bool) override {}
    void SetScriptShowAlways(bool) override {}
    void CloseTerminal() override {}
    void PulseDtr() override {}
    void GetLteBands(const std::string&) override {}
    void SetLteBands(const std::string&) override {}
    bool Restart(RestartKind, const std::string&) override { return restarts; }
    void RunInstance(const std::string&) override {}
    void ClearOutputViews() override {}
    void StopSequencing() override {}
    void StopLooping() override {}
    void ClearTreeFlags() override {}
    bool SelectRoot(const std::string& name, std::string& label) override {
        if (!rootsExist || name.empty()) return false;
        label = name;
        return true;
    }
    void StartSequencing(int groups) override { FUZZ_CHECK(groups >= 1); }
    void ClearSeqCallbackStop() override {}
    void EnableStopLoop(bool) override {}
};

// What follows a record's direction prefix holds only asterisks and the
// blanks and line ends that keep the shape.
void CheckMasked(std::string_view shown) {
    for (char c : shown)
        FUZZ_CHECK(c == '*' || c == ' ' || c == '\r' || c == '\n');
}

// No PIN in what is shown: neither in an "AT+CPIN=" command nor in a
// service string that changes or unblocks one.
void CheckNoPin(std::string_view shown) {
    fuzz::CheckNoPin(shown);
    fuzz::CheckNoServicePin(shown);
}

// The bytes a hex echo shows: its leading pairs, a masked pair as '*'.
std::string ShownHexBytes(std::string_view hex) {
    std::string bytes;
    for (size_t pos = 0; pos + 1 < hex.size(); pos += 3) {
        if (hex[pos] == '*' && hex[pos + 1] == '*') {
            bytes += '*';
            continue;
        }
        const int hi = HexDigitValue(hex[pos]), lo = HexDigitValue(hex[pos + 1]);
        if (hi < 0 || lo < 0) break;
        bytes += static_cast<char>(hi * 16 + lo);
    }
    return bytes;
}

std::string_view AfterPrefix(std::string_view record) {
    for (std::string_view p : {">>>:  ZOVRA cmd: ", ">>>:  ", "###:  "})
        if (record.substr(0, p.size()) == p) return record.substr(p.size());
    FUZZ_FAIL("a log record without its direction prefix");
    return {};
}

bool IsCommand(std::string_view bytes) {
    const size_t start = bytes.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || bytes.size() - start < 2) return false;
    return (bytes[start] == 'A' || bytes[start] == 'a') &&
           (bytes[start + 1] == 'T' || bytes[start + 1] == 't');
}

void RunLine(SendExecutePlanner& planner, const SendInput& in) {
    const SendPlan plan = planner.Plan(in);

    FUZZ_CHECK(!g_bCommentBlock && !g_bDirectiveEcho);
    for (const PostedCommand& post : plan.directive.posts)
        FUZZ_CHECK(post.line == plan.currentLine.View());
    if (plan.directive.endExecution) {
        FUZZ_CHECK(!plan.log && !plan.write);
        return;
    }

    if (plan.log) {
        const std::string_view shown = AfterPrefix(plan.logLine);
        if (in.passwordPrompt) CheckMasked(shown);
        // The hex input's text is logged as hex pairs.
        CheckNoPin(in.textVsHex ? ShownHexBytes(shown) : std::string(shown));
    }
    if (plan.showLocalEcho) CheckNoPin(plan.localEcho);
    if (plan.showHexEcho) {
        const std::string_view echo = std::string_view(plan.hexEcho).substr(14);
        const size_t bracket = echo.find("  *** [");
        FUZZ_CHECK(bracket != std::string_view::npos);
        CheckNoPin(ShownHexBytes(echo.substr(0, bracket)));
        CheckNoPin(echo.substr(bracket));
    }
    if (in.passwordPrompt) {
        if (plan.showLocalEcho) {
            std::string_view echo = plan.localEcho;
            if (in.showTimeOut) echo.remove_prefix(14);
            CheckMasked(echo);
        }
        if (plan.showHexEcho) {
            std::string_view echo = plan.hexEcho;
            echo.remove_prefix(14);
            const size_t bracket = echo.find("  *** [");
            FUZZ_CHECK(bracket != std::string_view::npos);
            CheckMasked(echo.substr(0, bracket));
            FUZZ_CHECK(echo.substr(echo.size() - 3) == "]\r\n");
            CheckMasked(echo.substr(bracket + 7, echo.size() - bracket - 10));
        }
    }
    if (plan.write) {
        FUZZ_CHECK(in.channelOpen && plan.log && !plan.bytes.empty());
        FUZZ_CHECK(plan.clearInput);
        // A command goes out with its CR (other text, such as a message body
        // before its Ctrl-Z, goes as it is).
        if (!in.textVsHex && IsCommand(plan.bytes.View())) FUZZ_CHECK(plan.bytes.View().back() == '\r');
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input = fuzz::Bytes(data, size);
    const unsigned a = fuzz::TakeFlags(input);
    const unsigned b = fuzz::TakeFlags(input);

    ResetScriptGlobals();
    StubTerminal term;
    term.connected = (b & 32) != 0;
    term.rootsExist = (b & 64) != 0;
    term.restarts = (b & 128) != 0;
    DirectiveEngine engine(term);
    SendExecutePlanner planner(&engine, term);

    SendInput base;
    base.channelOpen = (a & 1) != 0;
    base.showAlways = (a & 2) != 0;
    base.showTimeOut = (a & 4) != 0;
    base.hexView = (a & 8) != 0;
    base.passwordPrompt = (a & 16) != 0;
    base.usernamePrompt = (a & 32) != 0;
    base.lineFromOutput = (a & 64) != 0;
    base.autoEnterApn = base.autoCheckMyNum = (a & 128) != 0;
    base.apn = "internet.example";
    base.myNum = "+4915100000000";
    base.origin = static_cast<SendOrigin>(b & 3);
    base.itemHasOwnFont = (b & 4) != 0;
    base.textVsHex = (b & 8) != 0;
    base.ctrlKeySend = (b & 16) != 0;
    base.clock = {23, 59, 59, 999};

    for (std::string_view line : fuzz::Split(input)) {
        SendInput in = base;
        in.inputLine = std::string(line);
        // With Text <-> Hex the hex input mirrors the line; a line that holds
        // a blank every third place is taken as typed hex text itself.
        in.hexLine = line.size() >= 3 && line[2] == ' ' ? secret::Text(line) : sendexec::BytesToHexText(line);
        RunLine(planner, in);
    }
    // The delayed runs of "ZQ##SLEEP_AND_RUN_SEQ", as their timer fires.
    for (size_t i = 0; i < term.followUps.size() && i < 8; ++i) {
        SendInput in = base;
        in.origin = SendOrigin::FollowUp;
        in.inputLine = term.followUps[i];
        in.hexLine = sendexec::BytesToHexText(in.inputLine.View());
        RunLine(planner, in);
    }
    return 0;
}
