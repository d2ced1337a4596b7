// The network analyzer's engine, driven by what the module answers and by
// the engineer's actions in any order: every reply it reads reaches its
// parsers (registration, operator table, registered network, mode lists and
// settings, serving cell, cell tables, operator scan) and its views.
//
// Input: a flags byte, then parts separated by 0x01. The first part is the
// engineer's actions, one byte each (below). Every further part is one reply:
// the command it answers (without its CR), 0x02, an outcome digit ('0' Ok,
// '1' Error, '2' no answer in time, '3' stopped) and the reply after the
// echo, up to the final result line. A command's replies are given in the
// order it is asked; one asked more often, or not given, gets no answer in
// time. Flags: bits 0-1 choose the module (its model and bands).
//
// Properties:
//  - a selected operator row, mode or IoT entry is one that is shown (or none);
//  - every command ends with CR; exchanges and pauses come only inside an
//    action (BeginAction .. EndAction, never nested), none after the
//    action's Cancel and none once the module is gone;
//  - the same outcome whether the replies come at once (inside the Exchange
//    call) or later (queued, run once the call has returned): the commands
//    and pauses asked, the views and the kept state agree.
// A third run lets the actions come while replies are still queued (the
// engineer presses buttons while the module answers, cancels, the module
// goes) and checks the first two properties.
#include "tests/fuzz/FuzzSupport.h"
#include "tools/core/NetAnalyzerEngine.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr char kReplySeparator = '\x02';

struct Reply {
    net::NetOutcome outcome = net::NetOutcome::TimedOut;
    std::string text;
};

class FuzzIo : public net::NetIo {
public:
    enum class Mode { AtOnce, Later };
    FuzzIo(const std::map<std::string, std::vector<Reply>>& replies, Mode mode)
        : m_replies(replies), m_mode(mode) {}

    void Exchange(const net::NetRequest& request, std::function<void(net::NetReply)> done) override {
        FUZZ_CHECK(m_inAction && !m_cancelled && !gone);
        FUZZ_CHECK(!request.command.empty() && request.command.back() == '\r');
        std::string command = request.command;
        command.pop_back();
        record += "> " + request.command + " " + std::to_string(request.timeoutMs) + (request.show ? "" : " hidden") +
                  "\n";
        net::NetReply r;
        const std::vector<Reply>* given = nullptr;
        if (auto it = m_replies.find(command); it != m_replies.end()) given = &it->second;
        const std::size_t asked = m_asked[command]++;
        if (given != nullptr && asked < given->size()) {
            r.outcome = (*given)[asked].outcome;
            r.reply = (*given)[asked].text;
        } else {
            r.outcome = net::NetOutcome::TimedOut;
        }
        if (r.outcome == net::NetOutcome::Error) r.finalLine = "ERROR";
        Deliver([done = std::move(done), r] { done(r); });
    }
    void Wait(int ms, std::function<void()> done) override {
        FUZZ_CHECK(m_inAction && !m_cancelled && !gone);
        FUZZ_CHECK(ms >= 0);
        record += "pause " + std::to_string(ms) + "\n";
        Deliver(std::move(done));
    }
    void Cancel() override {
        FUZZ_CHECK(m_inAction);
        m_cancelled = true;
    }
    void BeginAction(const std::string& what) override {
        FUZZ_CHECK(!m_inAction && !gone);
        m_inAction = true;
        m_cancelled = false;
        record += "begin " + what + "\n";
    }
    void EndAction() override {
        FUZZ_CHECK(m_inAction);
        m_inAction = false;
        record += "end\n";
    }

    // Runs the queued replies (and those they cause) until none is left.
    void Pump() {
        while (!m_queue.empty()) {
            auto f = std::move(m_queue.front());
            m_queue.pop_front();
            f();
        }
    }
    bool InAction() const { return m_inAction; }

    std::string record;
    bool gone = false;

private:
    void Deliver(std::function<void()> f) {
        if (m_mode == Mode::AtOnce)
            f();
        else
            m_queue.push_back(std::move(f));
    }

    const std::map<std::string, std::vector<Reply>>& m_replies;
    Mode m_mode;
    std::map<std::string, std::size_t> m_asked;
    std::deque<std::function<void()>> m_queue;
    bool m_inAction = false;
    bool m_cancelled = false;
};

void CheckViews(const net::NetworkAnalyzerEngine& e) {
    const net::GeneralView& g = e.general;
    FUZZ_CHECK(g.selectedOperator >= -1 && g.selectedOperator < static_cast<int>(g.operatorRows.size()));
    const int modes = static_cast<int>(g.modeEntries.size());
    FUZZ_CHECK(g.modeCurrent >= -1 && g.modeCurrent < modes);
    FUZZ_CHECK(g.modeSelected >= -1 && g.modeSelected < modes);
    const int iots = static_cast<int>(g.iotEntries.size());
    FUZZ_CHECK(g.iotCurrent >= -1 && g.iotCurrent < iots);
    FUZZ_CHECK(g.iotSelected >= -1 && g.iotSelected < iots);
    for (const auto& row : e.cells.rows)
        FUZZ_CHECK(row.size() <= e.cells.columns.size());
    FUZZ_CHECK(e.activeTab == 0 || e.activeTab == 1);
}

std::string Describe(const net::NetworkAnalyzerEngine& e) {
    std::string s;
    auto add = [&s](const std::string& v) { s += v + "|"; };
    auto field = [&](const net::ValueField& f) { add(f.text + (f.labelEnabled ? "+" : "-")); };
    const net::GeneralView& g = e.general;
    for (const net::ValueField* f : {&g.simOperator, &g.imsi, &g.swRelease, &g.imei, &g.iccid, &g.mccMnc, &g.curTech,
                                     &g.networkName, &g.selectionMode})
        field(*f);
    add(g.regText);
    for (bool b : {g.regLabelEnabled, g.autoSelEnabled, g.refreshEnabled, g.operatorListEnabled,
                   g.selectOperatorEnabled, g.modeComboEnabled, g.selectModeEnabled, g.iotEnabled,
                   g.selectIoTEnabled, e.cells.refreshTableEnabled, e.Busy(), e.Gone()})
        s += b ? '1' : '0';
    for (const auto& row : g.operatorRows)
        for (const std::string& c : row)
            add(c);
    for (const std::string& m : g.modeEntries)
        add(m);
    for (const std::string& m : g.iotEntries)
        add(m);
    for (int v : {g.selectedOperator, g.modeCurrent, g.modeSelected, g.iotCurrent, g.iotSelected, e.activeTab})
        add(std::to_string(v));
    add(g.operatorNote);
    const net::CellsView& c = e.cells;
    add(c.accessTechLine);
    add(c.servingLine);
    add(c.gsmBand.text + (c.gsmBand.enabled ? "+" : "-"));
    add(c.umtsBand.text + (c.umtsBand.enabled ? "+" : "-"));
    for (const auto& col : c.columns)
        add(std::string(col.title));
    for (const auto& row : c.rows)
        for (const std::string& v : row)
            add(v);
    const net::AnalyzerState& st = e.State();
    for (const std::string* v : {&st.networkOperator, &st.techGeneration, &st.accessTech, &st.moniText,
                                 &st.moniTableText, &st.copnCache, &st.simOperatorName})
        add(*v);
    for (int v : {st.currentAcT, st.registrationState, st.iotSupported ? 1 : 0})
        add(std::to_string(v));
    for (int v : st.offeredModes)
        add(std::to_string(v));
    for (int v : st.offeredIoT)
        add(std::to_string(v));
    add(e.GoneText());
    return s;
}

net::ModuleFacts FactsFor(unsigned flags) {
    static const char* const kModels[] = {"KX-100", "KX-250", "KX-310", ""};
    static const char* const kBands[] = {"0,5,80800C5", "", "3,1", "x"};
    net::ModuleFacts f;
    f.imei = "351234567890123";
    f.imsi = "310410123456789";
    f.mccMnc = "310410";
    f.iccid = "89014101234567890123";
    f.fwRelease = "01.02.003";
    f.model = kModels[flags & 3];
    f.currentBands = kBands[(flags >> 2) & 3];
    return f;
}

// One action; `arg` from the high bits of its byte (-1 .. 14).
void Act(net::NetworkAnalyzerEngine& e, FuzzIo& io, unsigned char b) {
    const int arg = static_cast<int>(b >> 4) - 1;
    switch (b & 15) {
    case 0:
        e.Open();
        break;
    case 1:
        e.Refresh();
        break;
    case 2:
        e.RefreshTable();
        break;
    case 3:
        e.ScanOperators();
        break;
    case 4:
        e.SelectOperator();
        break;
    case 5:
        e.AutomaticSelection();
        break;
    case 6:
        e.SelectMode();
        break;
    case 7:
        e.SelectIoT();
        break;
    case 8:
        e.OperatorItemChanging(arg);
        break;
    case 9:
        e.OperatorClick();
        break;
    case 10:
        e.OperatorDoubleClick();
        break;
    case 11:
        e.ModeChanged(arg);
        break;
    case 12:
        e.IoTChanged(arg);
        break;
    case 13:
        e.Cancel();
        break;
    case 14:
        io.Pump();
        break;
    default:
        if (arg >= 12) {
            io.gone = true;
            e.ModuleGone("Port /dev/ttyUSB0 lost: hang-up");
        }
        break;
    }
}

struct Run {
    std::string record;
    std::vector<std::string> views; // after each action
};

// Runs the actions; with `settle` the queued replies are run after each
// action, so that each one ends before the next comes.
Run Drive(std::string_view actions, unsigned flags, const std::map<std::string, std::vector<Reply>>& replies,
          FuzzIo::Mode mode, bool settle) {
    net::AnalyzerState state;
    FuzzIo io(replies, mode);
    Run run;
    {
        net::NetworkAnalyzerEngine engine(state, io, [flags] { return FactsFor(flags); });
        int changes = 0;
        engine.m_fnChanged = [&] {
            ++changes;
            CheckViews(engine);
        };
        for (unsigned char b : actions) {
            Act(engine, io, b);
            if (settle) io.Pump();
            CheckViews(engine);
            FUZZ_CHECK(engine.Busy() == io.InAction());
            run.views.push_back(Describe(engine));
        }
        io.Pump();
        FUZZ_CHECK(!engine.Busy() && !io.InAction());
        run.views.push_back(Describe(engine));
        (void)changes;
    }
    run.record = io.record;
    return run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::Bytes(data, size);
    const unsigned flags = fuzz::TakeFlags(input);
    const std::vector<std::string_view> parts = fuzz::Split(input);
    std::string_view actions = parts[0];
    if (actions.size() > 64) actions = actions.substr(0, 64);
    std::map<std::string, std::vector<Reply>> replies;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string_view p = parts[i];
        const std::size_t sep = p.find(kReplySeparator);
        if (sep == std::string_view::npos) continue;
        Reply r;
        std::string_view rest = p.substr(sep + 1);
        if (!rest.empty()) {
            switch (rest[0]) {
            case '0':
                r.outcome = net::NetOutcome::Ok;
                break;
            case '1':
                r.outcome = net::NetOutcome::Error;
                break;
            case '3':
                r.outcome = net::NetOutcome::Stopped;
                break;
            default:
                r.outcome = net::NetOutcome::TimedOut;
                break;
            }
            rest.remove_prefix(1);
        }
        r.text = std::string(rest);
        replies[std::string(p.substr(0, sep))].push_back(std::move(r));
    }

    const Run atOnce = Drive(actions, flags, replies, FuzzIo::Mode::AtOnce, true);
    const Run later = Drive(actions, flags, replies, FuzzIo::Mode::Later, true);
    FUZZ_CHECK(atOnce.record == later.record);
    FUZZ_CHECK(atOnce.views == later.views);
    (void)Drive(actions, flags, replies, FuzzIo::Mode::Later, false);
    return 0;
}
