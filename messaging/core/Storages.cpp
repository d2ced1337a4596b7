/*
 * Asks the module which storages, character set and message format it has in use and keeps the
 * answers in SavedSettings for Disconnect to set back. A Recording queues table rows for the
 * groups not yet asked; Start gives the first request, and each reply handed to OnReply stores a
 * value or notes a failure and gives the next request, until nullopt ends the round. The asked
 * flags sit in the shared SavedSettings, read and written under Record's mutex when it has one, so
 * a later Recording skips settled groups.
 */
#include "messaging/core/Storages.h"
#include "exchange/core/AtReply.h"

#include "exchange/core/ExchangeFlow.h"
#include "platform/StrUtil.h"

namespace storage {

// The result keeps its quotes: +CPMS: "SM",3,10 gives "SM" with both of them. A quoted piece
// holding anything but A to Z is passed over, and the search resumes at the very next quote.
std::optional<std::string> FirstQuotedName(std::string_view reply) {
    for (std::size_t q = reply.find('"'); q != std::string_view::npos; q = reply.find('"', q + 1)) {
        std::size_t e = q + 1;
        while (e < reply.size() && reply[e] >= 'A' && reply[e] <= 'Z')
            ++e;
        if (e < reply.size() && reply[e] == '"') return std::string(reply.substr(q, e + 1 - q));
    }
    return std::nullopt;
}

namespace {

// What stands after `label` and its blanks on that line.
std::optional<std::string_view> AfterLabel(std::string_view reply, std::string_view label) {
    const std::size_t at = reply.find(label);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = reply.substr(at + label.size());
    // Cutting at the line end keeps a value on a later line from being taken for this label's.
    rest = rest.substr(0, rest.find_first_of("\r\n"));
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    return rest;
}

} // namespace

// Returns the name with its quotes, or nullopt when it is empty, unclosed or holds a blank,
// control or non-ASCII character. Bytes above 0x7F fail the range test whether char is signed or
// not.
std::optional<std::string> CharsetName(std::string_view reply) {
    const std::optional<std::string_view> rest = AfterLabel(reply, "+CSCS:");
    if (!rest || rest->size() < 3 || rest->front() != '"') return std::nullopt;
    const std::size_t close = rest->find('"', 1);
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    // A name of printable characters: it goes back into a command as it came.
    for (char c : rest->substr(1, close - 1))
        if (c < 0x21 || c > 0x7E) return std::nullopt;
    return std::string(rest->substr(0, close + 1));
}

std::optional<std::string> FormatValue(std::string_view reply) {
    const std::optional<std::string_view> rest = AfterLabel(reply, "+CMGF:");
    if (!rest || rest->empty() || (*rest)[0] < '0' || (*rest)[0] > '9') return std::nullopt;
    // Only a single digit counts: "1" is taken, while "10" is refused rather than cut to 1.
    if (rest->size() > 1 && (*rest)[1] >= '0' && (*rest)[1] <= '9') return std::nullopt;
    return std::string(rest->substr(0, 1));
}

// Without a SavedSettings nothing is needed, so Recording::Start queues no question and returns
// nullopt at once.
unsigned Record::Needed(unsigned groups) const {
    if (saved == nullptr) return 0;
    std::unique_lock<std::mutex> g;
    if (lock != nullptr) g = std::unique_lock<std::mutex>(*lock);
    unsigned needed = 0;
    if ((groups & kStorages) != 0 && !saved->storagesAsked) needed |= kStorages;
    if ((groups & kCharset) != 0 && !saved->charsetAsked) needed |= kCharset;
    if ((groups & kFormat) != 0 && !saved->formatAsked) needed |= kFormat;
    return needed;
}

void Record::Store(std::string SavedSettings::*slot, const std::string& value) const {
    if (saved == nullptr) return;
    std::unique_lock<std::mutex> g;
    if (lock != nullptr) g = std::unique_lock<std::mutex>(*lock);
    saved->*slot = value;
}

// Marks groups as asked whether or not a value was stored; a failed question is therefore not
// repeated either.
void Record::MarkAsked(unsigned groups) const {
    if (saved == nullptr) return;
    std::unique_lock<std::mutex> g;
    if (lock != nullptr) g = std::unique_lock<std::mutex>(*lock);
    if ((groups & kStorages) != 0) saved->storagesAsked = true;
    if ((groups & kCharset) != 0) saved->charsetAsked = true;
    if ((groups & kFormat) != 0) saved->formatAsked = true;
}

namespace {

struct Question {
    Group group;
    const char* command; // as shown, without its CR
    const char* what;    // what Disconnect would set back
    std::string SavedSettings::*slot;
    std::optional<std::string> (*read)(std::string_view reply);
};

// Questions go out in row order, and the queue holds indexes into this table. The storages group
// has two rows, so it is settled only after both.
const Question kQuestions[] = {
    {kStorages, "AT+CPBS?", "the phonebook storage", &SavedSettings::pbStorage, FirstQuotedName},
    {kStorages, "AT+CPMS?", "the message storage", &SavedSettings::msgStorage, FirstQuotedName},
    {kCharset, "AT+CSCS?", "the character set", &SavedSettings::charset, CharsetName},
    {kFormat, "AT+CMGF?", "the message format", &SavedSettings::msgFormat, FormatValue},
};
constexpr int kQuestionCount = static_cast<int>(sizeof kQuestions / sizeof kQuestions[0]);

std::string NotSetBack(const Question& q, const std::string& why) {
    return std::string("Disconnect will not set back ") + q.what + " in use: " + why + ".";
}

// Whether a later question of the queue still asks for `group`.
bool GroupGoesOn(const std::vector<int>& queue, Group group) {
    for (int row : queue)
        if (kQuestions[row].group == group) return true;
    return false;
}

} // namespace

std::optional<AtRequest> Recording::Start(const AtRequest& base) {
    m_queue.clear();
    m_failures.clear();
    m_asking = -1;
    const unsigned needed = m_record.Needed(m_groups);
    for (int row = 0; row < kQuestionCount; ++row)
        if ((needed & kQuestions[row].group) != 0) m_queue.push_back(row);
    return Next(base);
}

std::optional<AtRequest> Recording::Next(const AtRequest& base) {
    if (m_queue.empty()) {
        m_asking = -1;
        return std::nullopt;
    }
    m_asking = m_queue.front();
    m_queue.erase(m_queue.begin());
    // Its answer is the line of its own name ("+CPBS: ..." for "AT+CPBS?").
    const std::string_view command = kQuestions[m_asking].command;
    // Dropping "AT" and the "?" leaves the answer's name: "AT+CPBS?" has 8 characters, and 5 taken
    // from index 2 give "+CPBS".
    return StepRequest(base, std::string(command) + "\r", kQueryTimeoutMs,
                       {reading::AnswerForm::Named(std::string(command.substr(2, command.size() - 3)))});
}

std::optional<AtRequest> Recording::OnReply(const AtRequest& base, const AtReply& reply) {
    if (m_asking < 0) return std::nullopt;
    const Question& q = kQuestions[m_asking];
    if (reply.outcome == AtOutcome::Cancelled) {
        // Asked again by the next flow that needs it.
        m_queue.clear();
        // The current group stays unmarked, so a cancel at AT+CPMS? makes the next round ask
        // AT+CPBS? again too.
        m_asking = -1;
        return std::nullopt;
    }
    if (reply.outcome == AtOutcome::Ok) {
        if (const std::optional<std::string> value = q.read(reply.Reply()))
            m_record.Store(q.slot, *value);
        else
            m_failures.push_back(NotSetBack(q, std::string(q.command) + " named none"));
    } else if (reply.Answered()) {
        m_failures.push_back(
            NotSetBack(q, std::string(q.command) + " answered " + atreply::NamedResult(reply.finalLine)));
    } else {
        // A module that does not answer is asked nothing more now, nor later
        // in this connection.
        m_failures.push_back(NotSetBack(q, std::string("no answer to ") + q.command));
        // Groups of the questions still queued are marked along with this one. With no answer to
        // AT+CSCS? while AT+CMGF? waits, both groups are marked and two failures are noted.
        unsigned rest = q.group;
        for (int row : m_queue) {
            m_failures.push_back(
                NotSetBack(kQuestions[row], std::string("the module did not answer ") + q.command));
            rest |= kQuestions[row].group;
        }
        m_record.MarkAsked(rest);
        m_queue.clear();
        m_asking = -1;
        return std::nullopt;
    }
    // The current row has already left the queue, so the group is marked at its last question:
    // after AT+CPBS? the waiting AT+CPMS? holds it back.
    if (!GroupGoesOn(m_queue, q.group)) m_record.MarkAsked(q.group);
    return Next(base);
}

// One line per failure, without a trailing line end; empty when there were none.
std::string Recording::NotRecordedText() const {
    std::string text;
    for (const std::string& line : m_failures)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

} // namespace storage
