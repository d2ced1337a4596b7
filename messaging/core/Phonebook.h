// The SIM's number storages: the phonebook ("SM") that the phonebook dialog
// reads and writes, and the last dialled numbers ("LD") of the call dialog.
// One reader and one parser serve both. Qt-free.
//
// Reading is the SIM state check, the record of what the module has in use
// (Storages.h) when this connection has not made it yet, the character set
// names are read and written in, the storage ("AT+CPBS=<storage>"), its
// index range ("AT+CPBR=?"; for the phonebook also "AT+CPBW=?" when that
// answer gives no lengths) and the entries of that range
// ("AT+CPBR=<first>,<last>"). Each reply is read to its own final result
// line, so a contact named "OK" or "BOOKING" never cuts the list. A write
// ("AT+CPBW=...") or a delete ("AT+CPBW=<index>") is followed by the same
// reading without the SIM check.
//
// Names go in the character set "8859-1" (Latin-1), the tool's own text:
// what the module lists is shown as it is, and what is typed is written as
// it is. A module that refuses "8859-1" is read and written in "IRA"
// (7-bit ASCII), and a name with a character that set cannot carry is
// refused, naming the character; a module that takes neither is not read.
//
// What is listed: every line "+CPBR: <index>,\"<number>\",<type>,\"<name>\""
// whose index has one to three digits and whose type has three digits,
// whatever its number holds (digits, '*', '#', a leading '+', the pause ','
// or 'p' and the wait 'w' of 27.007, anything else the SIM holds) and
// whatever its name holds: the name is what stands between its quotes
// (further fields may follow it).
#pragma once

#include "exchange/core/ExchangeFlow.h"
#include "messaging/core/Storages.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One entry of a storage as listed.
struct PhonebookEntry {
    std::string m_strNumber; // without quotes, a leading '+' kept
    std::string m_strIndex;  // decimal digits
    std::string m_strName;   // without quotes; may be empty
    bool operator==(const PhonebookEntry&) const = default;
};

namespace pbook {

// The index range of the "AT+CPBR=?" answer: the first "<a>-<b>" of one to
// three digits each ("(1-250)" gives 1 and 250; of "(1-1000)" only 1-100
// is read, the same three digits as the list's indexes).
struct Range {
    int first = 0;
    int last = 0;
};
std::optional<Range> ParseRange(std::string_view reply);

// Every listed entry of an "AT+CPBR=" reply, in reply order (see the header
// comment). Lines are read one by one: an entry never reaches into the next
// line.
std::vector<PhonebookEntry> ParseEntries(std::string_view reply);

// How long an entry's number and name may be, as the module gives them:
// the <nlength> and <tlength> of its "AT+CPBR=?" answer ("+CPBR:
// (1-250),40,18": 40 characters of a number, 18 of a name) or, for what
// that gives none of, of its "AT+CPBW=?" answer ("+CPBW: (1-250),40,
// (129,145),18"). 0: the module gave none, and the tool sets none of its
// own (the module's refusal of a write is shown). A value over its limit
// is refused with a message that names it, never cut.
struct Limits {
    std::size_t number = 0; // characters of a number; a leading '+' is the type, not counted
    std::size_t text = 0;   // characters of a name
    bool operator==(const Limits&) const = default;
};
// The lengths of an "AT+CPBR=?" answer: the two fields after the index
// range, each where it is a number from 1 up (0 for the rest).
Limits ParseLimits(std::string_view reply);
// The lengths of an "AT+CPBW=?" answer: the field after the index range
// and the one after the list of types.
Limits ParseWriteLimits(std::string_view reply);
// `limits` with what it lacks (0) taken from `more`.
Limits Completed(Limits limits, const Limits& more);

// The character set names are read and written in, and the one taken when
// the module refuses it.
inline constexpr const char* kNameCharset = "8859-1";
inline constexpr const char* kFallbackCharset = "IRA";

// What a write is judged by: the storage's lengths, the character set the
// module took for names, and for a change the entry as the SIM holds it:
// its name and number are written back as they are, never refused for
// their length or characters (only what would break the command is).
struct WriteRules {
    Limits limits;
    std::string charset = kNameCharset;
    std::optional<PhonebookEntry> held;
};

// The name of an entry as the entry dialog takes it (Latin-1 bytes): "" when
// it may be written, else why not. A name goes between double quotes into
// the command, so a quote, a line end or any other control character would
// end or change the command; a character the character set cannot carry
// is named (CharsetText); at most the storage's length (NameLengthText).
inline constexpr const char* kNameQuoteText = "The name must not hold double quotes";
inline constexpr const char* kNameControlText =
    "The name must not hold line ends or other control characters";
std::string NameLengthText(std::size_t limit);
// "" when `charset` carries every character of `name`, else which it
// cannot ("8859-1" carries Latin-1, "IRA" the printable ASCII characters).
std::string CharsetText(std::string_view name, std::string_view charset);
std::string CheckName(std::string_view name, const WriteRules& rules = {});
// The number of an entry as typed: "" when it may be written, else why not.
// Blanks, hyphens and underscores between groups are dropped (as the SMS
// pages do). A phonebook number begins with a digit, '+', '*' or '#' and
// goes on in digits, '*', '#', the pause ',' or 'p' and the wait 'w' (any
// case); an empty number passes (the module then refuses it). Over the
// storage's length: NumberLengthText.
std::string NumberLengthText(std::size_t limit);
inline constexpr const char* kNumberControlText =
    "The telephone number must not hold double quotes, line ends or other control characters";
std::string CheckNumber(std::string_view typed, const WriteRules& rules = {});

// "AT+CPBW=<index>,\"<number>\",<145|129>,\"<name>\"\r": the number as typed
// without its separators (so the list shows it again), 145 for one that
// begins with '+'; the index left out when it is empty or "0", so that the
// module takes the first free place. None when the name or the number is
// refused (CheckName, CheckNumber) or the index is not digits.
std::optional<std::string> WriteCommand(std::string_view index, std::string_view typed, std::string_view name,
                                        const WriteRules& rules = {});
// "AT+CPBW=<index>\r": clears that place. None when the index is not 1 to
// 3 digits.
std::optional<std::string> DeleteCommand(std::string_view index);

// The texts of one storage's reading.
struct ListTexts {
    const char* storageCommand; // selects the storage
    const char* noStorage;      // no "OK" to it
    const char* noTest;         // no "OK" to "AT+CPBR=?"
    const char* noRange;        // no index range in that answer
    const char* noEntries;      // no "OK" to the entries' read
    bool written = false;       // entries are written here: their lengths are asked for
};
inline constexpr ListTexts kLastCalls{
    "AT+CPBS=\"LD\"\r", "Error setting last call", "Error getting test last call entries",
    "Error getting values in last calls", "Error getting ,last calls entries"};
inline constexpr ListTexts kPhonebook{"AT+CPBS=\"SM\"\r",
                                      "Error setting SIM phonebook storage",
                                      "Error getting test phonebook entries",
                                      "Error getting values in phonebook",
                                      "Error getting phonebook entries",
                                      true};

// The module took neither character set for names (its last answer).
std::string CharsetRefusedText(std::string_view answer);
// A write or delete the module refused: `failed` and the module's answer.
std::string ChangeRefusedText(const char* failed, std::string_view answer);

inline constexpr const char* kNotInitedText = "Error serial not inited";
inline constexpr const char* kAddFailedText = "error in adding an entry";
inline constexpr const char* kModifyFailedText = "error in modify an entry";
inline constexpr const char* kDeleteFailedText = "error in deleting an entry";
inline constexpr const char* kRelistFailedText = "error in listing the phonebook";
inline constexpr const char* kDeleteQuestion = "Are you Sure to delete\r\nthe entry #";

inline constexpr long long kStorageTimeoutMs = 3000;
inline constexpr long long kTestTimeoutMs = 3000;
inline constexpr long long kEntriesTimeoutMs = 18000;
inline constexpr long long kWriteTimeoutMs = 5000;

} // namespace pbook

// One reading of a storage, optionally after a write or a delete.
class PhonebookFlow : public ExchangeFlow {
public:
    struct Options {
        bool simCheck = true; // the SIM state check first (a write and a delete go without)
        // A write or delete before the reading, with the box for its failure.
        std::string change;
        const char* changeFailed = nullptr;
        // A write: its name, judged again by the character set the module
        // takes now (the held entry's name goes as it is).
        std::optional<std::string> name;
        std::optional<PhonebookEntry> held;
    };
    struct Result {
        int simCode = 0;                   // the SIM state check (simstate codes); 0 when not run
        std::string notRecorded;           // storage::Recording::NotRecordedText
        std::vector<std::string> messages; // boxes to show, in order
        bool cancelled = false;            // a cancel ended it: nothing to show
        bool changed = false;              // the write or delete was answered "OK"
        bool listed = false;               // `entries` is the storage's list
        std::vector<PhonebookEntry> entries;
        pbook::Limits limits; // the storage's (AT+CPBR=?, AT+CPBW=?), when listed
        std::string charset;  // the character set names went in ("" not set)
    };

    PhonebookFlow(AtRequest base, const pbook::ListTexts& texts, storage::Record record, Options options);
    PhonebookFlow(AtRequest base, const pbook::ListTexts& texts, storage::Record record = {})
        : PhonebookFlow(std::move(base), texts, record, Options{}) {}

    std::optional<AtRequest> Start() override;
    std::optional<AtRequest> OnReply(const AtReply& reply) override;
    const Result& Outcome() const { return m_result; }

private:
    enum class Step { Sim, Record, Charset, FallbackCharset, Storage, Change, Test, WriteTest, Entries, Done };
    std::optional<AtRequest> Go(Step step);
    std::optional<AtRequest> Fail(const AtReply& reply, const char* message);
    std::optional<AtRequest> FailWith(const AtReply& reply, const std::string& message);
    // The module took `charset` for names: the write's name is judged by it.
    std::optional<AtRequest> CharsetTaken(const char* charset);
    AtRequest With(std::string command, long long timeoutMs) const;
    // A reading whose answer is the lines named `name` ("+CPBR"): any other
    // line is unsolicited, shown even while the phonebook's lines are not.
    AtRequest Reading(std::string command, long long timeoutMs, const char* name) const;

    AtRequest m_base;
    pbook::ListTexts m_texts;
    storage::Recording m_recording;
    Options m_options;
    pbook::Range m_range;
    Step m_step = Step::Sim;
    Result m_result;
};
