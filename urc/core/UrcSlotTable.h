// The twelve URC watch slots: the table the terminal keeps, the fixed names,
// hit commands and timer ids of the slots, and the matcher with which the
// receive thread finds the slots' texts in what the module sends.
//
// Threads: the table belongs to the GUI thread, which arms, frees and counts
// the slots. The receive thread reads only the URC texts, through
// UrcSlotTable::SnapshotTexts, which copies them under the table's own small
// lock; every writer of a text goes through SetUrc/ClearUrc, which take the
// same lock. That lock is never held while anything else is waited for.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kUrcSlotCount = 12;

// Command ids posted to the terminal when a slot's text was found.
inline constexpr unsigned ID_URC_SLOT_1_HIT = 32865;
inline constexpr unsigned ID_URC_SLOT_2_HIT = 32868;
inline constexpr unsigned ID_URC_SLOT_3_HIT = 32869;
inline constexpr unsigned ID_URC_SLOT_4_HIT = 32870;
inline constexpr unsigned ID_URC_SLOT_5_HIT = 32871;
inline constexpr unsigned ID_URC_SLOT_6_HIT = 32887;
inline constexpr unsigned ID_URC_SLOT_7_HIT = 32888;
inline constexpr unsigned ID_URC_SLOT_8_HIT = 32889;
inline constexpr unsigned ID_URC_SLOT_9_HIT = 32890;
inline constexpr unsigned ID_URC_SLOT_10_HIT = 32891;
inline constexpr unsigned ID_URC_SLOT_11_HIT = 32892;
inline constexpr unsigned ID_URC_SLOT_12_HIT = 32893;

// Time-out timer ids of the slots.
inline constexpr unsigned ID_TIMER_URC_SLOT_1 = 32873;
inline constexpr unsigned ID_TIMER_URC_SLOT_2 = 32874;
inline constexpr unsigned ID_TIMER_URC_SLOT_3 = 32875;
inline constexpr unsigned ID_TIMER_URC_SLOT_4 = 32876;
inline constexpr unsigned ID_TIMER_URC_SLOT_5 = 32877;
inline constexpr unsigned ID_TIMER_URC_SLOT_6 = 32894;
inline constexpr unsigned ID_TIMER_URC_SLOT_7 = 32895;
inline constexpr unsigned ID_TIMER_URC_SLOT_8 = 32896;
inline constexpr unsigned ID_TIMER_URC_SLOT_9 = 32897;
inline constexpr unsigned ID_TIMER_URC_SLOT_10 = 32898;
inline constexpr unsigned ID_TIMER_URC_SLOT_11 = 32899;
inline constexpr unsigned ID_TIMER_URC_SLOT_12 = 32900;

// Fixed data of each slot, by index 0 (#1) to 11 (#C).
struct UrcSlotInfo {
    const char* name; // "#1" .. "#9", "#A", "#B", "#C"
    unsigned hitCommand;
    unsigned timerId;
};
extern const std::array<UrcSlotInfo, kUrcSlotCount> kUrcSlotInfo;

// Slot index (0-11) of a hit command or timer id, or nothing.
std::optional<int> UrcSlotFromHitCommand(unsigned id);
std::optional<int> UrcSlotFromTimerId(unsigned id);
// Slot index of a name "#1".."#9", "#A".."#C" (letters in either case), or nothing.
std::optional<int> UrcSlotFromName(std::string_view name);

// One watch slot.
struct UrcWaitSlot {
    std::string m_strUrc;       // awaited text as raw bytes; empty = slot free
    std::string m_strTimeout;   // the directive's Timeout field as written
    std::string m_strOnUrc;     // follow-up line on detection
    std::string m_strOnTimeout; // follow-up line on time-out
    std::uint32_t m_nTimerId = 0;
    std::uint8_t m_bCounting = 0;
    std::int32_t m_nCounter = 0;
    std::uint8_t m_bTimerExpired = 0;
};

using UrcTexts = std::array<std::string, kUrcSlotCount>;

// The table of twelve slots plus the count request of the next arming.
//
// The GUI thread owns the slots. The receive thread never reads them: it
// reads a published copy of the twelve URC texts, which SetUrc/ClearUrc keep
// up to date and Publish refreshes after code that wrote m_strUrc directly.
// So a text is never seen half-written; at worst a change not yet published
// is seen one pass late.
class UrcSlotTable {
public:
    // GUI thread only.
    UrcWaitSlot& operator[](int index) { return m_slots.at(static_cast<std::size_t>(index)); }
    const UrcWaitSlot& operator[](int index) const { return m_slots.at(static_cast<std::size_t>(index)); }
    const UrcWaitSlot& Slot(int index) const { return (*this)[index]; }
    auto begin() { return m_slots.begin(); }
    auto end() { return m_slots.end(); }
    auto begin() const { return m_slots.begin(); }
    auto end() const { return m_slots.end(); }

    // Changes a slot's text and publishes it (GUI thread).
    void SetUrc(int index, std::string text);
    void ClearUrc(int index) { SetUrc(index, {}); }
    // Publishes every slot's text (GUI thread, after direct writes).
    void Publish();
    // Copy of the published texts (any thread).
    UrcTexts SnapshotTexts() const;

    std::uint8_t m_bCountNextUrc = 0;

private:
    std::array<UrcWaitSlot, kUrcSlotCount> m_slots;
    mutable std::mutex m_publishLock;
    UrcTexts m_published;
};

// Finds the armed slots' texts in the blocks the receive thread reads.
//
// Blocks are searched as bytes of a known length, so NUL bytes neither hide a
// block nor stop the search. The last (longest text - 1) bytes of each block
// are kept and put in front of the next one, so a text split across two reads
// is still found; an occurrence counts only when it ends in the new block, so
// each occurrence is reported once. Within one block a slot is reported at
// most once, and hits come in slot order.
class UrcMatcher {
public:
    // Slot indices (ascending) whose texts occur in `block`.
    std::vector<int> Feed(std::string_view block, const UrcTexts& texts);
    // Forget the kept bytes: the next block does not continue the last one
    // (new connection, or bytes taken by someone else meanwhile).
    void Reset() { m_tail.clear(); }
    const std::string& Tail() const { return m_tail; }

private:
    std::string m_tail;
};
