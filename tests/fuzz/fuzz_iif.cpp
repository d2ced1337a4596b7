// The script's exchange grammar on any bytes: the fields of "ZQ##IIF" and
// of its rows, the time-out forms, the condition, the values taken from a
// reply, where a reply ends, the lines the waiting directives write and the
// outcome of a reply. Any input gives an answer, never a crash, and the
// answers keep their promises.
//
// Input: three parts separated by 0x01: the directive's parameter text, its
// condition, the module's reply (also read as tree rows, one per line).
#include "commands/core/WaitDirectives.h"
#include "exchange/core/AtReply.h"
#include "tests/fuzz/FuzzSupport.h"
#include "urc/core/IfDirective.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

#define Check(cond) FUZZ_CHECK(cond)

std::string_view NextLine(std::string_view& rest) {
    const size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    return line;
}

void CheckFields(const std::optional<script::IfFields>& f) {
    if (!f) return;
    // A directive that goes on has what it needs to send and to decide.
    Check(!f->command.empty() && !f->timeout.empty() && !f->howMany.empty() && !f->condition.empty());
    Check(!f->onTrue.empty() && !f->onFalse.empty());
}

// A line written by a waiting directive reads back as a line of the
// exchange, or is refused whole.
void CheckRewritten(const script::RewrittenLine& r) {
    Check(r.line.View().rfind("ZQ##IIF ", 0) == 0);
    CheckFields(script::ReadIfInline(script::ParamText(r.line.View(), "ZQ##IIF")));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string_view> parts = fuzz::Split(fuzz::Bytes(data, size));
    const std::string_view params = parts[0];
    const std::string_view condition = parts.size() > 1 ? parts[1] : std::string_view();
    const std::string_view reply = parts.size() > 2 ? parts[2] : std::string_view();

    CheckFields(script::ReadIfInline(params));
    std::vector<std::string> rows;
    for (std::string_view r = reply; !r.empty();)
        rows.emplace_back(NextLine(r));
    CheckFields(script::ReadIfRows(rows));
    (void)script::ParseTimeoutMs(params);

    const script::Condition c = script::ParseCondition(condition);
    Check(c.tests.size() <= static_cast<size_t>(script::kMaxValues));
    Check(c.ops.size() + 1 == c.tests.size() || c.tests.empty());
    for (bool whole : {false, true}) {
        const script::ExtractedValues v = script::ExtractValues(reply, params.substr(0, 8), whole);
        Check(v.count >= 0 && v.count <= script::kMaxValues);
        Check(v.prefixMatched || v.count == 0);
        (void)script::EvaluateCondition(condition, v.values, whole);
    }

    // Where the reply ends, read as the exchange reads it.
    for (auto codes :
         {atreply::ResultCodes::Verbose, atreply::ResultCodes::Numeric, atreply::ResultCodes::Either}) {
        for (bool errorsOnly : {false, true}) {
            const size_t from = reply.empty() ? 0 : static_cast<unsigned char>(reply[0]) % (reply.size() + 1);
            const atreply::FinalLine f = atreply::FindFinalLine(reply, from, codes, errorsOnly);
            if (f.state != atreply::ReplyEnd::Open) {
                Check(f.begin >= from && f.begin < f.end && f.end <= reply.size());
                Check(!errorsOnly || f.error);
            }
        }
    }
    (void)atreply::ErrorCode(reply);

    CheckRewritten(script::WaitOkLine(script::ReadWaitOkInline(params)));
    CheckRewritten(script::WaitOkLine(script::ReadWaitOkRows(rows)));
    CheckRewritten(script::WaitStringLine(script::ReadWaitStringInline(params)));
    CheckRewritten(script::WaitStringLine(script::ReadWaitStringRows(rows)));
    CheckRewritten(script::WaitStringShortLine(script::ReadWaitStringShort(params)));
    (void)script::StopwatchWaitStringEcho(params);

    // The outcome of any reply: the reply stays within its text.
    if (auto fields = script::ReadIfInline(params)) {
        AtReply r;
        r.outcome = static_cast<AtOutcome>(size % 7);
        r.raw = r.text = std::string(reply);
        r.replyBegin = r.text.size() / 3;
        r.replyEnd = r.text.size() / 2 + r.replyBegin / 2;
        r.finalEnd = r.text.size();
        script::IfRunFlags flags;
        flags.internalCall = (size & 1) != 0;
        flags.wholeValue = (size & 2) != 0;
        const script::IfResult out = script::DecideIf(*fields, flags, r, std::string());
        const std::string_view next = out.followUp.View();
        Check(next.empty() || fields->onTrue == next || fields->onFalse == next || fields->onError == next ||
              fields->onTimeout == next);
    }
    return 0;
}
