#include "UrcSlotTable.h"

#include <algorithm>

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

std::optional<int> UrcSlotFromHitCommand(unsigned id) {
    for (int i = 0; i < kUrcSlotCount; ++i)
        if (kUrcSlotInfo[static_cast<std::size_t>(i)].hitCommand == id) return i;
    return std::nullopt;
}

std::optional<int> UrcSlotFromTimerId(unsigned id) {
    for (int i = 0; i < kUrcSlotCount; ++i)
        if (kUrcSlotInfo[static_cast<std::size_t>(i)].timerId == id) return i;
    return std::nullopt;
}

std::optional<int> UrcSlotFromName(std::string_view name) {
    if (name.size() != 2 || name[0] != '#') return std::nullopt;
    char c = name[1];
    if (c >= '1' && c <= '9') return c - '1';
    if (c >= 'a' && c <= 'c') c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'C') return 9 + (c - 'A');
    return std::nullopt;
}

void UrcSlotTable::SetUrc(int index, std::string text) {
    UrcWaitSlot& slot = (*this)[index];
    slot.m_strUrc = std::move(text);
    std::lock_guard<std::mutex> lock(m_publishLock);
    m_published[static_cast<std::size_t>(index)] = slot.m_strUrc;
}

void UrcSlotTable::Publish() {
    std::lock_guard<std::mutex> lock(m_publishLock);
    for (std::size_t i = 0; i < m_slots.size(); ++i)
        m_published[i] = m_slots[i].m_strUrc;
}

UrcTexts UrcSlotTable::SnapshotTexts() const {
    std::lock_guard<std::mutex> lock(m_publishLock);
    return m_published;
}

std::vector<int> UrcMatcher::Feed(std::string_view block, const UrcTexts& texts) {
    std::vector<int> hits;
    std::size_t longest = 0;
    for (const auto& t : texts)
        longest = std::max(longest, t.size());

    const std::size_t tailLen = m_tail.size();
    // The kept bytes and as much of the new block as a text spanning the
    // boundary can reach: only this window is copied, never the whole block.
    std::string boundary;
    if (tailLen > 0 && longest > 1) {
        boundary = m_tail;
        boundary.append(block.substr(0, std::min(block.size(), longest - 1)));
    }

    for (int i = 0; i < kUrcSlotCount; ++i) {
        const std::string& text = texts[static_cast<std::size_t>(i)];
        if (text.empty()) continue;
        bool found = false;
        if (!boundary.empty() && text.size() > 1) {
            // An occurrence that starts in the kept bytes and ends in the new
            // block; one that lies wholly in the kept bytes was reported with
            // the block it came in.
            std::size_t from = tailLen >= text.size() ? tailLen - text.size() + 1 : 0;
            std::size_t p = boundary.find(text, from);
            found = p != std::string::npos && p < tailLen;
        }
        if (!found) found = block.find(text) != std::string_view::npos;
        if (found) hits.push_back(i);
    }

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
