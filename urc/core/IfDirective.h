// The conditional exchange of the script language ("ZQ##IIF" on one line,
// "ZQ##IF" with its parameters on the tree rows below it), as plain C++: the
// field grammar, the time-out forms, the values taken from a reply, the
// condition and the texts of each outcome. The window glue (ExchangeDirectives)
// reads the line and the rows, runs the exchange through the one exchange
// helper and prints what DecideIf returns.
//
// Grammar, in short:
//   ZQ##IIF <command>~<timeout>~<prefix>~<how many>~<condition>~<on TRUE>~
//           <on FALSE>[~<on ERROR>[~<on TIMEOUT>]]
// A run of "~" is one separator, so an empty field is written "" (two double
// quotes). Fields are trimmed; a field may be enclosed in double quotes. The
// rows form has one row per field, each its key ("ATCommand:", "Timeout:",
// ...) followed at once by the value.
//   Timeout     a number with "ms", "s" or "m" (none: ms); "2S" is 2 ms.
//   How many    "0": no test, an OK runs <on TRUE>; else the condition decides.
//   Condition   tests in parentheses joined by "&&" or "||", evaluated left to
//               right: (x1=OK) || (x2.NUM>=5); one test may stand alone.
//   Test        one character, a value digit 1-9, then "=", "!=", "[" (holds)
//               and the text; or ".NUM" and "=", "!=", ">", ">=", "<", "<=" and
//               a whole number.
#pragma once

#include "exchange/core/AtExchange.h"
#include "platform/SecretPin.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace script {

// --- texts ------------------------------------------------------------------
inline constexpr const char* kIfHeading = "Calling IF-THEN-ELSE control structure\r\n"; // after the mark
inline constexpr const char* kIfName = "IF-THEN-ELSE";
// "IF-THEN-ELSE   >>> Parameter Issue <<<" (or the waiting directive's name),
// then which parameter and why, and that nothing was sent.
std::string ParameterIssueText(std::string_view name, std::string_view issue);
inline constexpr const char* kIfTrue = "IF  returns  >>> TRUE <<<\r\n";
inline constexpr const char* kIfFalse = "IF  returns  >>> FALSE <<<\r\n";
inline constexpr const char* kStringFound = "String Found\r\n";
inline constexpr const char* kStringNotFound = "String NOT Found\r\n";
// What a conditional exchange prints when its time-out ran out: the wait in
// milliseconds as taken from the Timeout field, the field as written (so
// "2S", which is 2 ms, shows as such), and what the engineer can do.
std::string TimerExpiredText(std::string_view timeoutField);
// What a wait for a string of its own prints when its time-out ran out: the
// string, the wait, and the final result code that came meanwhile (`finalLine`,
// "" when none did), so that an "OK" that came at once is not taken for no
// answer.
std::string StringNotSeenText(std::string_view expect, std::string_view timeoutField,
                              std::string_view finalLine);

// The one-shot settings of one conditional exchange. The waiting directives
// set them for the "ZQ##IIF" line they write; they travel with that line and
// with the command it dispatches, never as settings a later exchange could
// pick up.
struct IfRunFlags {
    bool internalCall = false; // no heading; "String Found" / "String NOT Found" as verdicts
    bool customExpect = false; // wait for `expect` instead of OK
    std::string expect;
    bool wholeValue = false; // the whole text after the prefix is value 1; no number tests
};

// The nine fields, in their order. Any of them may hold a PIN, PUK or
// password (the command, or a line run after it): each wipes itself.
struct IfFields {
    secret::Text command, timeout, prefix, howMany, condition, onTrue, onFalse, onError, onTimeout;
};
inline constexpr const char* kIfRowKeys[9] = {
    "ATCommand:", "Timeout:", "Prefix:",  "HowManyValues:", "Condition:",
    "OnTRUE:",    "OnFALSE:", "OnERROR:", "OnTIMEOUT:"};

// --- field cleaning -----------------------------------------------------------
// Each gives the part of `s` that is left (no copy is made: a field may hold
// a secret).
// The enclosing pair of double quotes removed (only when both are there).
std::string_view StripQuotePair(std::string_view s);
// One leading and one trailing double quote removed, each when there.
std::string_view StripOneQuoteEach(std::string_view s);
// Every leading and every trailing double quote removed.
std::string_view StripAllQuotes(std::string_view s);
// `s` is two double quotes and nothing else (blanks aside): an empty value.
bool IsEmptyQuotes(std::string_view s);

// The fields of a directive's parameter text, as every directive reads them:
// cut at "~", where a run of "~" is one separator (an empty place between two
// "~" is no field, and the fields after it move forward), each field trimmed.
// All fields come back, and at least `count`: missing ones are empty.
std::vector<std::string> SplitFields(std::string_view paramText, std::size_t count = 0);
// The same fields as parts of `paramText` (no copy of a field is made: one
// may hold a PIN, PUK or password).
std::vector<std::string_view> FieldViews(std::string_view paramText, std::size_t count = 0);
// How many fields SplitFields finds.
std::size_t CountFields(std::string_view paramText);

// The values of the rows that follow a directive's item: `siblings` are the
// texts of the items after it at the same level, in order; the i-th row must
// begin with keys[i] (exact case), and its value is the rest, unchanged.
// Reading stops at the first missing or different row.
std::vector<std::string> ReadRows(const std::vector<std::string>& siblings, const char* const* keys,
                                  std::size_t count);

// Why field `i` of a directive (its key `keys[i]`, as "Timeout:") cannot be
// used, as a sentence for ParameterIssueText. Inline fields: `given` is the
// number of fields the line holds; a field past them is missing (a run of
// "~" is one separator, so a left-out empty field shifts the rest), one
// within them is empty. Rows: `given` is the number of rows read; a row past
// them is missing or does not begin with its key, one within them is empty.
// A missing field's sentence goes on, on a line of its own, with how empty
// fields are written.
std::string FieldIssue(const char* const* keys, std::size_t i, std::size_t given, bool rows,
                       std::string_view directive);

// True when `field` reads as a whole number as the exchange reads it: blanks,
// an optional sign, then at least one digit ("2s", "10", "2S" do; "zero",
// "s" do not).
bool ReadsAsNumber(std::string_view field);
// Why field `i` (`value`, not empty) cannot be read as the number it must be
// (the Timeout and HowManyValues fields); "" when it can.
std::string NumberFieldIssue(const char* const* keys, std::size_t i, std::string_view value, bool rows);
// A line whose first field is left out, or that has "~~" between two fields:
// the sentence that says where, and that the fields after it moved forward
// (a run of "~" is one separator); "" for a line without. `keys` are the
// directive's `count` field keys.
std::string RunOfTildesNote(std::string_view paramText, const char* const* keys, std::size_t count);
// `issue` (not empty) with that sentence on a line of its own, in place of
// the general word on runs of "~"; unchanged for a line without a run.
std::string WithRunOfTildesNote(std::string issue, std::string_view paramText, const char* const* keys,
                                std::size_t count);

// The fields of "ZQ##IIF" from the text after the keyword and its blank, or of
// "ZQ##IF" from its rows; nothing when a required field is empty (the
// parameter issue: nothing may be sent), and then `issue` says which and why.
std::optional<IfFields> ReadIfInline(std::string_view paramText, std::string* issue = nullptr);
std::optional<IfFields> ReadIfRows(const std::vector<std::string>& siblings, std::string* issue = nullptr);

enum class IfForm { Inline, Rows, None };
// "ZQ##IIF" takes its fields from the line, "ZQ##IF" from the rows.
IfForm IfFormOf(std::string_view line);

// --- time-outs ----------------------------------------------------------------
// The Timeout field in ms: "ms", "s" or "m" at its end (exact case), else ms.
// The number is read as a decimal integer (blanks, sign, digits; none gives
// 0). Negative results stay negative (the exchange counts them as 0); huge
// ones saturate.
long long ParseTimeoutMs(std::string_view field);

// --- values and condition -----------------------------------------------------
inline constexpr int kMaxValues = 10;
using IfValues = std::array<std::string, kMaxValues>;
struct ExtractedValues {
    bool prefixMatched = false;
    int count = 0;
    IfValues values;
};
// Values from `reply`, the module's reply after its echo and up to where its
// final result matched: the reply (leading line ends skipped) must begin with
// `prefix`; the rest, without trailing line ends, is value 1 as a whole, or is
// split at commas (a run counts as one) into at most ten trimmed values.
ExtractedValues ExtractValues(std::string_view reply, std::string_view prefix, bool wholeValue);

struct Condition {
    std::vector<std::string> tests; // at most 10
    std::vector<std::string> ops;   // ops[i] joins tests[i] and tests[i+1], trimmed
};
// Tests in parentheses with "&&" or "||" between them, blanks around the
// operator optional; a condition without parentheses is one test. Empty
// parentheses are passed over.
Condition ParseCondition(std::string_view condition);
// One test against the values. Anything it cannot read (a short test, no
// value digit, an unknown operator, a number test in whole-value mode) is
// FALSE.
bool EvaluateTest(std::string_view test, const IfValues& values, bool wholeValue);
// Left to right, no precedence: "&&" and "||" combine; any other operator
// leaves the verdict as it was. No test at all is FALSE.
bool EvaluateCondition(std::string_view condition, const IfValues& values, bool wholeValue);

// --- the outcome --------------------------------------------------------------
struct IfResult {
    std::vector<std::string> prints; // each printed on its own, in order
    secret::Text followUp; // the line to run next ("" for none; it may hold a PIN)
};
// What an exchange's reply makes the directive print and run: the tool's own
// lines (the reply itself is shown as the port's reader reads it). `stopLines`
// are the "(inner)" stop and elapsed lines of a timed exchange ("" when not
// timed).
IfResult DecideIf(const IfFields& fields, const IfRunFlags& flags, const AtReply& reply,
                  const std::string& stopLines);

} // namespace script
