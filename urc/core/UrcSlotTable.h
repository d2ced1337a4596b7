// The twelve URC watch slots: the table the terminal keeps, the fixed names,
// hit commands and timer ids of the slots, the operations of the directives
// that arm, list, stop, zero and clear them and of their hits and time-outs,
// and the matcher with which the receive thread finds the slots' texts in
// what the module sends.
//
// Threads: the GUI thread arms, frees and counts the slots; the receive
// thread only takes a snapshot of the armed texts with the arming each
// belongs to. Both go through the table's own small mutex, which is held
// only for the few copies and tests of one operation and never while
// anything else is waited for (in particular never together with
// g_csATExchange in an order that could turn round).
//
// Generations: every arming of a slot gets a number of its own. A hit names
// the slot and the arming the receive thread searched for; when the slot has
// been freed or armed again since, the hit is stale and does nothing. The
// time-out timer of an arming is checked the same way, and its handler is
// told that it is a time-out, so no slot needs an "expired" mark.
#pragma once

#include "platform/SecretPin.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kUrcSlotCount = 12;

// Command ids of a slot's hit (the receive thread found its text).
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

// One watch slot.
struct UrcWaitSlot {
    std::string m_strUrc;            // awaited text as raw bytes; empty = slot free
    std::string m_strTimeout;        // the directive's Timeout field as written
    secret::Text m_strOnUrc;         // follow-up line on detection (it may hold a PIN)
    secret::Text m_strOnTimeout;     // follow-up line on time-out
    std::uint32_t m_nTimerId = 0;    // the slot's timer id once a time-out timer was started
    std::uint8_t m_bCounting = 0;    // count mode: detections count, the slot stays armed
    std::int32_t m_nCounter = 0;     // detections counted in count mode
    std::uint64_t m_nGeneration = 0; // the arming that holds the slot (0: never armed)
};

using UrcTexts = std::array<std::string, kUrcSlotCount>;

// What the receive thread searches for: each slot's text (empty = free) and
// the arming it belongs to.
struct UrcSnapshot {
    UrcTexts texts;
    std::array<std::uint64_t, kUrcSlotCount> generations{};
};

// A slot's text found in what the module sent: the slot and its arming.
struct UrcHit {
    int slot = 0;
    std::uint64_t generation = 0;
    unsigned Command() const { return kUrcSlotInfo.at(static_cast<std::size_t>(slot)).hitCommand; }
    bool operator==(const UrcHit&) const = default;
};

// The four fields of an arming directive as written (quotes included).
struct UrcArmFields {
    std::string urc;
    std::string timeout;
    secret::Text onUrc; // the follow-ups may hold a PIN
    secret::Text onTimeout;
};

struct UrcArmResult {
    enum class Outcome {
        MissingField,      // no URC field at all
        Duplicate,         // an armed slot already waits for the text
        Full,              // all twelve slots are armed
        NotQuoted,         // the URC field is not in double quotes
        EmptyText,         // the quotes hold nothing
        FollowUpNotQuoted, // an OnURC or OnTimeout field is given but not in double quotes
        Armed,
    };
    Outcome outcome = Outcome::MissingField;
    std::string message; // printed after the echo of the directive
    int slot = -1;       // the slot armed
    std::uint64_t generation = 0;
    std::uint32_t intervalMs = 0; // the time-out timer to start; 0: none
    bool Armed() const { return outcome == Outcome::Armed; }
};

// What a hit or a time-out does. Nothing at all when it is stale.
struct UrcEvent {
    bool acted = false;
    bool stopTimer = false; // the slot's time-out timer is to stop
    std::string text;       // printed in the terminal
    secret::Text followUp;  // then run as a line of the terminal
};

// Which slots a stop or zero directive names: all, those holding a text, or
// those holding the text of a named slot.
struct UrcSelector {
    bool all = false;
    std::optional<int> slotName; // "#1".."#C": the slots holding that slot's text
    std::string text;            // a URC text (empty selects nothing)
};

class UrcSlotTable {
public:
    // --- GUI thread --------------------------------------------------------
    // Arms the lowest free slot from a directive's fields. The count request
    // (m_bCountNextUrc) belongs to this arming alone: it is consumed whatever
    // the outcome.
    UrcArmResult Arm(const UrcArmFields& fields);
    // A hit reported by the receive thread.
    UrcEvent OnHit(UrcHit hit);
    // The time-out timer of the given arming of `slot` fired.
    UrcEvent OnTimeout(int slot, std::uint64_t generation);
    // The slots a selector picks, in slot order.
    std::vector<int> Select(const UrcSelector& selector) const;
    // Frees the selected slots and ends their count mode; returns them (their
    // timers are to stop).
    std::vector<int> Stop(const UrcSelector& selector);
    // Sets the counters of the selected slots to 0.
    void Zero(const UrcSelector& selector);
    // Frees every slot (disconnect): count mode and counters stay. Every
    // slot's timer is to stop.
    void Clear();
    // The listing of "ZQ##LIST_WAITED_URC".
    std::string List() const;

    // Arms `text` alone in a slot (no time-out, no follow-ups), or frees the
    // slot with an empty text.
    void SetUrc(int index, std::string text);
    void ClearUrc(int index) { SetUrc(index, {}); }
    // A copy of one slot.
    UrcWaitSlot Slot(int index) const;

    // The count request of the next arming; GUI thread only.
    std::uint8_t m_bCountNextUrc = 0;

    // --- any thread ----------------------------------------------------------
    UrcSnapshot Snapshot() const;
    UrcTexts SnapshotTexts() const { return Snapshot().texts; }

private:
    std::vector<int> SelectLocked(const UrcSelector& selector) const;
    UrcWaitSlot& At(int index) { return m_slots.at(static_cast<std::size_t>(index)); }

    mutable std::mutex m_mutex;
    std::array<UrcWaitSlot, kUrcSlotCount> m_slots;
    std::uint64_t m_nextGeneration = 1;
};

// Finds the armed slots' texts in the blocks the receive thread reads.
//
// Blocks are searched as bytes of a known length, so NUL bytes neither hide a
// block nor stop the search. The last (longest text - 1) bytes of each block
// are kept and put in front of the next one, so a text split across two reads
// is still found; an occurrence counts only when it ends in the new block, so
// each occurrence is reported once. A slot is reported once for each line
// that holds its text: an occurrence counts when a line end (CR or LF) lies
// between the end of the slot's last counted occurrence and its own end, so
// five RINGs in one read count five, and a text framed in CR LF counts each
// frame. The count does not depend on how the reads cut the stream. Hits come
// in slot order (a slot as often as it counted).
class UrcMatcher {
public:
    // Slot indices (ascending, repeated per count) whose texts occur in `block`.
    std::vector<int> Feed(std::string_view block, const UrcTexts& texts);
    // The same, with the arming of each slot found.
    std::vector<UrcHit> Feed(std::string_view block, const UrcSnapshot& snapshot);
    // Forget the kept bytes: the next block does not continue the last one
    // (new connection, or bytes taken by someone else meanwhile).
    void Reset();
    const std::string& Tail() const { return m_tail; }

private:
    std::string m_tail;
    std::uint64_t m_pos = 0;                  // stream position of the next block
    std::optional<std::uint64_t> m_lastBreak; // of the last CR or LF fed
    struct Counting {
        std::string text;                  // the text the slot had at the last block
        std::optional<std::uint64_t> last; // end of its last counted occurrence
        std::uint64_t checked = 0;         // no line end between `last` and here
    };
    std::array<Counting, kUrcSlotCount> m_counting;
};
