/*
 * Turns a left-trimmed script line into a DirectiveMatch by walking one ordered keyword table, and
 * cuts up the argument text behind the keyword. RecognizeDirective comes first;
 * DirectiveTakesWords reads its id and speed, and its argOffset fits the offset that DirectiveArgs
 * and DirectiveRootName take. Table order is part of the behaviour: the first match wins, literal
 * numbers are row positions, and the speed rows must directly follow their base row.
 */
#include "terminal/core/DirectiveTable.h"

#include "platform/StrUtil.h"

#include <cstring>

namespace {

using D = DirectiveId;

// The speed forms of "ZQ##RECONNECT_AT" carry their speed as value; they are
// compared only after the base keyword matched.
const std::vector<DirectiveKeyword> kKeywords = {
    {"ZQ##SLEEP_1000", D::Sleep1000, -1},
    {"ZQ##SLEEP_3000", D::Sleep3000, -1},
    {"ZQ##SLEEP_AND_RUN_SEQ", D::SleepAndRunSeq, -1},
    {"ZQ##CONNECT", D::Connect, -1},
    {"ZQ##MODULE_NOT_CONNECTED", D::ModuleNotConnected, -1},
    {"ZQ##RECONNECT_AT", D::ReconnectAt, -1},
    {"ZQ##RECONNECT_AT 110", D::ReconnectAt, 110},
    {"ZQ##RECONNECT_AT 300", D::ReconnectAt, 300},
    {"ZQ##RECONNECT_AT 600", D::ReconnectAt, 600},
    {"ZQ##RECONNECT_AT 1200", D::ReconnectAt, 1200},
    {"ZQ##RECONNECT_AT 2400", D::ReconnectAt, 2400},
    {"ZQ##RECONNECT_AT 4800", D::ReconnectAt, 4800},
    {"ZQ##RECONNECT_AT 9600", D::ReconnectAt, 9600},
    {"ZQ##RECONNECT_AT 14400", D::ReconnectAt, 14400},
    {"ZQ##RECONNECT_AT 19200", D::ReconnectAt, 19200},
    {"ZQ##RECONNECT_AT 28800", D::ReconnectAt, 28800},
    {"ZQ##RECONNECT_AT 38400", D::ReconnectAt, 38400},
    {"ZQ##RECONNECT_AT 57600", D::ReconnectAt, 57600},
    {"ZQ##RECONNECT_AT 115200", D::ReconnectAt, 115200},
    {"ZQ##RECONNECT_AT 230400", D::ReconnectAt, 230400},
    {"ZQ##RECONNECT_AT 460800", D::ReconnectAt, 460800},
    {"ZQ##RECONNECT_AT 921600", D::ReconnectAt, 921600},
    {"ZQ##CHANGE_COM", D::ChangeCom, -1},
    {"ZQ##START_LOGGING", D::StartLogging, -1},
    {"ZQ##STOP_LOGGING", D::StopLogging, -1},
    {"ZQ##TEXT_VS_HEX YES", D::TextVsHex, 1},
    {"ZQ##TEXT_VS_HEX 1", D::TextVsHex, 1},
    {"ZQ##TEXT_VS_HEX NO", D::TextVsHex, 0},
    {"ZQ##TEXT_VS_HEX 0", D::TextVsHex, 0},
    {"ZQ##INPUT_HEX", D::InputHex, -1},
    {"ZQ##SHOW_DIALOGS_AT", D::ShowDialogsAt, -1},
    {"ZQ##HIDE_DIALOGS_AT", D::HideDialogsAt, -1},
    {"ZQ##SHOW_ALWAYS_CUSTOMDLG", D::ShowAlwaysCustomDlg, -1},
    {"ZQ##DONT_SHOW_ALWAYS_CUSTOMDLG", D::DontShowAlwaysCustomDlg, -1},
    {"ZQ##HEX_VIEW YES", D::HexView, 1},
    {"ZQ##HEX_VIEW 1", D::HexView, 1},
    {"ZQ##HEX_VIEW NO", D::HexView, 0},
    {"ZQ##HEX_VIEW 0", D::HexView, 0},
    {"ZQ##TIME_STAMP YES", D::TimeStamp, 1},
    {"ZQ##TIME_STAMP 1", D::TimeStamp, 1},
    {"ZQ##TIME_STAMP NO", D::TimeStamp, 0},
    {"ZQ##TIME_STAMP 0", D::TimeStamp, 0},
    {"ZQ##LOCAL_ECHO YES", D::LocalEcho, 1},
    {"ZQ##LOCAL_ECHO 1", D::LocalEcho, 1},
    {"ZQ##LOCAL_ECHO NO", D::LocalEcho, 0},
    {"ZQ##LOCAL_ECHO 0", D::LocalEcho, 0},
    {"ZQ##LOCAL_ECHO_TIME_STAMP YES", D::LocalEchoTimeStamp, 1},
    {"ZQ##LOCAL_ECHO_TIME_STAMP 1", D::LocalEchoTimeStamp, 1},
    {"ZQ##LOCAL_ECHO_TIME_STAMP NO", D::LocalEchoTimeStamp, 0},
    {"ZQ##LOCAL_ECHO_TIME_STAMP 0", D::LocalEchoTimeStamp, 0},
    {"ZQ##DTR_LOW_DTR_HIGH", D::DtrLowDtrHigh, -1},
    {"ZQ##BND_GET_LTE_BANDS", D::BndGetLteBands, -1},
    {"ZQ##BND_SET_LTE_BANDS", D::BndSetLteBands, -1},
    {"ZQ##IIF", D::Iif, -1},
    {"ZQ##IF", D::If, -1},
    {"ZQ##WAIT_FOR_OK", D::WaitForOk, -1},
    {"ZQ##WAIT_4_OK", D::Wait4Ok, -1},
    {"ZQ##ACTIVE__STOPWATCH__AND_WAIT_FOR_OK", D::StopwatchWaitOk, -1},
    {"ZQ##ACTIVE__STOPWATCH__AND_WAIT_FOR_STRING", D::StopwatchWaitString, -1},
    {"ZQ##WAIT&COUNT_FOR_URC", D::WaitCountForUrc, -1},
    {"ZQ##WAIT_FOR_URC", D::WaitForUrc, -1},
    {"ZQ##WAIT&COUNT_4_URC", D::WaitCount4Urc, -1},
    {"ZQ##WAIT_4_URC", D::Wait4Urc, -1},
    {"ZQ##WAIT_FOR_STRING", D::WaitForString, -1},
    {"ZQ##WAIT_4_STRING", D::Wait4String, -1},
    {"ZQ##STOPWAITING_FOR_URC", D::StopWaitingForUrc, -1},
    {"ZQ##ZEROCOUNTER_FOR_URC", D::ZeroCounterForUrc, -1},
    {"ZQ##LIST_WAITED_URC", D::ListWaitedUrc, -1},
    {"ZQ##RESTART_GIRL", D::RestartGirl, -1},
    {"ZQ##RESTART_BOY", D::RestartBoy, -1},
    {"ZQ##RESTART_ZOVRA", D::RestartZovra, -1},
    {"ZQ##RUN_ZOVRA", D::RunZovra, -1},
    {"ZQ##LIST_ITERATION_VARIABLES", D::ListIterationVariables, -1},
    {"ZQ##SET_ITERATION_VARIABLE", D::SetIterationVariable, -1},
    {"ZQ##CLEAR_ITERATION_VARIABLES", D::ClearIterationVariables, -1},
    {"ZQ##ITERATE", D::Iterate, -1},
    {"ZQ##DO_ITER", D::DoIter, -1},
    {"ZQ##SET_MYT", D::SetMyT, -1},
    {"ZQ##SHOW_MYT", D::ShowMyT, -1},
    {"ZQ##DO_LOOP", D::DoLoop, -1},
    {"ZQ##ENDLOOP", D::EndLoop, -1},
    {"ZQ##RUN_SEQ", D::RunSeq, -1},
    {"ZQ##BLIND_RUN_SEQ", D::BlindRunSeq, -1},
    {"ZQ##COMMENT", D::Comment, -1},
    {"ZQ##ACTIVE_STOPWATCH", D::ActiveStopwatch, -1},
    {"ZQ##DEACTIVE_STOPWATCH", D::DeactiveStopwatch, -1},
    {"ZQ##CLEAR_OUTPUT_SCREEN", D::ClearOutputScreen, -1},
};

// The base row "ZQ##RECONNECT_AT" shares its id with the speed rows but has value -1, so the
// positive value tells them apart.
bool IsSpeedForm(const DirectiveKeyword& k) {
    return k.id == D::ReconnectAt && k.value > 0;
}

// Families with YES/1/NO/0 forms: their keyword is the literal up to the blank.
bool IsSwitchFamily(DirectiveId id) {
    // A new directive with YES/NO rows must be added here; otherwise DirectiveName would return
    // its first row with the YES still on it, and argOffset would point past the switch word.
    return id == D::TextVsHex || id == D::HexView || id == D::TimeStamp || id == D::LocalEcho ||
           id == D::LocalEchoTimeStamp;
}

} // namespace

const std::vector<DirectiveKeyword>& DirectiveKeywords() {
    return kKeywords;
}

// Returns the first row with this id, so the bare "ZQ##RECONNECT_AT" has to stay ahead of its
// speed rows. DirectiveId::None has no row and gives an empty string.
std::string DirectiveName(DirectiveId id) {
    for (const auto& k : kKeywords) {
        if (k.id != id) continue;
        std::string text = k.text;
        if (IsSwitchFamily(id)) text = str::Left(text, str::Find(text, ' '));
        return text;
    }
    return std::string();
}

// Fills the match from the first row that fits. A switch keyword without a listed value, such as
// "ZQ##HEX_VIEW 2", fits no row and comes back as None.
DirectiveMatch RecognizeDirective(std::string_view line) {
    DirectiveMatch m;
    if (!str::StartsWith(line, "ZQ##")) return m;
    for (size_t i = 0; i < kKeywords.size(); ++i) {
        const DirectiveKeyword& k = kKeywords[i];
        if (IsSpeedForm(k) || !str::StartsWith(line, k.text)) continue;
        m.id = k.id;
        m.number = static_cast<int>(i) + 1;
        m.value = k.value;
        // The extra 1 steps over the separator after the keyword, whatever character it is. When
        // the line ends with its keyword, the offset lies one past the end and DirectiveArgs gives
        // an empty string.
        m.argOffset = static_cast<long>(std::strlen(k.text)) + 1;
        m.literalEnd = static_cast<long>(std::strlen(k.text));
        if (k.id == D::ReconnectAt) {
            // Tries the speed rows right below the base row and stops at the first row of another
            // kind. For "ZQ##RECONNECT_AT 115200" number becomes 19, speed "115200" and literalEnd
            // 23, while argOffset stays 17. An unlisted speed such as 250000 leaves speed empty
            // and number at 6.
            for (size_t j = i + 1; j < kKeywords.size() && IsSpeedForm(kKeywords[j]); ++j) {
                if (!str::StartsWith(line, kKeywords[j].text)) continue;
                m.number = static_cast<int>(j) + 1;
                m.speed = str::Mid(kKeywords[j].text, static_cast<long>(std::strlen(k.text)) + 1);
                m.literalEnd = static_cast<long>(std::strlen(kKeywords[j].text));
                break;
            }
        }
        // Sets the offset back to the switch word: "ZQ##HEX_VIEW YES" matched a literal of 16
        // bytes, but its arguments start at 13.
        if (IsSwitchFamily(k.id)) m.argOffset = static_cast<long>(DirectiveName(k.id).size()) + 1;
        return m;
    }
    return m;
}

// An id without a case here gives false, so a new directive that takes arguments has to be listed.
bool DirectiveTakesWords(const DirectiveMatch& m) {
    switch (m.id) {
    case D::SleepAndRunSeq:
    case D::ModuleNotConnected:
    case D::ChangeCom:
    case D::InputHex:
    case D::BndSetLteBands:
    case D::Iif:
    case D::WaitForOk:
    case D::StopwatchWaitOk:
    case D::StopwatchWaitString:
    case D::WaitCountForUrc:
    case D::WaitForUrc:
    case D::WaitForString:
    case D::StopWaitingForUrc:
    case D::ZeroCounterForUrc:
    case D::RunZovra:
    case D::SetIterationVariable:
    case D::Iterate:
    case D::DoIter:
    case D::SetMyT:
    case D::DoLoop:
    case D::EndLoop:
    case D::RunSeq:
    case D::BlindRunSeq:
    case D::Comment:
        return true;
    case D::ReconnectAt:
        return m.speed.empty(); // the base keyword takes a speed; a listed speed is whole
    default:
        return false;
    }
}

std::string DirectiveArgs(std::string_view line, long offset) {
    return str::Mid(line, offset);
}

// Splits before it looks at quotes, so a "~" inside quotes still separates. The text A~""~"b c"
// gives three fields: A, an empty one, and b c.
std::vector<std::string> SplitDirectiveFields(std::string_view text) {
    std::vector<std::string> fields;
    long pos = 0;
    for (;;) {
        std::string token = str::Tokenize(text, "~", pos);
        if (pos < 0) break;
        token = str::Trim(token, " \t");
        // Quotes come off after the trim, so blanks inside them survive. The size test keeps a
        // lone quote, which is both front and back, from being taken for a pair.
        if (token.size() >= 2 && token.front() == '"' && token.back() == '"')
            token = token.substr(1, token.size() - 2);
        fields.push_back(token);
    }
    return fields;
}

// Commas split the text before quotes are removed, so a name containing a comma comes out whole
// only with `wholeRest`, which also makes `second` irrelevant.
std::string DirectiveRootName(std::string_view line, long offset, bool second, bool wholeRest) {
    std::string rest = str::Mid(line, offset);
    std::string name;
    if (wholeRest) {
        name = rest;
    } else {
        long pos = 0;
        name = str::Tokenize(rest, ",", pos);
        if (second) name = pos < 0 ? std::string() : str::Tokenize(rest, ",", pos);
    }
    // Blanks have to go first, since outer blanks would shield the quotes from the second trim.
    return str::Trim(str::Trim(name, " "), "\"");
}
