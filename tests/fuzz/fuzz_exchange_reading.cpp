// The exchange's reading over a real channel (AtExchange::Exchange on a
// pseudo-terminal): the module's bytes arrive whole, cut in two at a place
// the input chooses, and (for short replies) one byte at a time, each part
// only once the exchange has read the one before. The outcome, the final
// line and its kind, the reply (after the echo, or after the late answer to
// an earlier command), what was moved ahead of it as unread, the start of a
// line left open for the next reader, and what the channel learned (the
// result codes, the owed answer) agree however the bytes were cut. A run
// whose time ran out before all its bytes came is not compared (a machine
// too busy to hand them over in time).
//
// Input: a flags byte, a cut byte, then the module's bytes (echo included
// where the module echoes; at most 256 are used).
// Flags: bits 0-1 the request's result codes (0 verbose, 1 numeric,
// 2 either), bit 2 the echo is looked for, bit 3 the command is a dial
// ("ATD5;") rather than "AT+CSQ", bit 4 an earlier command that an exchange
// gave up on is still owed its answer, bit 5 the channel learned numeric
// result codes before, bit 6 the connect's strict form (nothing is judged
// before the echo), bit 7 the channel learned that the echo is missing.
#include "Pellam/Channel.h"
#include "Pellam/ChannelConfig.h"
#include "exchange/core/AtExchange.h"
#include "tests/fuzz/FuzzSupport.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// One pseudo-terminal and one channel on it for the whole run.
struct Port {
    int master = -1;
    int slave = -1; // kept open: the port never hangs up between inputs
    std::unique_ptr<CChannel> channel;

    Port() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        const char* name = ptsname(master);
        if (name == nullptr) return;
        const std::string path = name;
        slave = open(path.c_str(), O_RDWR | O_NOCTTY);
        if (slave < 0) return;
        termios t{};
        if (tcgetattr(slave, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(slave, TCSANOW, &t);
        }
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        CChannelConfig cfg;
        cfg.m_nChnlType = CHNLTYPE_SERIAL;
        cfg.m_szChnlPort = path;
        cfg.m_szChnlSpeed = "115200";
        cfg.m_szChnlFormat = "N81";
        cfg.m_szChnlFlow = "N";
        channel = std::make_unique<CChannel>(&cfg);
    }
    bool Usable() const { return channel && channel->IsOpen(); }
    // What the exchange wrote, thrown away (the module side reads it).
    void DrainMaster() const {
        char buf[512];
        while (read(master, buf, sizeof buf) > 0) {
        }
    }
    // Writes `bytes` as the module and waits until the channel holds them.
    bool Send(std::string_view bytes) const {
        const int before = channel->RxCount();
        std::size_t done = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (done < bytes.size()) {
            const ssize_t w = write(master, bytes.data() + done, bytes.size() - done);
            if (w > 0) done += static_cast<std::size_t>(w);
            if (std::chrono::steady_clock::now() > end) return false;
            if (w <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        while (channel->RxCount() < before + static_cast<int>(bytes.size())) {
            if (std::chrono::steady_clock::now() > end) return false;
            channel->WaitData(2);
        }
        return true;
    }
};

Port& ThePort() {
    static Port port;
    return port;
}

struct Verdict {
    AtOutcome outcome = AtOutcome::NotSent;
    atreply::FinalKind kind = atreply::FinalKind::None;
    std::string finalLine, reply, drained;
    std::string open; // the start of a line left on the channel for the next reader
    CChannel::ResultForm form = CChannel::ResultForm::Unknown;
    bool stillOwed = false;
    bool operator==(const Verdict& o) const {
        return outcome == o.outcome && kind == o.kind && finalLine == o.finalLine && reply == o.reply &&
               drained == o.drained && open == o.open && form == o.form && stillOwed == o.stillOwed;
    }
};

struct Setup {
    atreply::ResultCodes codes = atreply::ResultCodes::Verbose;
    bool echo = false, dial = false, owed = false, numericLearned = false, strict = false,
         echoMissing = false;
};

// One exchange whose reply comes in `parts`; false when its time ran out
// before every part came (nothing to compare).
bool Run(const Setup& s, const std::vector<std::string>& parts, Verdict& v) {
    Port& port = ThePort();
    CChannel& ch = *port.channel;
    ch.FlushRx();
    ch.TakeOpenLine(); // what the run before left open is not this run's
    port.DrainMaster();
    ch.SetEchoMissing(s.echoMissing);
    ch.SetLearnedResultForm(s.numericLearned ? CChannel::ResultForm::Numeric : CChannel::ResultForm::Unknown);
    CChannel::Unanswered owed;
    if (s.owed) owed.until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    ch.SetLastUnanswered(owed);

    std::size_t next = 0, read = 0, sent = 0;
    bool handed = true;
    auto deliver = [&] {
        if (next >= parts.size()) return;
        handed = handed && port.Send(parts[next]);
        sent += parts[next].size();
        ++next;
    };
    AtExchange ex(ch, nullptr);
    ex.SetReadTap([&](std::string_view bytes) {
        read += bytes.size();
        if (read >= sent) deliver();
    });
    AtRequest rq;
    rq.command = s.dial ? "ATD5;\r" : "AT+CSQ\r";
    rq.timeoutMs = 300;
    rq.echo = s.echo;
    rq.echoFirst = s.strict && s.echo;
    rq.codes = s.codes;
    rq.show = false;
    rq.drain = false;
    rq.beforeWrite = deliver;
    const AtReply r = ex.Exchange(rq);
    port.DrainMaster();
    if (!handed) return false;
    if (next < parts.size() && !r.Answered()) return false; // the time ran out first
    v.outcome = r.outcome;
    v.kind = r.finalKind;
    v.finalLine = r.finalLine;
    v.reply = std::string(r.Reply());
    v.drained = r.drained;
    v.open = ch.TakeOpenLine();
    v.form = ch.LearnedResultForm();
    v.stillOwed = ch.LastUnanswered().until != std::chrono::steady_clock::time_point();

    // What holds for every reading.
    FUZZ_CHECK(r.replyBegin <= r.replyEnd && r.replyEnd <= r.finalEnd && r.finalEnd <= r.text.size());
    if (r.outcome == AtOutcome::Ok || r.outcome == AtOutcome::Error) {
        FUZZ_CHECK(atreply::IsFinalResultLine(r.finalLine, atreply::ResultCodes::Either,
                                              atreply::DrawsCallProgress(rq.command)));
        FUZZ_CHECK((r.outcome == AtOutcome::Error) ==
                   atreply::IsErrorResultLine(r.finalLine, atreply::ResultCodes::Either,
                                              atreply::DrawsCallProgress(rq.command)));
        FUZZ_CHECK(r.finalKind != atreply::FinalKind::None);
        // A call's words end only a dial.
        if (!s.dial) FUZZ_CHECK(!atreply::IsCallEndWord(r.finalLine, atreply::ResultCodes::Either));
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || !ThePort().Usable()) return 0;
    const uint8_t flags = data[0];
    const std::size_t cutByte = data[1];
    std::string bytes(fuzz::Bytes(data + 2, std::min<std::size_t>(size - 2, 256)));
    if (bytes.empty()) return 0;
    Setup s;
    s.codes = (flags & 3) == 1   ? atreply::ResultCodes::Numeric
              : (flags & 3) >= 2 ? atreply::ResultCodes::Either
                                 : atreply::ResultCodes::Verbose;
    s.echo = (flags & 4) != 0;
    s.dial = (flags & 8) != 0;
    s.owed = (flags & 16) != 0;
    s.numericLearned = (flags & 32) != 0;
    s.strict = (flags & 64) != 0;
    s.echoMissing = (flags & 128) != 0;

    Verdict whole;
    if (!Run(s, {bytes}, whole)) return 0;
    const std::size_t cut = 1 + cutByte % bytes.size();
    if (cut < bytes.size()) {
        Verdict two;
        if (Run(s, {bytes.substr(0, cut), bytes.substr(cut)}, two) && !(two == whole))
            FUZZ_FAIL("cut in two, the reading differs");
    }
    if (bytes.size() <= 48) {
        std::vector<std::string> ones;
        for (char c : bytes)
            ones.emplace_back(1, c);
        Verdict each;
        if (Run(s, ones, each) && !(each == whole)) FUZZ_FAIL("byte by byte, the reading differs");
    }
    return 0;
}
