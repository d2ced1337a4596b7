// The sequencer's walk over the command tree, without the tree widget.
//
// A run sends the commands under one to five consecutive roots: root 1 is
// the root it starts at, roots 2 to n its next siblings. The items of a
// root are its direct children; an item is sendable when it is not disabled
// and its text (leading blanks removed) does not begin with "#". Each item
// is followed by its period: its own period suffix, else its root's, else
// the default period (the "TimerSeq" setting). A loop starts again at root 1
// after the last root.
//
// The tree is seen through SeqTree, so the walk and the period rules are
// table-tested over a plain fake tree; the terminal adapts its QTreeWidget.
// The terminal decides when ticks happen and what a tick does to the window.
#pragma once

#include <string>

// What the walk needs of the tree. Items are opaque handles; nullptr is "no item".
class SeqTree {
public:
    using Item = const void*;
    virtual ~SeqTree() = default;
    virtual Item FirstChild(Item item) const = 0;
    virtual Item NextSibling(Item item) const = 0;
    virtual bool HasChildren(Item item) const = 0;
    virtual std::string Text(Item item) const = 0;
    virtual bool Disabled(Item item) const = 0;
    // The item carries its own font: its text may hold control tokens.
    virtual bool HasOwnFont(Item item) const = 0;
};

namespace seq {

inline constexpr int kMaxRoots = 5;
// The pause after an item not handed to Send/Execute (passed over, or not
// sent while no module is connected).
inline constexpr int kPassOverMs = 10;

bool IsSendable(const SeqTree& tree, SeqTree::Item item);
SeqTree::Item FirstSendableChild(const SeqTree& tree, SeqTree::Item root);
// Why a run of `root` would send nothing: "" when it holds a command of its
// own (an item right under it that is no folder, no comment, not disabled
// and not empty), else what it holds instead. A run does not go into the
// folders under the root: their commands are not its own.
std::string NothingToSend(const SeqTree& tree, SeqTree::Item root);
// True when `root` holds, right under it and sendable, the item that ends a
// round of a loop over it ("ZQ##ITERATE ..." or "ZQ##ENDLOOP ...").
bool EndsRounds(const SeqTree& tree, SeqTree::Item root);

// Period of a root's items that have no suffix of their own. Root 1 falls
// back to the default when its suffix gives 0 ("[myT]" while MyT is 0);
// later roots take "[myT]" as it is, 0 included.
int RootPeriod(const std::string& rootText, bool firstRoot, int defaultMs, int myT);
// Period of an item: its own suffix, else its root's period.
int ItemPeriod(const std::string& itemText, int rootPeriodMs, int myT);

struct Run {
    // Roots asked for (1 to 5). Those that were not found are null: the run
    // ends when it reaches one, and a loop wraps only after root n, so a
    // loop with fewer roots than asked ends after one pass.
    int rootCount = 0;
    SeqTree::Item root[kMaxRoots] = {};
    SeqTree::Item firstItem[kMaxRoots] = {}; // first sendable item of each root
    int rootPeriodMs[kMaxRoots] = {};
    bool looping = false;

    SeqTree::Item current = nullptr; // the item the next tick handles
    int rootIndex = 0;               // 1-based root of `current`
    int itemPeriodMs = 0;            // the pause after `current`
};

// Sets up a run over `n` roots from `root1` (n is clamped to 1..5; root k
// is the next sibling of root k-1). False when there is nothing to run: no
// root, a root without children, or no sendable item in root 1.
bool StartRun(const SeqTree& tree, SeqTree::Item root1, int n, bool looping, int defaultMs, int myT,
              Run& run);

// One tick: what to do with the current item and where the run goes next.
struct Tick {
    // The current item's text without its period suffix, control tokens
    // turned into bytes when the item carries its own font.
    std::string text;
    bool toInputLine = false; // the text does not begin with "#": it goes into the input line
    bool send = false;        // it counts as sent: its period follows it
    bool post = false;        // it is handed to Send/Execute (sent and not disabled)

    bool end = false; // no next item: the run ends after this one
    SeqTree::Item next = nullptr;
    int nextRootIndex = 0;
    int nextPeriodMs = 0;
};

// `connected`: a module is connected (otherwise only the connection
// directives are sent).
Tick PlanTick(const SeqTree& tree, const Run& run, bool connected, int defaultMs, int myT);

// Moves the run to the tick's next item.
void Advance(Run& run, const Tick& tick);

} // namespace seq
