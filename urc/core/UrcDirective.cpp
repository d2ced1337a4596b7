/*
 * Turns the text of arming, stop and zero lines into fields, URC texts, times and selectors, and
 * builds the terminal's messages about them. For an arming line, ArmingFormOf finds the keyword
 * and its length, which SingleRowFields needs to know where the fields begin; MultiRowFields reads
 * the rows instead. Both fill the same UrcArmFields with the quotes still on, for UrcTextOf and
 * FollowUpOf to take off. TimeoutMs feeds TimerIntervalMs, which fits the time to a timer. The
 * functions share constant tables but no changing state.
 */
#include "urc/core/UrcDirective.h"

#include "platform/StrUtil.h"
#include "urc/core/IfDirective.h"

#include <limits>

namespace urc {

namespace {

constexpr std::string_view kCrLfToken = "<CR-LF>";
constexpr std::int64_t kMaxTimerMs = 0x7FFFFFFF;

const char* Name(int slot) {
    // A negative slot becomes a huge index in the cast, so it counts as past the end, not as a
    // place before the first entry.
    return kUrcSlotInfo.at(static_cast<std::size_t>(slot)).name;
}

// a * b, held at the 64-bit limits instead of overflowing.
std::int64_t SaturatingProduct(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (!__builtin_mul_overflow(a, b, &r)) return r;
    // A product that overflows has no zero factor, so the two signs alone decide which limit
    // applies.
    return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min()
                              : std::numeric_limits<std::int64_t>::max();
}

// The quoted form shared by the arming field and the selector: quotes off,
// then the "<CR-LF>" rule.
std::string UnquoteUrc(std::string_view quoted) {
    // The size test keeps size() - 2 from wrapping round for a field of one double quote, which
    // gives an empty text.
    std::string text(quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : std::string_view());
    if (str::StartsWith(text, kCrLfToken)) {
        text.replace(0, kCrLfToken.size(), "\r\n");
        // Tested on the text already changed, so a lone "<CR-LF>" gives one CR LF, not two.
        // "RING<CR-LF>" has no leading token and keeps its trailing one as written.
        if (str::EndsWith(text, kCrLfToken))
            text.replace(text.size() - kCrLfToken.size(), kCrLfToken.size(), "\r\n");
    }
    return text;
}

} // namespace

std::optional<ArmingForm> ArmingFormOf(std::string_view line) {
    struct Row {
        std::string_view keyword;
        bool multiRow;
    };
    static constexpr Row kForms[] = {
        {kWaitCountForUrc, false},
        {kWaitForUrc, false},
        {kWaitCount4Urc, true},
        {kWait4Urc, true},
    };
    // The first match wins, so a new keyword that extends an existing one must stand before it in
    // the table.
    for (const Row& r : kForms)
        if (str::StartsWith(line, r.keyword)) return ArmingForm{r.multiRow, r.keyword.size()};
    return std::nullopt;
}

UrcArmFields SingleRowFields(std::string_view line, std::size_t keywordLength) {
    // No copy of the line: a follow-up in it may hold a PIN.
    const std::string_view rest = keywordLength + 1 < line.size() ? line.substr(keywordLength + 1) : std::string_view();
    // A line with fewer than four fields arms with the missing ones empty.
    const std::vector<std::string_view> fields = script::FieldViews(rest, 4);
    UrcArmFields f;
    f.urc = std::string(fields[0]);
    f.timeout = std::string(fields[1]);
    // Assigned from the view with no std::string between, which would be one more copy of a
    // possible PIN.
    f.onUrc = fields[2];
    f.onTimeout = fields[3];
    return f;
}

UrcArmFields MultiRowFields(const std::vector<std::string>& rows) {
    UrcArmFields f;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i >= rows.size() || !str::StartsWith(rows[i], kRowLabels[i])) break;
        const std::string_view value = std::string_view(rows[i]).substr(kRowLabels[i].size());
        switch (i) {
        case 0: f.urc = std::string(value); break;
        case 1: f.timeout = std::string(value); break;
        case 2: f.onUrc = value; break;
        default: f.onTimeout = value; break;
        }
    }
    return f;
}

bool IsQuoted(std::string_view field) {
    return !field.empty() && field.front() == '"' && field.back() == '"';
}

std::optional<std::string> UrcTextOf(std::string_view field) {
    // Keeps "not quoted" (nothing) apart from "quoted but empty" (an empty string).
    if (!IsQuoted(field)) return std::nullopt;
    return UnquoteUrc(field);
}

std::string_view FollowUpOf(std::string_view field) {
    // The result is a view into `field`, whose storage must outlive it. Unquoted and quoted-empty
    // fields look alike here; IsQuoted tells them apart.
    if (!IsQuoted(field)) return {};
    return field.size() >= 2 ? field.substr(1, field.size() - 2) : std::string_view();
}

std::int64_t TimeoutMs(std::string_view field) {
    // Must come before the "s" test, since "500ms" also ends in "s" and would give 500000 instead
    // of 500.
    if (str::EndsWith(field, "ms")) return str::ToLong(field.substr(0, field.size() - 2));
    if (str::EndsWith(field, "s"))
        return SaturatingProduct(str::ToLong(field.substr(0, field.size() - 1)), 1000);
    if (str::EndsWith(field, "m"))
        return SaturatingProduct(str::ToLong(field.substr(0, field.size() - 1)), 60000);
    return str::ToLong(field);
}

std::uint32_t TimerIntervalMs(std::int64_t timeoutMs) {
    if (timeoutMs == 0) return 0;
    // For example "36000m" is 2160000000 ms, above the limit of 2147483647, and is cut to it.
    if (timeoutMs < 0 || timeoutMs > kMaxTimerMs) return static_cast<std::uint32_t>(kMaxTimerMs);
    return static_cast<std::uint32_t>(timeoutMs);
}

UrcSelector ParseSelector(std::string_view line) {
    UrcSelector sel;
    const std::string arg = str::Mid(line, static_cast<long>(kSelectorOffset));
    // Tested before trimming: a blank after the closing quote makes the argument unquoted, and it
    // then selects nothing.
    if (IsQuoted(arg)) {
        sel.text = UnquoteUrc(arg);
        return sel;
    }
    const std::string trimmed = str::Trim(arg);
    if (str::StartsWith(trimmed, "#")) {
        // Only the last character names the slot: "#12" is slot #2.
        const char c = trimmed.back();
        // Slot numbers count from 0: "#1" gives 0, "#9" gives 8, "#A" gives 9 and "#C" gives 11. A
        // lone "#" or a lower-case letter falls through to the text case.
        if (c >= '1' && c <= '9')
            sel.slotName = c - '1';
        else if (c >= 'A' && c <= 'C')
            sel.slotName = 9 + (c - 'A');
        else
            sel.text = trimmed;
    } else if (trimmed == "ALL") {
        sel.all = true;
    }
    return sel;
}

std::string MissingFieldText() {
    return "issue to get the URC \"\" \r\n";
}

std::string InsertedText(std::string_view field) {
    return "URC " + std::string(field) + " inserted in list\r\n";
}

std::string DuplicateText(std::string_view field) {
    return "URC " + std::string(field) + " already inserted in list\r\n";
}

std::string FullText(std::string_view slot1Text) {
    return "URC list is full\r\nNow waiting for URC" + std::string(slot1Text) + "\r\n";
}

std::string NotQuotedText(std::string_view field) {
    return "URC " + std::string(field) + " not inserted in list: write the URC in double quotes\r\n";
}

std::string EmptyTextText(std::string_view field) {
    return "URC " + std::string(field) + " not inserted in list: the URC is empty\r\n";
}

std::string FollowUpNotQuotedText(std::string_view field, std::string_view label, std::string_view followUp) {
    return "URC " + std::string(field) + " not inserted in list: write its " + std::string(label) + " line " +
           std::string(followUp) + " in double quotes\r\n";
}

std::string DetectedText(int slot) {
    return str::Format("\r\nURC %s detected\r\n", Name(slot));
}

std::string DetectedCountText(int slot, std::int32_t counter) {
    return str::Format("\r\nURC %s detected - counter: %d\r\n", Name(slot), counter);
}

std::string TimerExpiredText(int slot) {
    return str::Format("Timer expired (URC %s)\r\n", Name(slot));
}

std::string ListDescription(const UrcWaitSlot& slot) {
    if (slot.m_strUrc.empty()) return {};
    std::string text = slot.m_strUrc;
    // The line ends that frame a text are shown as written in the directive.
    if (str::StartsWith(text, "\r\n")) text.replace(0, 2, kCrLfToken);
    // Runs after the leading replacement, so a text that is just CR LF is shown as one token.
    if (str::EndsWith(text, "\r\n")) text.replace(text.size() - 2, 2, kCrLfToken);
    // The URC text is joined on rather than passed through Format, so a percent sign in it stays
    // plain text.
    return "\"" + text + "\" (" + (slot.m_bCounting ? "+" : "-") + ") (" + slot.m_strTimeout + ")" +
           str::Format(" (%d)", slot.m_nCounter);
}

} // namespace urc
