// Fuzz target: the URC directives' field parsing and the slot table behind
// it. Whatever a line holds (typed, from a command file, from a follow-up),
// reading it gives fields or a refusal, never a crash, and the table keeps
// its invariants.
//
// The input is one directive line; its line feeds also cut it into the rows
// of a multi-row form.
#include "urc/core/UrcDirective.h"
#include "urc/core/UrcSlotTable.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

std::vector<std::string> Rows(std::string_view data) {
    std::vector<std::string> rows;
    std::size_t start = 0;
    while (start <= data.size() && rows.size() < 8) {
        const std::size_t end = data.find('\n', start);
        rows.emplace_back(
            data.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);

    UrcArmFields fields;
    if (const auto form = urc::ArmingFormOf(line))
        fields = form->multiRow ? urc::MultiRowFields(Rows(line))
                                : urc::SingleRowFields(line, form->keywordLength);
    else
        fields = urc::SingleRowFields(line, line.size() / 3);
    const std::uint32_t interval = urc::TimerIntervalMs(urc::TimeoutMs(fields.timeout));
    Check(interval <= 0x7FFFFFFFu);
    if (const auto text = urc::UrcTextOf(fields.urc)) Check(text->size() <= fields.urc.size());

    UrcSlotTable table;
    table.m_bCountNextUrc = size % 2;
    const UrcArmResult r = table.Arm(fields);
    Check(table.m_bCountNextUrc == 0);
    if (r.Armed()) {
        const UrcWaitSlot s = table.Slot(r.slot);
        Check(!s.m_strUrc.empty());
        // A follow-up is armed only as written: absent, or in its quotes.
        Check(fields.onUrc.empty() || urc::IsQuoted(fields.onUrc.View()));
        Check(fields.onTimeout.empty() || urc::IsQuoted(fields.onTimeout.View()));
        Check(s.m_nGeneration == r.generation);
        // The armed text is found in a block that holds it, cut anywhere
        // (more than once only when the text overlaps itself there).
        UrcMatcher m;
        const std::string block = "x" + s.m_strUrc + "y";
        const std::size_t cut = size % block.size();
        std::vector<UrcHit> hits = m.Feed(std::string_view(block).substr(0, cut), table.Snapshot());
        const std::vector<UrcHit> more = m.Feed(std::string_view(block).substr(cut), table.Snapshot());
        hits.insert(hits.end(), more.begin(), more.end());
        Check(!hits.empty());
        for (const UrcHit& h : hits)
            Check(h.slot == r.slot && h.generation == r.generation);
        const UrcEvent e = table.OnHit(hits[0]);
        Check(e.acted);
    } else {
        Check(!r.message.empty());
    }

    const UrcSelector sel = urc::ParseSelector(line);
    for (int slot : table.Stop(sel))
        Check(table.Slot(slot).m_strUrc.empty());
    table.Zero(sel);
    Check(!table.List().empty());
    return 0;
}
