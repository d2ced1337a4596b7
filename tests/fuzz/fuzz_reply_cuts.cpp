// Where a reply ends, read after read: the same bytes give the same verdict
// however the reads cut them. The bytes are judged whole, cut in two at every
// place, and one byte at a time; the outcome (no end yet, a final result line
// and whether it reports an error, the expected text, a prompt), the final
// line's text and the reply (after the echo, up to where it ended) agree.
// Nothing before the echo's end is ever part of the reply; a reply whose
// echo never came is judged whole once the bytes have stopped.
//
// Input: a flags byte, then parts separated by 0x01:
//   command, expected text, input body, reply bytes (NULs as the module sent
//   them; the judge gets the text without them).
// Flags: bits 0-1 the result codes (0 verbose, 1 numeric, 2 either), bit 2
// the module echoes the command, bit 3 an expected text is awaited, bit 4 a
// prompt ends the reading, bit 5 the reading is the one after an input body
// (the body's echo is skipped; command and prompt are not used then), bit 6
// the command can draw a call's words ("BUSY" ends the reply), bit 7 an
// earlier command's final line is owed first (judged after it).
#include "exchange/core/AtReply.h"
#include "tests/fuzz/FuzzSupport.h"

#include <string>
#include <vector>

namespace {

struct Verdict {
    bool complete = false;
    int kind = 0; // 0 none, 1 prompt, 2 expected, 3 final success, 4 final error
    std::string finalLine;
    std::string reply;
};

bool operator==(const Verdict& a, const Verdict& b) {
    return a.complete == b.complete && a.kind == b.kind && a.finalLine == b.finalLine && a.reply == b.reply;
}

std::string LineAt(std::string_view text, size_t begin) {
    if (begin >= text.size()) return {};
    const size_t e = text.find_first_of("\r\n", begin);
    return std::string(text.substr(begin, e == std::string_view::npos ? std::string_view::npos : e - begin));
}

// Feeds the text in reads that end at `cuts` (ascending), then whole; a
// reading that did not end takes a final line still waiting for its LF.
Verdict Read(const atreply::ReadingRule& rule, std::string_view text, const std::vector<size_t>& cuts) {
    atreply::ReplyJudge judge(rule);
    bool done = false;
    for (size_t cut : cuts)
        if ((done = judge.Judge(text.substr(0, cut)))) break;
    if (!done) done = judge.Judge(text);
    if (!done) done = judge.Finish(text);
    const atreply::ReadingState& st = judge.State();
    Verdict v;
    v.complete = done;
    size_t from = 0;
    if (!rule.body.empty())
        from = st.bodyEchoEnd;
    else if (!rule.command.empty())
        from = st.echoEnd;
    size_t end = text.size();
    if (st.promptAt != std::string_view::npos) {
        v.kind = 1;
        end = st.promptAt;
    } else if (st.expectAt != std::string_view::npos) {
        v.kind = 2;
        end = st.expectAt;
    } else if (done) {
        FUZZ_CHECK(st.final.state == atreply::ReplyEnd::Final);
        v.kind = st.final.error ? 4 : 3;
        end = st.final.begin;
        v.finalLine = LineAt(text, st.final.begin);
        FUZZ_CHECK(atreply::IsFinalResultLine(v.finalLine, rule.codes, rule.callProgress));
    }
    // The reply begins after the echo, so a final line ahead of it never
    // counts: every judged end lies after the echo. An echo that never came
    // (the module does not echo after all) leaves the text judged whole at
    // the end.
    if (from == std::string_view::npos) from = 0;
    // The owed final line and what came before it are no part of the reply.
    if (st.owedEnd != std::string_view::npos) from = std::max(from, st.owedEnd);
    if (rule.owedFinal && done) FUZZ_CHECK(st.owedEnd != std::string_view::npos);
    FUZZ_CHECK(from <= end && end <= text.size());
    v.reply = std::string(text.substr(from, end - from));
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input = fuzz::Bytes(data, size);
    const unsigned flags = fuzz::TakeFlags(input);
    const std::vector<std::string_view> parts = fuzz::Split(input);
    if (parts.size() < 4) return 0;
    const std::string command(parts[0]);
    const std::string expect(parts[1]);
    const std::string body(parts[2]);
    const std::string text = atreply::WithoutNuls(parts[3]);
    if (text.size() > 2048) return 0; // every cut is read: keep a run short

    atreply::ReadingRule rule;
    switch (flags & 3) {
    case 1:
        rule.codes = atreply::ResultCodes::Numeric;
        break;
    case 2:
        rule.codes = atreply::ResultCodes::Either;
        break;
    default:
        rule.codes = atreply::ResultCodes::Verbose;
        break;
    }
    if ((flags & 0x20) != 0 && !body.empty()) {
        rule.body = body;
    } else {
        if ((flags & 0x04) != 0) rule.command = command;
        rule.prompt = (flags & 0x10) != 0;
    }
    if ((flags & 0x08) != 0) rule.expect = expect;
    rule.callProgress = (flags & 0x40) != 0;
    rule.owedFinal = (flags & 0x80) != 0;

    const Verdict whole = Read(rule, text, {});
    for (size_t cut = 1; cut < text.size(); ++cut)
        FUZZ_CHECK(Read(rule, text, {cut}) == whole);
    std::vector<size_t> bytes;
    for (size_t cut = 1; cut < text.size(); ++cut)
        bytes.push_back(cut);
    FUZZ_CHECK(Read(rule, text, bytes) == whole);
    return 0;
}
