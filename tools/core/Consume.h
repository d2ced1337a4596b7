// The module's data-consumption settings as the consumption dialog keeps,
// reads and writes them.
//
//   mode     "AT#ENACONSUME"     counting off / off except the life counter /
//                                on, how the counters are stored, the period
//   rules    "AT#CONSUMECFG"     ten threshold rules: what traffic, which
//                                threshold, which action it triggers
//   actions  "AT#EVMONI"         five event monitors "CONSUME1".."CONSUME5"
//                                whose stored command blocks or unblocks a
//                                service or sends an alert by SMS or TCP
//   TCP      "AT#IPCONSUMECFG"   where TCP alerts go
//
// The readers take a module's answer after the echo of its command (the
// whole text read works too), find their lines by label wherever they stand
// and change nothing unless the whole answer reads. The builders check
// every input before they make a command: a stored command is run later by
// the module itself, so nothing typed may end or extend it. Qt-free.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One rule, in the order of the module's fields. The two thresholds are
// carried as the module gave them (a quota of several GiB does not fit an
// int), and what the page shows, saves and keeps is that text.
struct ConsumeRule {
    int id = 0;           // 1..10
    int type = 0;         // 1..12, see consume::RuleTypeOf
    int enabled = 0;      // 1 on, 0 off
    std::string duration; // "Threshold Value Duration"
    std::string trigger;  // "Threshold Value Trigger"
    int action = 0;       // 1..5, 0 none
    // The type, enabled and action fields as the module wrote them, for a
    // rule read from the module (the numbers above are what they read as;
    // "13", or "99999999999", which no int holds); without them the numbers
    // count. What the form cannot show as a choice is kept as this text.
    std::optional<std::string> typeText, enabledText, actionText;
};

// Where a value stands in a stored command: its first byte and its length.
struct TextSpan {
    std::size_t at = std::string::npos;
    std::size_t size = 0;
    bool quoted = false; // a text between quotes (or the module's quote escapes)
    bool Found() const { return at != std::string::npos; }
};

// One action as the module stores it.
struct ConsumeAction {
    int number = 0;  // 1..5: "CONSUME1".."CONSUME5"
    int enabled = 0; // the event monitor is enabled
    int kind = 0;    // consume::ActionKind
    int service = 0; // kind block: 1..7 (consume::kServices)
    int block = 0;   // kind block: 1 block, 0 unblock
    std::string telNumber;
    std::string smsText;
    std::string ipAddress; // from the TCP destination, not from the action
    std::string tcpText;
    std::string port; // from the TCP destination

    // The action as the module reported it, for one read from the module: a
    // save writes back what the user did not change byte for byte.
    std::optional<std::string> stored; // the stored command (between its quotes; quotes as quotes)
    std::string enabledText;           // the enabled field as written
    std::string paramText;             // the field between it and the stored command
    // Where the values the form shows stand in `stored`: the service and the
    // block flag of a block, the number and the text of an SMS alert, the
    // text of a TCP alert. What lies around them (further commands, the
    // closing of a connection) is the module's and stays as it is.
    TextSpan serviceAt, blockAt, numberAt, textAt;
    // The fields before the address of the TCP destination as the module
    // reported them ("1,0,"); set when the destination was read.
    std::optional<std::string> destinationLead;
};

namespace consume {

constexpr int kRules = 10;
constexpr int kActions = 5;
using Rules = std::array<ConsumeRule, kRules>;
using Actions = std::array<ConsumeAction, kActions>;

enum ActionKind { kKindNone = 0, kKindBlock = 1, kKindSms = 2, kKindTcp = 3 };

// The services of "AT#BLOCKCONSUME=" by number 1..7.
inline constexpr const char* kServices[7] = {"SMS Sending", "SMS Receiving",  "SMS All", "CS MO Calls",
                                             "CS MT Calls", "MO/MT CS Calls", "IP Data"};

// ------------------------------------------------------------------ replies

struct ModeValues {
    int mode = 0;    // 0 off, 1 off except the life counter, 2 on
    int storing = 0; // 0 at shutdown, 1 at shutdown and periodically
    int period = 0;
    std::string periodText;
};
// "#ENACONSUME: <mode>,<storing>,<period>": 1, or -4 no "#ENACONSUME:", -5
// no first comma, -6 no second comma, -7 no line end, -8 an empty value.
int ParseEnaConsume(std::string_view reply, ModeValues& out);

// One "#CONSUMECFG: id,type,enabled,duration,trigger,action" line (the
// label optional): false without six fields.
bool ParseConsumeCfgLine(std::string_view line, ConsumeRule& rule);
// All ten rules, each from the line with its id; false (and `rules`
// unchanged) when a rule line cannot be read or an id of 1 to 10 is missing.
bool ParseConsumeCfg(std::string_view reply, Rules& rules);

// The action a stored command stands for: kind, and service and block, or
// number and text, with where they stand in it; kind kKindNone when it is
// none of the three (a block needs a service 1 to 7 and a flag 0 or 1, an
// SMS alert a number and a text). The values and places of an earlier
// command are cleared.
void ParseStoredCommand(std::string_view stored, ConsumeAction& action);
// The five event monitors "CONSUME1".."CONSUME5" of an "AT#EVMONI?" answer;
// false (and `actions` unchanged) when one of them is missing. Each record
// keeps its fields as the module wrote them (ConsumeAction::stored, ...);
// the address and port of the records stay as they were.
bool ParseEvMoni(std::string_view reply, Actions& actions);

struct IpDestination {
    std::string lead; // the fields before the address, as written ("1,0,")
    std::string address;
    std::string port;
};
// "#IPCONSUMECFG: ...,"<address>",<port>[,...]": false without the quoted
// address or its port.
bool ParseIpConsumeCfg(std::string_view reply, IpDestination& out);

// --------------------------------------------------------------------- rules

// The rule type of the form's choices: service 1 SMS, 2 Call, 3 IP; item 1
// Sent, 2 Received, 3 Total; the header counts for IP only.
int RuleTypeOf(int service, int item, bool header);

// The rule form (the choices and the texts as typed).
//
// A value the module reported that no choice stands for (type 13, enabled
// 2, action 7, a field that is no number) is kept as the module wrote it:
// the form shows it as it came ("type 13") and a save writes it back
// unchanged, until the user makes a choice in its place.
struct RuleForm {
    int ruleId = 1;
    bool enabled = false;
    int service = 3;
    int item = 3;
    bool header = false;
    std::string duration, trigger;
    int actionIndex = -1; // "ACTION 1" is 0; -1 none chosen; kKeptAction: `keptAction`
    std::optional<std::string> keptType;    // set: the type; service, item and header do not count
    std::optional<std::string> keptEnabled; // set: the enabled value; `enabled` does not count
    std::optional<std::string> keptAction;  // the action the module reported that no entry shows
};
// `RuleForm::actionIndex` of the kept action (the entry after "ACTION 5").
inline constexpr int kKeptAction = kActions;
// Shows `rule` in `form` (its id is the form's own): types 1 to 12, enabled
// 0 and 1 and actions 0 to 5 as choices (types 1 to 6 leave the header box
// as it was), anything else kept.
void LoadRule(const ConsumeRule& rule, RuleForm& form);
// What a saved form keeps: the id stays, an action stays when none is
// chosen, a kept value stays as the module wrote it.
void StoreRule(const RuleForm& form, ConsumeRule& rule);

struct CommandPlan {
    std::vector<std::string> commands; // each ends in "\r"; empty when refused
    std::string error;                 // the message that says why
    bool Ok() const { return error.empty(); }
};
// A threshold the module can be given back: empty, or a whole number from
// 0 to 18446744073709551615 (64 bits) written in digits only.
bool IsThreshold(std::string_view text);
inline constexpr const char* kThresholdMax = "18446744073709551615";

// "AT#CONSUMECFG=id,type,enabled,duration,trigger,action": the threshold
// texts as typed, kept values as the module wrote them, the action 0 when
// none chosen. A threshold that is no such number (also one the module
// reported and the page could not read), or a kept value that is no whole
// number, refuses the save, naming the field.
CommandPlan BuildRuleSave(const RuleForm& form);

// ------------------------------------------------------------------- actions

// Kept: the command the module stores, which no form of the page stands
// for, as the module reported it.
enum class ActionChoice { None, Block, Unblock, Sms, Tcp, Kept };

struct ActionForm {
    int number = 1; // 1..5
    bool enabled = false;
    ActionChoice choice = ActionChoice::None;
    int serviceIndex = -1; // 0..6; -1 none chosen
    std::string telNumber, text, ipAddress, port;
};
// Shows `action`: a stored command the page has no form for is the Kept
// choice; an empty one (or none) is no choice.
void LoadAction(const ConsumeAction& action, ActionForm& form);

inline constexpr const char* kAlertTextRefused =
    "The alerting text must not hold double quotes, backslashes, line ends or control characters";
inline constexpr const char* kIpAddressRefused =
    "The IP address must be four numbers from 0 to 255 separated by dots";
inline constexpr const char* kPortRefused = "The port must be a number from 1 to 65535";

// An alert text that can stand inside the stored command.
bool IsSafeAlertText(std::string_view text);
// A dotted IPv4 address: four numbers 0..255, no leading zeros.
bool IsIpv4Address(std::string_view address);
// A port 1..65535 (digits only).
bool IsPort(std::string_view port);

// The command that the action of `form` stores (as the module reports it:
// quotes as quotes), against `read`, the action as the module last
// reported it. What the user did not change stays byte for byte: the
// Kept choice is the read command; a block, SMS or TCP alert of the kind
// read is the read command with only the changed values put in their
// places (further commands in it stay); another kind is a new command.
// Every value typed or chosen is checked; empty `error` when it can be
// saved.
struct StoredCommand {
    std::string command;
    std::string error;
};
StoredCommand StoredCommandFor(const ActionForm& form, const ConsumeAction& read);

struct ActionPlan : CommandPlan {
    ConsumeAction saved; // the action as the module holds it once every command was answered OK
};
// The commands that save the action of `form` (`read` as above), each to be
// answered before the next is written: for an enabled TCP alert whose
// destination differs from the one read (or none was read)
// "AT#IPCONSUMECFG=<fields before the address as read, else 1,0,>"<ip>",<port>"
// first (a disabled one neither checks nor writes the destination it does
// not use), then "AT#EVMONI="CONSUME<n>",<enabled>,<field>,"<stored command>""
// (the enabled value and the field before the command as read unless the
// user changed them; quotes of the command as the module's escape \22) and
// "AT#ENAEVMONI=1". Every input is checked first; a refused form gives the
// message, which names the action, and no command.
ActionPlan BuildActionSave(const ActionForm& form, const ConsumeAction& read = {});

// ---------------------------------------------------------------- mode page

// The General page's mode, storing and period, against the values the
// module last reported or took (the baseline): OK and Cancel are offered
// while they differ.
class ModeState {
public:
    // The module reported `values` (a read), or took the shown values (a
    // write): both become the baseline.
    void Loaded(const ModeValues& values);
    void Written();
    // A choice; false when it is the one already made.
    bool ChooseMode(int mode);
    bool ChooseStoring(int storing);
    // The period edit changed to `text`; returns the text the edit must
    // hold: above 24 puts the baseline's text back.
    std::string PeriodEdited(const std::string& text);
    // Back to the baseline.
    void Cancel();
    // "AT#ENACONSUME=<mode>[,<storing>[,<period>]]\r": the storing when it
    // changed, both when the period changed.
    std::string Command() const;

    bool Dirty() const;
    int Mode() const { return m_now.mode; }
    int Storing() const { return m_now.storing; }
    const std::string& PeriodText() const { return m_now.periodText; }

private:
    ModeValues m_base, m_now;
};

// ------------------------------------------------------------------- matrix

enum class Cell { Clear, Ticked, Indeterminate };
using Matrix = std::array<std::array<Cell, kActions>, kRules>;
// Row id-1, column action-1: ticked for an enabled rule, indeterminate for a
// disabled one; rules with ids or actions out of range mark nothing, and of
// two rules for one cell the later decides.
Matrix RuleMatrix(const Rules& rules);

// -------------------------------------------------------------------- probe

// Whether the module has the consumption commands: "AT#ENACONSUME?" (asked
// a second time when the first gets no answer), then "AT#IPCONSUMECFG?" for
// the TCP alerts.
class Probe {
public:
    enum class Answer { Ok, Error, Silent };
    // The command to ask next and its time-out; "" when done.
    std::string Command() const;
    long long TimeoutMs() const;
    void Advance(Answer answer);
    bool Done() const { return m_step == Step::Done; }
    bool Supported() const { return m_supported; }
    bool IpSupported() const { return m_ip; }

private:
    enum class Step { EnaConsume, EnaConsumeAgain, IpConsumeCfg, Done };
    Step m_step = Step::EnaConsume;
    bool m_supported = false;
    bool m_ip = false;
};

} // namespace consume
