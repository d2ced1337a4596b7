// The SIM's number storages: the phonebook ("SM") that the phonebook dialog
// reads and writes, and the last dialled numbers ("LD") of the call dialog.
// One reader and one parser serve both. Qt-free.
//
// Reading is the SIM state check, the storage record (Storages.h) when this
// connection has not made it yet, the storage ("AT+CPBS=<storage>"), its
// index range ("AT+CPBR=?") and the entries of that range
// ("AT+CPBR=<first>,<last>"). Each reply is read to its own final result
// line, so a contact named "OK" or "BOOKING" never cuts the list. A write
// ("AT+CPBW=...") or a delete ("AT+CPBW=<index>") is followed by the same
// reading without the SIM check.
//
// What is listed: every line "+CPBR: <index>,\"<number>\",<type>,\"<name>\""
// whose index has one to three digits, whose type has three digits and
// whose number can be dialled: digits, '*' and '#' after a '+' that may
// lead (an empty number too: the entry is still there to change or
// delete). The name is whatever stands between its quotes (further fields
// may follow it). An entry whose number holds anything else (a letter, a
// pause) is left out of the list; it stays on the SIM.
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

// How long an entry's number and name may be: what the module's "AT+CPBR=?"
// answer gives ("+CPBR: (1-250),40,18": 40 digits, 18 characters), and
// where it gives none the entry dialog's own 20 and 14. A value over its
// limit is refused with a message that names it, never cut.
inline constexpr std::size_t kMaxNameLength = 14;
inline constexpr std::size_t kMaxNumberLength = 20;
struct Limits {
    std::size_t number = kMaxNumberLength; // digits, '*' and '#'; a leading '+' is the type, not counted
    std::size_t text = kMaxNameLength;     // characters of the name
    bool operator==(const Limits&) const = default;
};
// The limits of an "AT+CPBR=?" answer: the <nlength> and <tlength> after the
// index range, each where it is a number from 1 up; the defaults for the
// rest.
Limits ParseLimits(std::string_view reply);

// The name of an entry as the entry dialog takes it: "" when it may be
// written, else why not. A name goes between double quotes into the
// command, so a quote, a line end or any other control character would end
// or change the command; at most `limit` characters (NameLengthText).
inline constexpr const char* kNameQuoteText = "The name must not hold double quotes";
inline constexpr const char* kNameControlText =
    "The name must not hold line ends or other control characters";
std::string NameLengthText(std::size_t limit);
std::string CheckName(std::string_view name, std::size_t limit = kMaxNameLength);
// The number of an entry as typed: "" when it may be written (the
// telephone-number rule once the separators are dropped, as the SMS pages
// do; an empty number too, which the module then refuses), else
// phone::kPhoneNumberLettersText, or NumberLengthText when it has more than
// `limit` digits.
std::string NumberLengthText(std::size_t limit);
std::string CheckNumber(std::string_view typed, std::size_t limit = kMaxNumberLength);

// "AT+CPBW=<index>,\"<number>\",<145|129>,\"<name>\"\r": the number as typed
// without its separators (so the list shows it again), 145 for one that
// begins with '+'; the index left out when it is empty or "0", so that the
// module takes the first free place. None when the name or the number is
// refused (CheckName, CheckNumber, with `limits`) or the index is not digits.
std::optional<std::string> WriteCommand(std::string_view index, std::string_view typed, std::string_view name,
                                        const Limits& limits = {});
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
};
inline constexpr ListTexts kLastCalls{
    "AT+CPBS=\"LD\"\r", "Error setting last call", "Error getting test last call entries",
    "Error getting values in last calls", "Error getting ,last calls entries"};
inline constexpr ListTexts kPhonebook{"AT+CPBS=\"SM\"\r", "Error setting SIM phonebook storage",
                                      "Error getting test phonebook entries",
                                      "Error getting values in phonebook", "Error getting phonebook entries"};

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
    };
    struct Result {
        int simCode = 0;                   // the SIM state check (simstate codes); 0 when not run
        int recordResult = 1;              // storage::Recording::Result
        std::vector<std::string> messages; // boxes to show, in order
        bool cancelled = false;            // a cancel ended it: nothing to show
        bool changed = false;              // the write or delete was answered "OK"
        bool listed = false;               // `entries` is the storage's list
        std::vector<PhonebookEntry> entries;
        pbook::Limits limits; // of the storage's "AT+CPBR=?" answer, when listed
    };

    PhonebookFlow(AtRequest base, const pbook::ListTexts& texts, storage::Record record, Options options);
    PhonebookFlow(AtRequest base, const pbook::ListTexts& texts, storage::Record record = {})
        : PhonebookFlow(std::move(base), texts, record, Options{}) {}

    std::optional<AtRequest> Start() override;
    std::optional<AtRequest> OnReply(const AtReply& reply) override;
    const Result& Outcome() const { return m_result; }

private:
    enum class Step { Sim, Record, Storage, Change, Test, Entries, Done };
    std::optional<AtRequest> Go(Step step);
    std::optional<AtRequest> Fail(const AtReply& reply, const char* message);
    AtRequest With(std::string command, long long timeoutMs) const;

    AtRequest m_base;
    pbook::ListTexts m_texts;
    storage::Recording m_recording;
    Options m_options;
    pbook::Range m_range;
    Step m_step = Step::Sim;
    Result m_result;
};
