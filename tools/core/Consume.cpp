/*
 * Turns the module's replies about consumption rules, actions and mode into values, moves them in
 * and out of the edit forms and builds the AT commands that save them. The reply parsers hand over
 * their results only after their checks, so a refused reply leaves the caller's data alone.
 * ParseStoredCommand notes where each value stands in a stored command, and StoredCommandFor later
 * replaces just those places, so the spans of an action must belong to its stored text. The Build
 * functions give a plan with either commands or an error text, while ModeState and Probe hold the
 * state of the mode page and of the support query.
 */
#include "tools/core/Consume.h"

#include "messaging/core/PhoneNumber.h"
#include "platform/StrUtil.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace consume {

namespace {

constexpr std::string_view kBlanks = " \t";

// The result is a view into s and lives only as long as the text behind it. A text made up of
// nothing but chars gives an empty view.
std::string_view TrimView(std::string_view s, std::string_view chars = kBlanks) {
    const std::size_t b = s.find_first_not_of(chars);
    if (b == std::string_view::npos) return {};
    const std::size_t e = s.find_last_not_of(chars);
    return s.substr(b, e - b + 1);
}

// The lines of a reply (CR and LF both end a line; empty ones are skipped),
// each trimmed of blanks.
std::vector<std::string_view> Lines(std::string_view reply) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < reply.size()) {
        std::size_t end = reply.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = reply.size();
        const std::string_view line = TrimView(reply.substr(pos, end - pos));
        if (!line.empty()) lines.push_back(line);
        // Without a further line end, end is the reply's size, so pos passes it and the loop
        // stops. In "\r\nOK\r\n" the empty pieces around the line ends drop out and only "OK"
        // remains.
        pos = end + 1;
    }
    return lines;
}

// The text after `label` when `line` begins with it, blanks skipped.
std::optional<std::string_view> After(std::string_view line, std::string_view label) {
    // No value means the label is missing; an empty view means the label is there with nothing
    // behind it. Callers rely on the difference.
    if (line.substr(0, label.size()) != label) return std::nullopt;
    return TrimView(line.substr(label.size()));
}

// Splits at every comma, also inside quotes. Empty fields are kept, so "1,,3" gives three fields
// and an empty text gives one, and a field's index stays its position in the line.
std::vector<std::string_view> Fields(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (true) {
        const std::size_t comma = text.find(',', pos);
        fields.push_back(TrimView(
            text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos)));
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    return fields;
}

constexpr std::string_view kEscQuote = "\\22"; // the module's escape for '"' inside a quoted text

// Where the text at `from` of `s` stands: between double quotes or the
// module's quote escapes (up to the closing one, else to the end), or bare
// up to the next command (';') or the end.
TextSpan QuotedAt(std::string_view s, std::size_t from) {
    // from may equal the size of s but not exceed it, because substr throws beyond the end. The
    // callers pass the place right after something found in s, which keeps to this.
    const std::string_view rest = s.substr(from);
    // Only the mark that opened the text closes it: between two escapes a plain double quote is
    // part of the text. The span leaves the marks out, and its last member tells PutText whether
    // they are there.
    for (std::string_view quote : {kEscQuote, std::string_view("\"")}) {
        if (rest.substr(0, quote.size()) != quote) continue;
        const std::size_t begin = from + quote.size();
        const std::size_t close = s.find(quote, begin);
        return {begin, (close == std::string_view::npos ? s.size() : close) - begin, true};
    }
    const std::size_t semi = s.find(';', from);
    return {from, (semi == std::string_view::npos ? s.size() : semi) - from, false};
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Refuses an empty text, which std::all_of alone would accept; IsKeptNumber and IsThreshold call
// all_of directly and let it through.
bool AllDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), IsDigit);
}

std::string At(std::string_view s, const TextSpan& span) {
    return std::string(s.substr(span.at, span.size));
}

// "BLOCKCONSUME=<service>,<flag>": a service 1 to 7 and a flag 0 or 1.
bool ParseBlock(std::string_view stored, ConsumeAction& a) {
    // In "AT#BLOCKCONSUME=3,1" the key is found at 3 and is 13 long, so the service stands at 16,
    // the comma at 17 and the flag at 18. The spans become {16, 1} and {18, 1}, the places
    // StoredCommandFor overwrites.
    constexpr std::string_view kKey = "BLOCKCONSUME=";
    const std::size_t at = stored.find(kKey);
    if (at == std::string_view::npos) return false;
    const std::size_t begin = at + kKey.size();
    const std::size_t comma = stored.find(',', begin);
    if (comma == std::string_view::npos) return false;
    const std::string_view service = stored.substr(begin, comma - begin);
    std::size_t flagEnd = comma + 1;
    // The flag ends at the first character that is no digit, so a further command after it does
    // not spoil the match, while "10" is taken whole and refused.
    while (flagEnd < stored.size() && IsDigit(stored[flagEnd]))
        ++flagEnd;
    const std::string_view flag = stored.substr(comma + 1, flagEnd - comma - 1);
    // Two digits are let through, so "07" reaches the range check, and its span then covers both
    // characters. The length limit also keeps the conversion to small numbers.
    if (!AllDigits(service) || service.size() > 2 || (flag != "0" && flag != "1")) return false;
    const int number = str::ToInt(service);
    if (number < 1 || number > 7) return false;
    a.kind = kKindBlock;
    a.service = number;
    a.block = flag[0] - '0';
    a.serviceAt = {begin, service.size()};
    a.blockAt = {comma + 1, flag.size()};
    return true;
}

// "CMGS=<number>,<text>": both not empty.
bool ParseSms(std::string_view stored, ConsumeAction& a) {
    constexpr std::string_view kKey = "CMGS=";
    const std::size_t at = stored.find(kKey);
    if (at == std::string_view::npos) return false;
    const std::size_t begin = at + kKey.size();
    const std::size_t comma = stored.find(',', begin);
    if (comma == std::string_view::npos || comma == begin) return false;
    // The text may stand in quotes or bare. For AT+CMGF=1;#CMGS=123,"Hi" the number starts at 16
    // with size 3, the comma is at 19, and the text starts at 21, behind its quote, with size 2.
    const TextSpan text = QuotedAt(stored, comma + 1);
    if (text.size == 0) return false;
    a.kind = kKindSms;
    a.numberAt = {begin, comma - begin};
    a.textAt = text;
    a.telNumber = At(stored, a.numberAt);
    a.smsText = At(stored, text);
    return true;
}

// "AT#SGACT=...#SSENDLINE=<text>".
bool ParseTcp(std::string_view stored, ConsumeAction& a) {
    const std::size_t at = stored.find("AT#SGACT=");
    if (at == std::string_view::npos) return false;
    constexpr std::string_view kSend = "#SSENDLINE=";
    // The search starts at the activation command, so a send command standing before it does not
    // count.
    const std::size_t send = stored.find(kSend, at);
    if (send == std::string_view::npos) return false;
    // An empty text is accepted here, unlike in ParseSms: the action is still a TCP alert, with an
    // empty tcpText.
    a.kind = kKindTcp;
    a.textAt = QuotedAt(stored, send + kSend.size());
    a.tcpText = At(stored, a.textAt);
    return true;
}

std::string Cmd(std::string text) {
    return text + "\r";
}

} // namespace

// ---------------------------------------------------------------- replies

int ParseEnaConsume(std::string_view reply, ModeValues& out) {
    // The negative results tell what was missing first: -4 the label, -5 the first comma, -6 the
    // second, -7 the line end, -8 one of the values. out is written only on the way to returning
    // 1.
    constexpr std::string_view kLabel = "#ENACONSUME:";
    const std::size_t at = reply.find(kLabel);
    if (at == std::string_view::npos) return -4;
    std::string_view rest = reply.substr(at + kLabel.size());
    const std::size_t lineEnd = rest.find_first_of("\r\n");
    const std::string_view line = rest.substr(0, lineEnd);
    const std::size_t c1 = line.find(',');
    if (c1 == std::string_view::npos) return -5;
    const std::size_t c2 = line.find(',', c1 + 1);
    if (c2 == std::string_view::npos) return -6;
    // Without a line end the reply may have been cut inside the period, and the "2" of a "24"
    // would pass for the whole value.
    if (lineEnd == std::string_view::npos) return -7;
    const std::string_view mode = TrimView(line.substr(0, c1));
    const std::string_view storing = TrimView(line.substr(c1 + 1, c2 - c1 - 1));
    const std::string_view period = TrimView(line.substr(c2 + 1));
    if (mode.empty() || storing.empty() || period.empty()) return -8;
    out.mode = str::ToInt(mode);
    out.storing = str::ToInt(storing);
    out.period = str::ToInt(period);
    // The text is kept beside the number because PeriodEdited puts it back when an entry is too
    // large.
    out.periodText = std::string(period);
    return 1;
}

bool ParseConsumeCfgLine(std::string_view line, ConsumeRule& rule) {
    // The label is optional, so a bare list of values is read as well as a full reply line.
    const std::string_view text = After(TrimView(line), "#CONSUMECFG:").value_or(TrimView(line));
    const std::vector<std::string_view> f = Fields(text);
    // Fields beyond the sixth are ignored; a line with fewer is refused before rule is touched.
    if (f.size() < 6) return false;
    rule = ConsumeRule{};
    rule.id = str::ToInt(f[0]);
    rule.type = str::ToInt(f[1]);
    rule.enabled = str::ToInt(f[2]);
    rule.duration = std::string(f[3]);
    rule.trigger = std::string(f[4]);
    rule.action = str::ToInt(f[5]);
    // The texts as received go along with the numbers, so LoadRule can notice a value such as "08"
    // and have it written back unchanged.
    rule.typeText = std::string(f[1]);
    rule.enabledText = std::string(f[2]);
    rule.actionText = std::string(f[5]);
    return true;
}

bool ParseConsumeCfg(std::string_view reply, Rules& rules) {
    Rules read{};
    std::array<bool, kRules> seen{};
    for (std::string_view line : Lines(reply)) {
        if (!After(line, "#CONSUMECFG:")) continue;
        ConsumeRule r;
        // A labelled line that is too short refuses the whole reply, while lines without the
        // label, such as the final result, are passed over above.
        if (!ParseConsumeCfgLine(line, r)) return false;
        // An id outside the table is skipped, which also keeps the index in range; of two lines
        // for one id the first counts.
        if (r.id < 1 || r.id > kRules || seen[static_cast<std::size_t>(r.id - 1)]) continue;
        seen[static_cast<std::size_t>(r.id - 1)] = true;
        read[static_cast<std::size_t>(r.id - 1)] = r;
    }
    // All the rules must have been read. Otherwise the caller's set stays as it was and never
    // mixes old and new rules.
    if (!std::all_of(seen.begin(), seen.end(), [](bool b) { return b; })) return false;
    rules = read;
    return true;
}

void ParseStoredCommand(std::string_view stored, ConsumeAction& a) {
    // stored may be a view of a.stored, as when ParseEvMoni calls this, so a.stored must not be
    // cleared or changed before the parsing is done.
    a.kind = kKindNone;
    a.service = a.block = 0;
    a.telNumber.clear();
    a.smsText.clear();
    a.tcpText.clear();
    a.serviceAt = a.blockAt = a.numberAt = a.textAt = TextSpan{};
    ConsumeAction parsed = a;
    // A command with CMGS in it is tried as an SMS only; otherwise an alert text containing
    // "BLOCKCONSUME=1,0" would be read as a block. When no parser accepts the command the kind
    // stays kKindNone, and LoadAction offers it as Kept.
    const bool read = stored.find("CMGS") != std::string_view::npos
                          ? ParseSms(stored, parsed)
                          : ParseBlock(stored, parsed) || ParseTcp(stored, parsed);
    if (read) a = parsed;
}

bool ParseEvMoni(std::string_view reply, Actions& actions) {
    // Starts from the caller's actions, since the destination fields come from another reply and
    // are carried over below.
    Actions read = actions;
    std::array<bool, kActions> seen{};
    for (std::string_view line : Lines(reply)) {
        const auto rest = After(line, "#EVMONI:");
        if (!rest || rest->empty() || rest->front() != '"') continue;
        const std::size_t close = rest->find('"', 1);
        if (close == std::string_view::npos) continue;
        const std::string_view label = rest->substr(1, close - 1);
        // The length is tested first, so that label[7] exists. Events with other labels are none
        // of the actions and are skipped.
        if (label.size() != 8 || label.substr(0, 7) != "CONSUME" || label[7] < '1' || label[7] > '5')
            continue;
        const int n = label[7] - '0';
        if (seen[static_cast<std::size_t>(n - 1)]) continue;
        seen[static_cast<std::size_t>(n - 1)] = true;
        // ,<enabled>,<field>,"<stored command>"
        const std::string_view after = rest->substr(close + 1);
        // A missing comma passes npos on to the later ones, so c3 alone tells whether all three
        // are there. For ,1,0,"AT..." they stand at 0, 2 and 4, and commas inside the command are
        // left to it.
        const std::size_t c1 = after.find(',');
        const std::size_t c2 = c1 == std::string_view::npos ? c1 : after.find(',', c1 + 1);
        const std::size_t c3 = c2 == std::string_view::npos ? c2 : after.find(',', c2 + 1);
        ConsumeAction& a = read[static_cast<std::size_t>(n - 1)];
        // Only the destination survives from the earlier reading. Without the fresh start a
        // shortened line would leave the former command and its spans in place.
        ConsumeAction fresh;
        fresh.ipAddress = a.ipAddress;
        fresh.port = a.port;
        fresh.destinationLead = a.destinationLead;
        fresh.number = n;
        a = fresh;
        if (c1 != std::string_view::npos) {
            a.enabledText =
                std::string(TrimView(after.substr(c1 + 1, c2 == std::string_view::npos ? c2 : c2 - c1 - 1)));
            a.enabled = str::ToInt(a.enabledText);
        }
        // Here stored stays without a value, which is not the same as an empty command:
        // BuildActionSave then uses its own enabled value and parameter. The action still counts
        // as seen.
        if (c3 == std::string_view::npos) continue;
        a.paramText = std::string(TrimView(after.substr(c2 + 1, c3 - c2 - 1)));
        std::string_view stored = TrimView(after.substr(c3 + 1));
        // Takes off the outer pair of quotes only; quote escapes inside stay as the module wrote
        // them. The size test keeps a single quote from serving as both ends.
        if (stored.size() >= 2 && stored.front() == '"' && stored.back() == '"')
            stored = stored.substr(1, stored.size() - 2);
        a.stored = std::string(stored);
        // Must come after the outer quotes are gone, because the spans count from the start of
        // a.stored.
        ParseStoredCommand(*a.stored, a);
    }
    if (!std::all_of(seen.begin(), seen.end(), [](bool b) { return b; })) return false;
    actions = read;
    return true;
}

bool ParseIpConsumeCfg(std::string_view reply, IpDestination& out) {
    constexpr std::string_view kLabel = "#IPCONSUMECFG:";
    const std::size_t at = reply.find(kLabel);
    if (at == std::string_view::npos) return false;
    std::string_view rest = reply.substr(at + kLabel.size());
    rest = rest.substr(0, rest.find_first_of("\r\n"));
    const std::size_t q1 = rest.find('"');
    if (q1 == std::string_view::npos) return false;
    const std::size_t q2 = rest.find('"', q1 + 1);
    if (q2 == std::string_view::npos) return false;
    const std::string_view after = TrimView(rest.substr(q2 + 1));
    if (after.empty() || after.front() != ',') return false;
    // For ",5000,1" the next comma is at 5, so four characters are taken. With no further comma,
    // npos - 1 is still a huge count, which substr cuts at the end of the text.
    const std::string_view port = TrimView(after.substr(1, after.find(',', 1) - 1));
    if (port.empty()) return false;
    // What stands before the address is kept as one piece, its closing comma included, so that
    // BuildActionSave can put it in front of a new address without knowing the fields.
    out.lead = std::string(TrimView(rest.substr(0, q1)));
    out.address = std::string(rest.substr(q1 + 1, q2 - q1 - 1));
    out.port = std::string(port);
    return true;
}

// ------------------------------------------------------------------ rules

int RuleTypeOf(int service, int item, bool header) {
    // Types run in threes: 1 to 3 for service 1, 4 to 6 for service 2, then 7 to 9 without and 10
    // to 12 with the header. Service 2 with item 1 gives 4; service 3 with item 2 and the header
    // gives 11. An item out of range counts as 3.
    if (item < 1 || item > 3) item = 3;
    if (service == 1) return item;
    if (service == 2) return 3 + item;
    return (header ? 9 : 6) + item;
}

namespace {

// Whether a field of value `value`, written `text` by the module (or not
// read from it), is one of the choices `lo`..`hi`: its text must be that
// number as plain digits, so "08", "+8" or a value no int holds are kept.
bool IsChoice(const std::optional<std::string>& text, int value, int lo, int hi) {
    if (value < lo || value > hi) return false;
    return !text || *text == std::to_string(value);
}

// The module's own spelling goes before the number, so a kept "08" does not turn into "8".
std::string Written(const std::optional<std::string>& text, int value) {
    return text ? *text : std::to_string(value);
}

// A kept value fit to be written back: empty, or a whole number.
bool IsKeptNumber(std::string_view s) {
    if (!s.empty() && s.front() == '-') s.remove_prefix(1);
    return s.size() <= 20 && std::all_of(s.begin(), s.end(), IsDigit);
}

} // namespace

// Each of action, enabled and type goes either into its normal choice or, when it matches none,
// into its kept text. StoreRule and BuildRuleSave read the form by the same split, so the three
// must change together.
void LoadRule(const ConsumeRule& rule, RuleForm& form) {
    form.keptAction.reset();
    if (IsChoice(rule.actionText, rule.action, 0, kActions)) {
        // Action 0 becomes index -1, no choice; actions from 1 up move down by one.
        form.actionIndex = rule.action >= 1 ? rule.action - 1 : -1;
    } else {
        form.keptAction = Written(rule.actionText, rule.action);
        form.actionIndex = kKeptAction;
    }
    form.duration = rule.duration;
    form.trigger = rule.trigger;
    form.keptEnabled.reset();
    if (IsChoice(rule.enabledText, rule.enabled, 0, 1))
        form.enabled = rule.enabled == 1;
    else
        form.keptEnabled = Written(rule.enabledText, rule.enabled);
    // The type comes last because its early return skips what follows.
    form.keptType.reset();
    if (!IsChoice(rule.typeText, rule.type, 1, 12)) {
        form.keptType = Written(rule.typeText, rule.type);
        return; // the choices stay as they were: they do not count
    }
    const int t = rule.type;
    // Undoes RuleTypeOf: type 8 gives service 3, item (8 - 1) % 3 + 1 = 2 and no header, and type
    // 11 gives the same with the header.
    form.service = t <= 3 ? 1 : (t <= 6 ? 2 : 3);
    form.item = (t - 1) % 3 + 1;
    // Types below 7 say nothing about the header, so the form keeps its earlier setting.
    if (t >= 7) form.header = t >= 10;
}

void StoreRule(const RuleForm& form, ConsumeRule& rule) {
    // Index -1 matches neither branch, so the rule keeps the action it had.
    if (form.actionIndex >= 0 && form.actionIndex < kActions) {
        rule.action = form.actionIndex + 1;
        rule.actionText.reset();
    } else if (form.actionIndex == kKeptAction && form.keptAction) {
        rule.action = str::ToInt(*form.keptAction);
        rule.actionText = form.keptAction;
    }
    // A kept text wins over the choices in the form, so a newly chosen type counts only once
    // keptType has been reset. The same holds for keptEnabled below.
    if (form.keptType) {
        rule.type = str::ToInt(*form.keptType);
        rule.typeText = form.keptType;
    } else {
        rule.type = RuleTypeOf(form.service, form.item, form.header);
        rule.typeText.reset();
    }
    if (form.keptEnabled) {
        rule.enabled = str::ToInt(*form.keptEnabled);
        rule.enabledText = form.keptEnabled;
    } else {
        rule.enabled = form.enabled ? 1 : 0;
        rule.enabledText.reset();
    }
    rule.duration = form.duration;
    rule.trigger = form.trigger;
}

bool IsThreshold(std::string_view s) {
    // An empty text passes, as all_of finds nothing to object to. "000" passes too: no other digit
    // is found, the start is limited to the size, and an empty value remains.
    if (!std::all_of(s.begin(), s.end(), IsDigit)) return false;
    // Leading zeros are the module's business; the value must fit 64 bits.
    const std::size_t first = std::min(s.find_first_not_of('0'), s.size());
    const std::string_view value = s.substr(first);
    const std::string_view max = kThresholdMax;
    // Of two digit strings without leading zeros the shorter is the smaller number, and equal
    // lengths compare as text in number order, so no integer type has to hold the value.
    return value.size() < max.size() || (value.size() == max.size() && value <= max);
}

CommandPlan BuildRuleSave(const RuleForm& form) {
    CommandPlan plan;
    if (form.ruleId < 1 || form.ruleId > kRules) {
        plan.error = "Error ConsumeCFG";
        return plan;
    }
    // Both thresholds go into the command without quotes, so a comma or line end in them would
    // change its meaning; the digits-only test keeps these out.
    for (const auto& [text, name] :
         {std::pair{&form.trigger, "Trigger"}, std::pair{&form.duration, "Duration"}}) {
        if (IsThreshold(*text)) continue;
        const std::string shown = text->size() > 40 ? text->substr(0, 40) + "..." : *text;
        plan.error = std::string("The Threshold Value ") + name + " \"" + shown +
                     "\" is no whole number from 0 to " + kThresholdMax + ": nothing was saved";
        return plan;
    }
    // The kept action counts only while its entry is the chosen one, whereas a kept type or
    // enabled value counts whenever it is set.
    const bool keptActionChosen = form.actionIndex == kKeptAction && form.keptAction;
    for (const auto& [kept, name] : {std::pair{&form.keptType, "rule type"},
                                     std::pair{&form.keptEnabled, "enabled value"},
                                     std::pair{keptActionChosen ? &form.keptAction : nullptr, "trigger action"}}) {
        if (kept == nullptr || !*kept || IsKeptNumber(**kept)) continue;
        const std::string& text = **kept;
        const std::string shown = text.size() > 40 ? text.substr(0, 40) + "..." : text;
        plan.error = std::string("The ") + name + " \"" + shown +
                     "\" the module reported is no whole number: choose one; nothing was saved";
        return plan;
    }
    const std::string type =
        form.keptType ? *form.keptType : std::to_string(RuleTypeOf(form.service, form.item, form.header));
    const std::string enabled = form.keptEnabled ? *form.keptEnabled : (form.enabled ? "1" : "0");
    // With neither a listed action nor a kept one chosen, 0 is sent, which LoadRule reads back as
    // no choice.
    const std::string action = form.actionIndex >= 0 && form.actionIndex < kActions
                                   ? std::to_string(form.actionIndex + 1)
                                   : (keptActionChosen ? *form.keptAction : "0");
    // The duration goes before the trigger. Rule 2 of type 4, enabled, with duration 10, trigger
    // 500 and action 3 gives AT#CONSUMECFG=2,4,1,10,500,3.
    plan.commands.push_back(Cmd(str::Format("AT#CONSUMECFG=%d,%s,%s,%s,%s,%s", form.ruleId, type.c_str(),
                                            enabled.c_str(), form.duration.c_str(), form.trigger.c_str(),
                                            action.c_str())));
    return plan;
}

// ---------------------------------------------------------------- actions

void LoadAction(const ConsumeAction& a, ActionForm& form) {
    // StoredCommandFor runs this again to learn what the form first showed and compares the user's
    // values with it, so the result must depend on the action alone and not on earlier contents of
    // the form.
    form = ActionForm{};
    form.number = a.number;
    form.enabled = a.enabled != 0;
    switch (a.kind) {
    case kKindBlock:
        form.choice = a.block != 0 ? ActionChoice::Block : ActionChoice::Unblock;
        form.serviceIndex = a.service >= 1 && a.service <= 7 ? a.service - 1 : -1;
        break;
    case kKindSms:
        form.choice = ActionChoice::Sms;
        form.telNumber = a.telNumber;
        form.text = a.smsText;
        break;
    case kKindTcp:
        form.choice = ActionChoice::Tcp;
        form.text = a.tcpText;
        break;
    default:
        // A command that was read but not recognised can be kept as it is; with none stored the
        // form stays at its default choice.
        if (a.stored && !a.stored->empty()) form.choice = ActionChoice::Kept;
        break;
    }
    // The destination is the module's one for every TCP alert.
    form.port = a.port;
    form.ipAddress = a.ipAddress;
}

bool IsSafeAlertText(std::string_view text) {
    // A double quote would end the text in the command, and a backslash could begin an escape. The
    // cast matters where char is signed: bytes from 0x80 up would be negative there and be taken
    // for control characters.
    return std::none_of(text.begin(), text.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c == '"' || c == '\\' || c < 0x20 || c == 0x7F;
    });
}

bool IsIpv4Address(std::string_view address) {
    int parts = 0;
    std::size_t pos = 0;
    while (true) {
        const std::size_t dot = address.find('.', pos);
        const std::string_view part = address.substr(pos, dot == std::string_view::npos ? dot : dot - pos);
        // The limit of three digits comes before the conversion below, so the number stays small.
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), IsDigit)) return false;
        // "0" passes but "010" does not, since some address parsers read a leading zero as octal.
        if (part.size() > 1 && part.front() == '0') return false;
        if (str::ToInt(part) > 255) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        pos = dot + 1;
    }
    return parts == 4;
}

bool IsPort(std::string_view port) {
    // Five digits at most keep the value within an int; leading zeros pass, and BuildActionSave
    // drops them when it writes the port.
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), IsDigit)) return false;
    const int v = str::ToInt(port);
    return v >= 1 && v <= 65535;
}

namespace {

std::string ActionName(int number) {
    return "Action " + std::to_string(number);
}

// Bytes the module's command line cannot carry inside a quoted text.
bool HasControls(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7F;
    });
}

// `command` with `span` replaced by `value`.
void Put(std::string& command, const TextSpan& span, const std::string& value) {
    // A value of another length moves everything behind the span, so of two changes the one
    // further back goes first. The span must have been taken from this very text.
    command.replace(span.at, span.size, value);
}

// A typed text in the place of a text the module stores: between quotes,
// also where the module's stood bare (a ';' or ',' typed must not end it).
void PutText(std::string& command, const TextSpan& span, const std::string& text) {
    Put(command, span, span.quoted ? text : "\"" + text + "\"");
}

// Block and Unblock differ only in the flag, so changing between them edits the stored command.
// Kept matches no kind, and StoredCommandFor copies the command for it separately.
bool SameKind(ActionChoice choice, int kind) {
    switch (choice) {
    case ActionChoice::Block:
    case ActionChoice::Unblock:
        return kind == kKindBlock;
    case ActionChoice::Sms:
        return kind == kKindSms;
    case ActionChoice::Tcp:
        return kind == kKindTcp;
    default:
        return false;
    }
}

} // namespace

StoredCommand StoredCommandFor(const ActionForm& form, const ConsumeAction& read) {
    StoredCommand out;
    // Drops a half-edited command along with setting the reason, so that an error never travels
    // with a command.
    auto refuse = [&out](std::string text) {
        out.error = std::move(text);
        out.command.clear();
        return out;
    };
    const std::string name = ActionName(form.number);
    // What the form showed for `read`: a value the user did not change is
    // not checked again and stays as the module wrote it.
    ActionForm shown;
    LoadAction(read, shown);
    // When the chosen kind is the stored one, the command is edited in place and whatever else it
    // contains survives; otherwise a new one is built from the form.
    const bool edit = read.stored.has_value() && SameKind(form.choice, read.kind);
    if (edit) out.command = *read.stored;
    switch (form.choice) {
    case ActionChoice::Kept:
        if (!read.stored || read.stored->empty())
            return refuse(name + " holds no command to keep: choose what it does.");
        out.command = *read.stored;
        break;
    case ActionChoice::Block:
    case ActionChoice::Unblock: {
        if (form.serviceIndex < 0 || form.serviceIndex > 6) return refuse("Error blockconsume");
        const std::string service = std::to_string(form.serviceIndex + 1);
        const std::string flag = form.choice == ActionChoice::Block ? "1" : "0";
        if (!edit) {
            out.command = "AT#BLOCKCONSUME=" + service + "," + flag;
            break;
        }
        // The later place first: the earlier one's does not move.
        if (form.choice != shown.choice) Put(out.command, read.blockAt, flag);
        // A stored AT#BLOCKCONSUME=3,1 changed to Unblock with service index 4 first gets 0 at
        // place 18, then 5 at place 16: AT#BLOCKCONSUME=5,0.
        if (form.serviceIndex != shown.serviceIndex) Put(out.command, read.serviceAt, service);
        break;
    }
    case ActionChoice::Sms: {
        const bool numberTyped = !edit || form.telNumber != shown.telNumber;
        const bool textTyped = !edit || form.text != shown.text;
        if (numberTyped) {
            if (form.telNumber.empty()) return refuse("Error zero length for tel nbr");
            if (!phone::IsValidPhoneNumber(form.telNumber)) return refuse(phone::kPhoneNumberLettersText);
        }
        if (textTyped) {
            if (form.text.empty()) return refuse("No text for the SMS");
            if (!IsSafeAlertText(form.text)) return refuse(kAlertTextRefused);
        }
        if (!edit) {
            // CMGF=1 selects text mode, which CMGS needs to take the message as plain text. The
            // quotes are plain here; BuildActionSave escapes them when it wraps the command.
            out.command = "AT+CMGF=1;#CMGS=" + form.telNumber + ",\"" + form.text + "\"";
            break;
        }
        // The text stands behind the number, so it is replaced first while both spans still fit.
        if (textTyped) PutText(out.command, read.textAt, form.text);
        if (numberTyped) Put(out.command, read.numberAt, form.telNumber);
        break;
    }
    case ActionChoice::Tcp: {
        const bool textTyped = !edit || form.text != shown.text;
        if (textTyped) {
            if (form.text.empty()) return refuse("No text for the TCP");
            if (!IsSafeAlertText(form.text)) return refuse(kAlertTextRefused);
        }
        if (!edit)
            out.command = "AT#SGACT=1,1;#SSENDLINE=\"" + form.text + "\"";
        else if (textTyped)
            PutText(out.command, read.textAt, form.text);
        break;
    }
    default:
        return refuse(name +
                      " holds no command: choose Block Service, Unblock Service, Alert via SMS or Alert via "
                      "TCP.");
    }
    // Typed texts are checked above; what the module stores may hold bytes
    // that cannot go back inside the command.
    if (HasControls(out.command))
        return refuse(name + ": the command the module stores holds control characters that cannot be " +
                      "written back; choose what the action does.");
    return out;
}

// Puts the commands in sending order: the TCP destination where it has to change, then the event
// itself, then the enabling of events. plan.saved is the action as read with the new values put
// in, filled only when nothing was refused.
ActionPlan BuildActionSave(const ActionForm& form, const ConsumeAction& read) {
    ActionPlan plan;
    auto refuse = [&plan](std::string text) {
        plan.error = std::move(text);
        plan.commands.clear();
        return plan;
    };
    if (form.number < 1 || form.number > kActions)
        return refuse("There is no action " + std::to_string(form.number) +
                      " (the module keeps actions 1 to 5). Nothing was saved.");
    const std::string name = ActionName(form.number);
    const StoredCommand stored = StoredCommandFor(form, read);
    if (!stored.error.empty()) return refuse(stored.error);

    // The enabled value and the field before the command as the module
    // wrote them, unless the user changed the first.
    std::string enabled = form.enabled ? "1" : "0";
    // An enabled value the user left alone keeps its spelling, so a "2" from the module is not
    // turned into "1".
    if (read.stored && form.enabled == (read.enabled != 0)) enabled = read.enabledText;
    const std::string param = read.stored ? read.paramText : std::string("0");
    // Both values stand outside the quotes in the command, so they must be plain numbers, with a
    // minus allowed; an empty one is refused too.
    for (const auto& [text, what] : {std::pair<const std::string*, const char*>{&enabled, "enabled value"},
                                     std::pair<const std::string*, const char*>{&param, "field"}}) {
        std::string_view digits = *text;
        if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
        if (AllDigits(digits) && digits.size() <= 20) continue;
        return refuse(name + ": the " + what + " \"" + *text + "\" before the command, as the module " +
                      "reported it, is no whole number and cannot be written back. Nothing was saved.");
    }

    ConsumeAction saved = read;
    saved.number = form.number;
    saved.enabledText = enabled;
    saved.enabled = str::ToInt(enabled);
    saved.paramText = param;
    // Kept with its plain quotes, as before the escaping below; QuotedAt reads both forms.
    saved.stored = stored.command;
    // The replacements may have moved the places inside the command, so the spans are read anew
    // for the next edit.
    ParseStoredCommand(stored.command, saved);

    // The destination is the module's one setting for every TCP alert,
    // used only when one fires: a disabled alert neither needs it nor
    // writes it (a module without TCP alerts has none to give), and one
    // the module already holds is not written again.
    if (form.choice == ActionChoice::Tcp && form.enabled &&
        (!read.destinationLead || form.ipAddress != read.ipAddress || form.port != read.port)) {
        if (!IsIpv4Address(form.ipAddress)) return refuse(kIpAddressRefused);
        if (!IsPort(form.port)) return refuse(kPortRefused);
        const std::string lead = read.destinationLead ? *read.destinationLead : std::string("1,0,");
        // The leading fields go back unquoted, so only digits, commas and blanks are let through.
        // The default used when none were read meets this as well.
        if (lead.find_first_not_of("0123456789, ") != std::string::npos)
            return refuse(name + ": the TCP destination's fields \"" + lead +
                          "\" as the module reported them cannot be written back. Nothing was saved.");
        // Converting the port to a number and back drops leading zeros: "0080" is sent as 80.
        plan.commands.push_back(Cmd("AT#IPCONSUMECFG=" + lead + "\"" + form.ipAddress + "\"," +
                                    std::to_string(str::ToInt(form.port))));
        saved.ipAddress = form.ipAddress;
        saved.port = form.port;
        saved.destinationLead = lead;
    }
    // Inside the quoted parameter a double quote is the module's escape.
    std::string escaped;
    // A stored text "Hi" becomes \22Hi\22. Escapes already in the command pass unchanged, as only
    // the double quote is replaced.
    for (char c : stored.command)
        if (c == '"')
            escaped += kEscQuote;
        else
            escaped += c;
    plan.commands.push_back(Cmd("AT#EVMONI=\"CONSUME" + std::to_string(form.number) + "\"," + enabled + "," +
                                param + ",\"" + escaped + "\""));
    plan.commands.push_back(Cmd("AT#ENAEVMONI=1"));
    plan.saved = std::move(saved);
    return plan;
}

// -------------------------------------------------------------- mode page

void ModeState::Loaded(const ModeValues& values) {
    // m_base is what the module is known to hold and m_now what the page shows; Command and Dirty
    // work from the difference between them.
    m_base = values;
    m_now = values;
}

void ModeState::Written() {
    // Belongs after the module has accepted the command: from here on Dirty reports no change, and
    // Cancel returns to these values.
    m_base = m_now;
}

bool ModeState::ChooseMode(int mode) {
    if (mode == m_now.mode) return false;
    m_now.mode = mode;
    return true;
}

bool ModeState::ChooseStoring(int storing) {
    if (storing == m_now.storing) return false;
    m_now.storing = storing;
    return true;
}

std::string ModeState::PeriodEdited(const std::string& text) {
    // An entry above 24 falls back to the module's text, not to the previous entry: with "12"
    // loaded and "6" typed, a following "30" gives "12". The caller gets back the text that now
    // counts.
    const std::string taken = str::ToInt(text) > 24 ? m_base.periodText : text;
    m_now.periodText = taken;
    m_now.period = str::ToInt(taken);
    return taken;
}

void ModeState::Cancel() {
    m_now = m_base;
}

std::string ModeState::Command() const {
    // The values go by position, so a changed period brings the storing value along even when that
    // did not change. With mode 1 and storing 0, a new period of 6 gives AT#ENACONSUME=1,0,6; a
    // change of mode alone gives AT#ENACONSUME=1.
    std::string cmd = "AT#ENACONSUME=" + std::to_string(m_now.mode);
    const bool periodChanged = m_now.period != m_base.period;
    if (m_now.storing != m_base.storing || periodChanged) cmd += "," + std::to_string(m_now.storing);
    if (periodChanged) cmd += "," + std::to_string(m_now.period);
    return Cmd(cmd);
}

bool ModeState::Dirty() const {
    // Compares the period as a number, so the same value typed in another spelling is no change.
    return m_now.mode != m_base.mode || m_now.storing != m_base.storing || m_now.period != m_base.period;
}

// ----------------------------------------------------------------- matrix

Matrix RuleMatrix(const Rules& rules) {
    Matrix m{};
    for (const ConsumeRule& r : rules) {
        // A rule without an action, or with one outside the table, leaves its row at the initial
        // value; the test also guards both indexes below.
        if (r.id < 1 || r.id > kRules || r.action < 1 || r.action > kActions) continue;
        m[static_cast<std::size_t>(r.id - 1)][static_cast<std::size_t>(r.action - 1)] =
            r.enabled != 0 ? Cell::Ticked : Cell::Indeterminate;
    }
    return m;
}

// ------------------------------------------------------------------ probe

std::string Probe::Command() const {
    // The caller sends this, reports the answer to Advance and asks again; an empty text means the
    // probe is done.
    switch (m_step) {
    case Step::EnaConsume:
    case Step::EnaConsumeAgain:
        return "AT#ENACONSUME?\r";
    case Step::IpConsumeCfg:
        return "AT#IPCONSUMECFG?\r";
    default:
        return {};
    }
}

long long Probe::TimeoutMs() const {
    // The repeat waits less than the first try, so the longest path allows 3000 + 2000 + 3000 ms.
    return m_step == Step::EnaConsumeAgain ? 2000 : 3000;
}

void Probe::Advance(Answer answer) {
    switch (m_step) {
    case Step::EnaConsume:
    case Step::EnaConsumeAgain:
        if (answer == Answer::Ok) {
            m_supported = true;
            m_step = Step::IpConsumeCfg;
        } else if (answer == Answer::Silent && m_step == Step::EnaConsume) {
            // Silence earns one more try; an error, or silence a second time, ends the probe with
            // m_supported not set.
            m_step = Step::EnaConsumeAgain;
        } else {
            m_step = Step::Done;
        }
        break;
    case Step::IpConsumeCfg:
        // This answer settles the IP part alone: a module that refuses the command still counts as
        // supported.
        m_ip = answer == Answer::Ok;
        m_step = Step::Done;
        break;
    case Step::Done:
        break;
    }
}

} // namespace consume
