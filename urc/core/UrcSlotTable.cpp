#include "urc/core/UrcSlotTable.h"

#include "urc/core/UrcDirective.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

const std::array<UrcSlotInfo, kUrcSlotCount> kUrcSlotInfo = {{
    {"#1", ID_URC_SLOT_1_HIT, ID_TIMER_URC_SLOT_1},
    {"#2", ID_URC_SLOT_2_HIT, ID_TIMER_URC_SLOT_2},
    {"#3", ID_URC_SLOT_3_HIT, ID_TIMER_URC_SLOT_3},
    {"#4", ID_URC_SLOT_4_HIT, ID_TIMER_URC_SLOT_4},
    {"#5", ID_URC_SLOT_5_HIT, ID_TIMER_URC_SLOT_5},
    {"#6", ID_URC_SLOT_6_HIT, ID_TIMER_URC_SLOT_6},
    {"#7", ID_URC_SLOT_7_HIT, ID_TIMER_URC_SLOT_7},
    {"#8", ID_URC_SLOT_8_HIT, ID_TIMER_URC_SLOT_8},
    {"#9", ID_URC_SLOT_9_HIT, ID_TIMER_URC_SLOT_9},
    {"#A", ID_URC_SLOT_10_HIT, ID_TIMER_URC_SLOT_10},
    {"#B", ID_URC_SLOT_11_HIT, ID_TIMER_URC_SLOT_11},
    {"#C", ID_URC_SLOT_12_HIT, ID_TIMER_URC_SLOT_12},
}};

UrcArmResult UrcSlotTable::Arm(const UrcArmFields& f) {
    // A count request never outlives the directive that made it: a refused
    // counting directive must not turn the next plain arming into counting.
    const bool count = m_bCountNextUrc != 0;
    m_bCountNextUrc = 0;

    UrcArmResult r;
    if (f.urc.empty()) {
        r.outcome = UrcArmResult::Outcome::MissingField;
        r.message = urc::MissingFieldText();
        return r;
    }
    const std::optional<std::string> text = urc::UrcTextOf(f.urc);
    // An unquoted field is compared as written, so it is refused as a
    // duplicate of the same quoted text.
    const std::string& candidate = text ? *text : f.urc;

    std::lock_guard<std::mutex> lock(m_mutex);
    if (!candidate.empty())
        for (const UrcWaitSlot& s : m_slots)
            if (s.m_strUrc == candidate) {
                r.outcome = UrcArmResult::Outcome::Duplicate;
                r.message = urc::DuplicateText(f.urc);
                return r;
            }
    int slot = -1;
    for (int i = 0; i < kUrcSlotCount && slot < 0; ++i)
        if (At(i).m_strUrc.empty()) slot = i;
    if (slot < 0) {
        r.outcome = UrcArmResult::Outcome::Full;
        r.message = urc::FullText(m_slots[0].m_strUrc);
        return r;
    }
    // A text nobody can watch for is refused, and the line stays to be
    // corrected, rather than reported as inserted.
    if (!text) {
        r.outcome = UrcArmResult::Outcome::NotQuoted;
        r.message = urc::NotQuotedText(f.urc);
        return r;
    }
    if (text->empty()) {
        r.outcome = UrcArmResult::Outcome::EmptyText;
        r.message = urc::EmptyTextText(f.urc);
        return r;
    }
    // A follow-up without its quotes would run nothing: refused, the line
    // stays to be corrected.
    for (const auto& [label, field] : {std::pair<const char*, std::string_view>{"OnURC", f.onUrc.View()},
                                       std::pair<const char*, std::string_view>{"OnTimeout", f.onTimeout.View()}})
        if (!field.empty() && !urc::IsQuoted(field)) {
            r.outcome = UrcArmResult::Outcome::FollowUpNotQuoted;
            r.message = urc::FollowUpNotQuotedText(f.urc, label, field);
            return r;
        }

    UrcWaitSlot& s = At(slot);
    s.m_strUrc = *text;
    s.m_strTimeout = f.timeout;
    s.m_strOnUrc = urc::FollowUpOf(f.onUrc.View());
    s.m_strOnTimeout = urc::FollowUpOf(f.onTimeout.View());
    s.m_nGeneration = m_nextGeneration++;
    r.intervalMs = urc::TimerIntervalMs(urc::TimeoutMs(f.timeout));
    if (r.intervalMs != 0) s.m_nTimerId = kUrcSlotInfo[static_cast<std::size_t>(slot)].timerId;
    // Count mode comes with the counting directive only. A counting arming of
    // a slot that a time-out or a disconnect left in count mode counts on
    // from its counter; a plain arming of such a slot waits for one hit.
    if (count) {
        if (!s.m_bCounting) {
            s.m_bCounting = 1;
            s.m_nCounter = 0;
        }
    } else if (s.m_bCounting) {
        s.m_bCounting = 0;
        s.m_nCounter = 0;
    }
    r.outcome = UrcArmResult::Outcome::Armed;
    r.slot = slot;
    r.generation = s.m_nGeneration;
    r.message = urc::InsertedText(f.urc);
    return r;
}

UrcEvent UrcSlotTable::OnHit(UrcHit hit) {
    UrcEvent e;
    if (hit.slot < 0 || hit.slot >= kUrcSlotCount) return e;
    std::lock_guard<std::mutex> lock(m_mutex);
    UrcWaitSlot& s = At(hit.slot);
    // Freed, or armed again since the receive thread searched: not this
    // arming's hit.
    if (s.m_strUrc.empty() || s.m_nGeneration != hit.generation) return e;
    e.acted = true;
    if (s.m_bCounting) {
        if (s.m_nCounter < INT32_MAX) ++s.m_nCounter;
        e.text = urc::DetectedCountText(hit.slot, s.m_nCounter);
    } else {
        s.m_strUrc.clear();
        e.stopTimer = true;
        e.text = urc::DetectedText(hit.slot);
    }
    e.followUp = s.m_strOnUrc;
    // A freed slot keeps no follow-up (one may hold a PIN).
    if (s.m_strUrc.empty()) {
        s.m_strOnUrc.Clear();
        s.m_strOnTimeout.Clear();
    }
    return e;
}

UrcEvent UrcSlotTable::OnTimeout(int slot, std::uint64_t generation) {
    UrcEvent e;
    if (slot < 0 || slot >= kUrcSlotCount) return e;
    std::lock_guard<std::mutex> lock(m_mutex);
    UrcWaitSlot& s = At(slot);
    if (s.m_strUrc.empty() || s.m_nGeneration != generation) return e;
    // The time-out frees the slot; count mode and counter stay.
    s.m_strUrc.clear();
    e.acted = true;
    e.text = urc::TimerExpiredText(slot);
    e.followUp = std::move(s.m_strOnTimeout);
    s.m_strOnTimeout.Clear();
    s.m_strOnUrc.Clear();
    return e;
}

std::vector<int> UrcSlotTable::SelectLocked(const UrcSelector& sel) const {
    std::vector<int> out;
    const std::string& text =
        sel.slotName ? m_slots.at(static_cast<std::size_t>(*sel.slotName)).m_strUrc : sel.text;
    if (!sel.all && text.empty()) return out;
    for (int i = 0; i < kUrcSlotCount; ++i)
        if (sel.all || m_slots[static_cast<std::size_t>(i)].m_strUrc == text) out.push_back(i);
    return out;
}

std::vector<int> UrcSlotTable::Select(const UrcSelector& sel) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return SelectLocked(sel);
}

std::vector<int> UrcSlotTable::Stop(const UrcSelector& sel) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::vector<int> slots = SelectLocked(sel);
    for (int i : slots) {
        UrcWaitSlot& s = At(i);
        s.m_strUrc.clear();
        s.m_strTimeout.clear();
        s.m_strOnUrc.Clear();
        s.m_strOnTimeout.Clear();
        if (s.m_bCounting) {
            s.m_bCounting = 0;
            s.m_nCounter = 0;
        }
    }
    return slots;
}

void UrcSlotTable::Zero(const UrcSelector& sel) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i : SelectLocked(sel))
        At(i).m_nCounter = 0;
}

void UrcSlotTable::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (UrcWaitSlot& s : m_slots)
        s.m_strUrc.clear();
}

std::string UrcSlotTable::List() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string out = "\xA7\xA7\xA7\xA7\xA7\xA7  Waited URCs: \r\n";
    bool any = false;
    for (const UrcWaitSlot& s : m_slots)
        any = any || !s.m_strUrc.empty();
    if (!any) return out + "URC list is empty\r\n";
    for (int i = 0; i < kUrcSlotCount; ++i)
        out += std::string("URC ") + kUrcSlotInfo[static_cast<std::size_t>(i)].name + ": " +
               urc::ListDescription(m_slots[static_cast<std::size_t>(i)]) + "\r\n";
    return out;
}

void UrcSlotTable::SetUrc(int index, std::string text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    UrcWaitSlot& slot = At(index);
    slot.m_strUrc = std::move(text);
    if (!slot.m_strUrc.empty()) slot.m_nGeneration = m_nextGeneration++;
}

UrcWaitSlot UrcSlotTable::Slot(int index) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_slots.at(static_cast<std::size_t>(index));
}

UrcSnapshot UrcSlotTable::Snapshot() const {
    UrcSnapshot snap;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        snap.texts[i] = m_slots[i].m_strUrc;
        snap.generations[i] = m_slots[i].m_nGeneration;
    }
    return snap;
}

std::vector<UrcHit> UrcMatcher::Feed(std::string_view block, const UrcSnapshot& snapshot) {
    std::vector<UrcHit> hits;
    for (int slot : Feed(block, snapshot.texts))
        hits.push_back({slot, snapshot.generations[static_cast<std::size_t>(slot)]});
    return hits;
}

namespace {

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

} // namespace

std::vector<int> UrcMatcher::Feed(std::string_view block, const UrcTexts& texts) {
    std::vector<int> hits;
    std::size_t longest = 0;
    for (const auto& t : texts)
        longest = std::max(longest, t.size());

    const std::size_t tailLen = m_tail.size();
    const std::uint64_t blockAt = m_pos;            // stream position of the block's first byte
    const std::uint64_t tailAt = blockAt - tailLen; // and of the kept bytes
    // The kept bytes and as much of the new block as a text spanning the
    // boundary can reach: only this window is copied, never the whole block.
    std::string boundary;
    if (tailLen > 0 && longest > 1) {
        boundary = m_tail;
        boundary.append(block.substr(0, std::min(block.size(), longest - 1)));
    }
    // Whether a line end lies in the stream's bytes [from, end), `end` in
    // this block or before it.
    auto breakIn = [&](std::uint64_t from, std::uint64_t end) {
        if (from < blockAt && m_lastBreak && *m_lastBreak >= from) return true;
        for (std::uint64_t p = std::max(from, blockAt); p < end; ++p)
            if (IsLineEnd(block[static_cast<std::size_t>(p - blockAt)])) return true;
        return false;
    };

    for (int i = 0; i < kUrcSlotCount; ++i) {
        const std::string& text = texts[static_cast<std::size_t>(i)];
        Counting& slot = m_counting[static_cast<std::size_t>(i)];
        if (slot.text != text) slot = Counting{text, std::nullopt, 0};
        if (text.empty()) continue;
        // Each occurrence that ends in this block, in stream order. One
        // counts when a line end lies between the last counted occurrence's
        // end and its own end (its own CR LF frame included), so each line
        // that holds the text counts once, however the reads cut it. What
        // was looked at once is not looked at again (`checked`).
        auto occurrence = [&](std::uint64_t begin) {
            const std::uint64_t end = begin + text.size();
            if (slot.last) {
                const bool counts = breakIn(std::max(*slot.last, slot.checked), end);
                slot.checked = std::max(slot.checked, end);
                if (!counts) return;
            }
            slot.last = slot.checked = end;
            hits.push_back(i);
        };
        if (!boundary.empty() && text.size() > 1) {
            // Occurrences that start in the kept bytes and end in the new
            // block; one that lies wholly in the kept bytes was counted with
            // the block it came in.
            std::size_t from = tailLen >= text.size() ? tailLen - text.size() + 1 : 0;
            for (std::size_t p = boundary.find(text, from); p != std::string::npos && p < tailLen;
                 p = boundary.find(text, p + 1))
                occurrence(tailAt + p);
        }
        for (const char *p = block.data(), *e = block.data() + block.size();;) {
            const void* f = memmem(p, static_cast<std::size_t>(e - p), text.data(), text.size());
            if (f == nullptr) break;
            const char* at = static_cast<const char*>(f);
            occurrence(blockAt + static_cast<std::uint64_t>(at - block.data()));
            p = at + 1;
        }
    }

    for (std::size_t i = block.size(); i > 0; --i)
        if (IsLineEnd(block[i - 1])) {
            m_lastBreak = blockAt + i - 1;
            break;
        }
    m_pos += block.size();

    const std::size_t keep = longest > 0 ? longest - 1 : 0;
    if (keep == 0) {
        m_tail.clear();
    } else if (block.size() >= keep) {
        m_tail.assign(block.substr(block.size() - keep));
    } else {
        std::string joined = m_tail;
        joined.append(block);
        m_tail = joined.substr(joined.size() > keep ? joined.size() - keep : 0);
    }
    return hits;
}

void UrcMatcher::Reset() {
    m_tail.clear();
    m_lastBreak.reset();
    for (Counting& slot : m_counting)
        slot = Counting{};
}
