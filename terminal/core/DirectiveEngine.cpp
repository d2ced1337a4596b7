#include "terminal/core/DirectiveEngine.h"

#include "platform/StrUtil.h"
#include "terminal/core/HexInputModel.h"
#include "terminal/core/RestartPlan.h"
#include "terminal/core/SendExecutePlanner.h"
#include "terminal/core/ScriptState.h"

#include <algorithm>

namespace {

using D = DirectiveId;

// The part of `s` from `first` on ("" past its end), as str::Mid.
std::string_view Tail(std::string_view s, long first) {
    return s.substr(std::min(s.size(), static_cast<std::size_t>(std::max(first, 0L))));
}

std::string_view TrimmedView(std::string_view s) {
    const std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// `head` followed by `rest`, in a text of its own (the line may hold a PIN).
secret::Text Joined(std::string_view head, std::string_view rest) {
    secret::Text t;
    t.Reserve(head.size() + rest.size());
    t.Append(head);
    t.Append(rest);
    return t;
}

} // namespace

// A "ZQ##" line that is no directive (a mistyped keyword, an unlisted
// speed) or cannot run as typed is never written to the module: as text
// without a line end it would spoil the module's next command. The note
// names the line whole; Send/Execute then empties the input line as after
// a sent line.
void DirectiveEngine::Refuse(DirectiveResult& r, const std::string& text) {
    m_host.Print(text + "\r\n");
    r.refused = true;
    r.endExecution = true;
}

void DirectiveEngine::EmptyInputLine(DirectiveContext& ctx) {
    m_host.SetInputLine({});
    // With Text <-> Hex off the input line's change handler takes the (now
    // empty) input line as the current line.
    if (!ctx.textVsHex) ctx.line.Clear();
}

DirectiveResult DirectiveEngine::Run(DirectiveContext& ctx) {
    DirectiveResult r;
    r.match = RecognizeDirective(ctx.line.View());
    const DirectiveMatch& m = r.match;
    // The line as it stands (a rewrite below gives it a new buffer: read it
    // again after one). Only what is shown of it is copied into a string.
    secret::Text& line = ctx.line;
    auto view = [&ctx] { return ctx.line.View(); };
    auto text = [&ctx] { return std::string(ctx.line.View()); };

    // A directive that takes no words runs only when nothing follows it: a
    // line that goes on ("ZQ##START_LOGGINGAT+CGMI", a command typed behind a
    // directive left in the input line) is not taken for it.
    if (m.IsDirective() && !DirectiveTakesWords(m)) {
        const std::string_view rest = TrimmedView(sendexec::WithoutPeriodSuffix(Tail(view(), m.literalEnd)));
        if (!rest.empty()) {
            Refuse(r, "Not run: " + str::Left(view(), m.literalEnd) +
                          " takes nothing after it, and the line goes on with \"" + std::string(rest) +
                          "\". Nothing was sent.");
            return r;
        }
    }

    switch (m.id) {
    case D::None:
        Refuse(r, "Unknown directive: " + text());
        return r;

    case D::DtrLowDtrHigh:
        m_host.PulseDtr();
        r.handled = true;
        break;

    case D::Sleep1000:
    case D::Sleep3000:
        m_host.Sleep(m.id == D::Sleep1000 ? 1000 : 3000);
        r.handled = true;
        break;

    case D::SleepAndRunSeq:
        // The root name keeps its leading blank. The pending line is kept by
        // the host and run as it is now, whatever the input line holds when
        // the timer fires.
        line = Joined("ZQ##RUN_SEQ", Tail(view(), 21));
        m_host.SetInputLine(view());
        m_host.StartSleepAndRun(ctx.line.View());
        r.handled = true;
        break;

    case D::Connect:
        if (!m_host.IsConnected()) Post(r, cmdid::ID_SCRIPT_CONNECT, true);
        r.handled = true;
        break;

    case D::ModuleNotConnected:
        g_bDirectiveEcho = true;
        if (m_host.IsConnected()) break; // logged as a comment, nothing written
        r.handled = true;
        {
            std::string label;
            if (m_host.SelectRoot(DirectiveRootName(view(), m.argOffset, false, true), label)) {
                m_host.StopSequencing();
                m_host.StopLooping();
                m_host.ClearTreeFlags();
                m_host.Print(std::string(script::kSelfMark) + "Run Sequence  \"" + label + "\"\r\n");
                m_host.StartSequencing(1);
            }
        }
        break;

    case D::ChangeCom: {
        long pos = 0;
        str::Tokenize(view(), " ", pos);
        const std::string port = str::Trim(str::Tokenize(view(), " ", pos));
        m_host.SetComPort(port);
        Post(r, cmdid::ID_SCRIPT_RECONNECT, true);
        r.handled = true;
        break;
    }

    case D::ReconnectAt:
        if (m.speed.empty()) { // only the listed speeds are directives
            Refuse(r, "Unknown directive: " + text());
            return r;
        }
        m_host.SetComSpeed(m.speed);
        Post(r, cmdid::ID_SCRIPT_RECONNECT, true);
        r.handled = true;
        break;

    case D::StartLogging:
        if (!m_host.IsLogging()) m_host.SetLogging(true);
        r.handled = true;
        break;

    case D::StopLogging:
        r.stopLogging = true;
        r.handled = true;
        break;

    case D::TextVsHex:
        m_host.SetCheckBox(ScriptCheckBox::TextVsHex, m.value == 1);
        ctx.textVsHex = m.value == 1;
        m_host.SetInputLine({});
        m_host.SetHexInput({});
        line.Clear();
        ctx.hexLine.Clear();
        ctx.hexLineChanged = true;
        r.handled = true;
        break;

    case D::InputHex: {
        if (!ctx.textVsHex) {
            Refuse(r, "ZQ##INPUT_HEX needs the \"Text <-> Hex\" box checked: " + text());
            return r;
        }
        // The pairs may be a PIN's: upper-cased into a text of their own.
        const std::string_view typed = TrimmedView(Tail(view(), m.argOffset));
        secret::Text pairs;
        pairs.Reserve(typed.size());
        for (const char c : typed) {
            const char u = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            pairs.Append(std::string_view(&u, 1));
        }
        // Whole pairs only, blanks between them as they come; a piece that
        // is no pair refuses the line (nothing is typed, nothing sent).
        const hexinput::PairsRead read = hexinput::ReadPairs(pairs.View());
        if (!read.bad.empty()) {
            Refuse(r, "Not run: ZQ##INPUT_HEX: " + hexinput::PairsIssue(read.bad) + ". Nothing was sent.");
            return r;
        }
        if (read.bytes.empty()) {
            Refuse(r, "Not run: ZQ##INPUT_HEX names no pairs to send (ZQ##INPUT_HEX 41 54 0D). Nothing was sent.");
            return r;
        }
        ctx.hexLine = pairs;
        ctx.hexLineChanged = true;
        static constexpr char kDigits[] = "0123456789ABCDEF";
        secret::Text digits;
        digits.Reserve(2 * read.bytes.size());
        for (const char ch : read.bytes.View()) {
            const auto c = static_cast<unsigned char>(ch);
            const char pair[2] = {kDigits[c >> 4], kDigits[c & 15]};
            digits.Append(std::string_view(pair, 2));
        }
        m_host.TypeHexAndExecute(digits.View());
        r.handled = true;
        break;
    }

    case D::ShowDialogsAt:
    case D::HideDialogsAt:
        m_host.SetShowDialogsAT(m.id == D::ShowDialogsAt);
        EmptyInputLine(ctx);
        r.handled = true;
        break;

    case D::ShowAlwaysCustomDlg:
        m_host.SetScriptShowAlways(true);
        EmptyInputLine(ctx);
        r.handled = true;
        break;

    case D::DontShowAlwaysCustomDlg:
        m_host.SetScriptShowAlways(false);
        EmptyInputLine(ctx);
        m_host.CloseTerminal();
        r.handled = true;
        break;

    case D::HexView:
        m_host.SetCheckBox(ScriptCheckBox::HexView, m.value == 1);
        r.handled = true;
        break;
    case D::TimeStamp:
        m_host.SetCheckBox(ScriptCheckBox::TimeStamp, m.value == 1);
        r.handled = true;
        break;
    case D::LocalEcho:
        m_host.SetCheckBox(ScriptCheckBox::LocalEcho, m.value == 1);
        r.handled = true;
        break;
    case D::LocalEchoTimeStamp:
        m_host.SetCheckBox(ScriptCheckBox::LocalEchoTimeStamp, m.value == 1);
        r.handled = true;
        break;

    case D::BndGetLteBands:
        m_host.GetLteBands(text());
        r.handled = true;
        break;
    case D::BndSetLteBands:
        m_host.SetLteBands(text());
        r.handled = true;
        break;

    case D::Iif:
    case D::If:
        // The exchange must not share the module with a running sequence or
        // loop: both end, so the tree is left with no "looping" mark that no
        // run stands behind.
        m_host.StopLooping();
        m_host.StopSequencing();
        Post(r, cmdid::ID_DIRECTIVE_IF);
        r.handled = true;
        break;

    case D::WaitForOk:
    case D::Wait4Ok:
        m_host.StopLooping();
        m_host.StopSequencing();
        Post(r, cmdid::ID_DIRECTIVE_WAIT_FOR_OK);
        r.handled = true;
        break;

    case D::StopwatchWaitOk:
        Post(r, cmdid::ID_DIRECTIVE_STOPWATCH_WAIT_OK);
        r.handled = true;
        break;
    case D::StopwatchWaitString:
        Post(r, cmdid::ID_DIRECTIVE_STOPWATCH_WAIT_STRING);
        r.handled = true;
        break;

    case D::WaitCountForUrc:
        Post(r, cmdid::ID_DIRECTIVE_WAIT_COUNT_FOR_URC);
        r.handled = true;
        break;
    case D::WaitForUrc:
        Post(r, cmdid::ID_DIRECTIVE_WAIT_FOR_URC);
        r.handled = true;
        break;
    case D::WaitCount4Urc:
    case D::Wait4Urc:
        // The multi-row forms read the rows under the selected item when
        // their handler runs: the sequencer must not move the selection.
        m_host.StopLooping();
        m_host.StopSequencing();
        Post(r, m.id == D::WaitCount4Urc ? cmdid::ID_DIRECTIVE_WAIT_COUNT_FOR_URC
                                         : cmdid::ID_DIRECTIVE_WAIT_FOR_URC);
        r.handled = true;
        break;

    case D::WaitForString:
        Post(r, cmdid::ID_DIRECTIVE_WAIT_FOR_STRING);
        r.handled = true;
        break;
    case D::Wait4String:
        // Multi-row as well: stop like the other multi-row forms.
        m_host.StopLooping();
        m_host.StopSequencing();
        Post(r, cmdid::ID_DIRECTIVE_WAIT_FOR_STRING);
        r.handled = true;
        break;

    case D::StopWaitingForUrc:
        Post(r, cmdid::ID_DIRECTIVE_STOPWAITING_FOR_URC);
        r.handled = true;
        break;
    case D::ZeroCounterForUrc:
        Post(r, cmdid::ID_DIRECTIVE_ZEROCOUNTER_FOR_URC);
        r.handled = true;
        break;
    case D::ListWaitedUrc:
        Post(r, cmdid::ID_DIRECTIVE_LIST_WAITED_URC);
        r.handled = true;
        break;

    case D::RestartGirl:
    case D::RestartBoy:
    case D::RestartZovra: {
        const RestartKind kind = m.id == D::RestartGirl  ? RestartKind::Girl
                                 : m.id == D::RestartBoy ? RestartKind::Boy
                                                         : RestartKind::Zovra;
        r.restart = m_host.Restart(kind, text());
        if (!r.restart) Refuse(r, "The restart did not start: " + text());
        break;
    }

    case D::RunZovra: {
        // The words reach a new instance of the program: only what its own
        // command line takes may go (a command file is outside input).
        std::string why;
        if (!restart::CheckRunWords(restart::RunWords(view()), why)) {
            Refuse(r, restart::RunRefusedText(why, text()));
            break;
        }
        m_host.RunInstance(text());
        r.handled = true;
        break;
    }

    case D::EndLoop:
        line = Joined("ZQ##ITERATE", Tail(view(), 11));
        [[fallthrough]];
    case D::Iterate: {
        m_host.StopSequencing();
        std::string announce;
        const bool again = script::NextIteration(announce);
        if (!announce.empty()) m_host.Print(announce);
        RunStep(ctx, r, false, !again);
        break;
    }

    case D::ListIterationVariables:
        m_host.Print(text() + "\r\n");
        m_host.Print(script::ListIterVars());
        r.handled = true;
        break;

    case D::SetIterationVariable:
        m_host.Print(text() + "\r\n");
        if (const std::string why = script::IterVarValueProblem(str::Mid(view(), m.argOffset)); !why.empty()) {
            Refuse(r, "Not set: " + why + ". The variable keeps its value.");
            break;
        }
        if (!script::SetIterVar(str::Mid(view(), m.argOffset)))
            m_host.Print("Too much counter variables\r\nmax#: 10\r\n");
        r.handled = true;
        break;

    case D::ClearIterationVariables:
        m_host.Print(text() + "\r\n");
        script::ClearIterVars();
        r.handled = true;
        break;

    case D::SetMyT: {
        m_host.Print(text() + "\r\n");
        const std::string value = str::Mid(view(), m.argOffset);
        if (!str::Trim(value).empty() && !script::ReadsAsInt(value)) {
            Refuse(r, "Not set: the MyT period \"" + str::Trim(value) +
                          "\" is no number of milliseconds. MyT stays " + std::to_string(g_nMyT.load()) + " ms.");
            break;
        }
        if (!value.empty()) g_nMyT = str::ToInt(value);
        r.handled = true;
        break;
    }

    case D::ShowMyT:
        m_host.Print(text() + "\r\n");
        m_host.Print(str::Format("Current MyT: %d\r\n", g_nMyT.load()));
        r.handled = true;
        break;

    case D::DoLoop:
    case D::DoIter: {
        // The words start after one blank: a count glued to the keyword
        // ("ZQ##DO_ITER3,Body") would lose its first character and run a
        // loop nobody asked for.
        const char* keyword = m.id == D::DoLoop ? "ZQ##DO_LOOP" : "ZQ##DO_ITER";
        if (line.size() > 11 && view()[11] != ' ' && view()[11] != '\t') {
            Refuse(r, std::string("Not run: ") + keyword + " needs a blank before its words (" + keyword +
                          (m.id == D::DoLoop ? " <root>" : " <count>,<root>") + "), and the line goes on with \"" +
                          str::Mid(view(), 11) + "\". Nothing was sent.");
            break;
        }
        if (m.id == D::DoLoop) line = Joined("ZQ##DO_ITER 0,", Tail(view(), 12));
        const std::string args = str::Mid(view(), 12);
        long pos = 0;
        const std::string count = str::Tokenize(args, ",", pos);
        const std::string root = str::Trim(str::Tokenize(args, ",", pos));
        if (const std::string why = script::CountProblem(count); !why.empty()) {
            Refuse(r, std::string("Not run: ") + keyword + ": " + why + ". Nothing was sent.");
            break;
        }
        m_host.StopSequencing();
        // A loop over nothing is not started (it would never send a byte),
        // nor one over a root the tree lacks, nor one whose root never ends
        // a round (it would run once and look running for good).
        const std::string rootName = DirectiveRootName(str::Left(view(), 12) + root, 12, false, false);
        if (RefuseUnknownRoot(r, rootName, keyword) || RefuseRootThatSendsNothing(r, rootName, keyword)) break;
        if (!m_host.SelectedRootEndsRounds()) {
            Refuse(r, std::string(keyword) + ": \"" + rootName + "\" was not run: it holds no \"ZQ##ITERATE " +
                          rootName + "\" (or ZQ##ENDLOOP) item, so no round would end and the loop would "
                          "run once and never finish; nothing was sent");
            break;
        }
        m_host.Print(script::StartIterations(count));
        m_host.EnableStopLoop(true);
        line = Joined(view().substr(0, std::min<std::size_t>(12, line.size())), root);
        Post(r, cmdid::ID_DIRECTIVE_ACTIVE_STOPWATCH);
        RunStep(ctx, r, false, false);
        break;
    }

    case D::RunSeq:
        m_host.StopSequencing();
        if (RefuseUnknownRoot(r, DirectiveRootName(view(), 12, false, false), "ZQ##RUN_SEQ") ||
            RefuseRootThatSendsNothing(r, DirectiveRootName(view(), 12, false, false), "ZQ##RUN_SEQ"))
            break;
        RunStep(ctx, r, false, false);
        break;
    case D::BlindRunSeq:
        m_host.StopSequencing();
        if (RefuseUnknownRoot(r, DirectiveRootName(view(), 18, false, true), "ZQ##BLIND_RUN_SEQ") ||
            RefuseRootThatSendsNothing(r, DirectiveRootName(view(), 18, false, true), "ZQ##BLIND_RUN_SEQ"))
            break;
        RunStep(ctx, r, true, false);
        break;

    case D::Comment:
        g_bCommentBlock = true;
        m_host.Print(std::string(Tail(view(), m.argOffset)) + "\r\n");
        break;

    case D::ActiveStopwatch:
        Post(r, cmdid::ID_DIRECTIVE_ACTIVE_STOPWATCH);
        r.handled = true;
        break;
    case D::DeactiveStopwatch:
        Post(r, cmdid::ID_DIRECTIVE_DEACTIVE_STOPWATCH);
        r.handled = true;
        break;

    case D::ClearOutputScreen:
        m_host.ClearOutputViews();
        r.handled = true;
        break;
    }
    return r;
}

bool DirectiveEngine::RefuseUnknownRoot(DirectiveResult& r, const std::string& name, const char* keyword) {
    std::string label;
    if (m_host.SelectRoot(name, label)) return false;
    Refuse(r, std::string(keyword) + ": nothing was run: " +
                  (name.empty() ? std::string("the line names no root of the command tree")
                                : "the command tree has no root named \"" + name +
                                      "\" (names are exact, case included)") +
                  "; nothing was sent");
    return true;
}

bool DirectiveEngine::RefuseRootThatSendsNothing(DirectiveResult& r, const std::string& name,
                                                 const char* keyword) {
    std::string label;
    if (!m_host.SelectRoot(name, label)) return false;
    const std::string why = m_host.SelectedRootSendsNothing();
    if (why.empty()) return false;
    Refuse(r, std::string(keyword) + ": \"" + label + "\" was not run: " + why + "; nothing was sent");
    return true;
}

void DirectiveEngine::RunStep(DirectiveContext& ctx, DirectiveResult& r, bool blind, bool loopEnd) {
    m_host.StopSequencing();
    m_host.ClearTreeFlags();
    const std::string name = blind ? DirectiveRootName(ctx.line.View(), 18, false, true)
                                   : DirectiveRootName(ctx.line.View(), 12, loopEnd, false);
    std::string label;
    const bool found = m_host.SelectRoot(name, label);
    if (loopEnd) {
        // The loop is over: its stopwatch stops (and tells the loop's time)
        // and Stop Loop goes off, whether a root runs after it or not.
        Post(r, cmdid::ID_DIRECTIVE_DEACTIVE_STOPWATCH);
        m_host.EnableStopLoop(false);
    }
    if (loopEnd && !found) {
        m_host.SetInputLine({});
        ctx.line.Clear();
        r.endExecution = true;
        return;
    }
    r.handled = true;
    if (!found) return;
    if (!blind) m_host.Print(std::string(script::kSelfMark) + "Run Sequence  \"" + label + "\"\r\n");
    m_host.ClearSeqCallbackStop();
    m_host.StartSequencing(1);
}
