/*
 * Walks the direct children of a row of sibling roots and says, one tick at a time, what to do
 * with the current item and which comes next. StartRun fills a Run with the roots, their first
 * sendable items and their periods; PlanTick reads that Run without changing it, and Advance
 * copies the outcome back. The Run holds item handles, not texts, so an item's text and disabled
 * state are read from the tree again at each tick, while root periods stay as they were at the
 * start.
 */
#include "terminal/core/SequencerCore.h"

#include "commands/core/CommandFileFormat.h"
#include "platform/StrUtil.h"
#include "terminal/core/DirectiveTable.h"
#include "terminal/core/SendExecutePlanner.h"

#include <algorithm>

namespace seq {

namespace {

// The period a suffix gives, and whether there is one.
bool SuffixPeriod(const std::string& text, int myT, int& ms) {
    // `ms` is written only when a suffix is found, so the callers set it beforehand and go by the
    // return value.
    const sendexec::PeriodSuffix p = sendexec::FindPeriodSuffix(text);
    if (p.kind == sendexec::PeriodSuffix::None) return false;
    ms = p.kind == sendexec::PeriodSuffix::MyT ? myT : p.ms;
    return true;
}

// The directives that run while no module is connected: they connect, wait
// for the module or run the recovery root.
bool IsConnectionDirective(const std::string& text) {
    const std::string t = str::TrimLeft(text);
    return str::StartsWith(t, "ZQ##CONNECT") || str::StartsWith(t, "ZQ##SLEEP_3000") ||
           str::StartsWith(t, "ZQ##MODULE_NOT_CONNECTED");
}

// The search includes `item` itself, so a caller that wants to move on passes the next sibling.
// Null comes back when the siblings run out.
SeqTree::Item NextSendableSibling(const SeqTree& tree, SeqTree::Item item) {
    while (item != nullptr && !IsSendable(tree, item))
        item = tree.NextSibling(item);
    return item;
}

} // namespace

// Folders and items with empty text pass this test too; PlanTick later decides that they are not
// sent.
bool IsSendable(const SeqTree& tree, SeqTree::Item item) {
    return item != nullptr && !tree.Disabled(item) &&
           !str::StartsWith(str::TrimLeft(tree.Text(item), " "), "#");
}

SeqTree::Item FirstSendableChild(const SeqTree& tree, SeqTree::Item root) {
    return root == nullptr ? nullptr : NextSendableSibling(tree, tree.FirstChild(root));
}

bool EndsRounds(const SeqTree& tree, SeqTree::Item root) {
    if (root == nullptr) return false;
    for (SeqTree::Item item = tree.FirstChild(root); item != nullptr; item = tree.NextSibling(item)) {
        // Folders are skipped because a run does not send them, whatever their text says.
        if (tree.HasChildren(item) || !IsSendable(tree, item)) continue;
        const DirectiveId id = RecognizeDirective(str::TrimLeft(tree.Text(item))).id;
        if (id == DirectiveId::Iterate || id == DirectiveId::EndLoop) return true;
    }
    return false;
}

std::string NothingToSend(const SeqTree& tree, SeqTree::Item root) {
    if (root == nullptr) return "there is no such folder";
    SeqTree::Item item = tree.FirstChild(root);
    if (item == nullptr) return "it holds no items";
    bool folders = false;
    for (; item != nullptr; item = tree.NextSibling(item)) {
        if (tree.HasChildren(item)) {
            folders = true;
            continue;
        }
        // Stricter than IsSendable: an item holding nothing but a period suffix counts as empty
        // here.
        if (IsSendable(tree, item) && !str::Trim(sendexec::RemovePeriodSuffix(tree.Text(item))).empty())
            return "";
    }
    return folders ? "it holds no commands of its own, only folders, comments or disabled items (a run sends "
                     "the commands right under the folder named, not those inside the folders in it)"
                   : "it holds no commands, only comments, disabled or empty items";
}

int RootPeriod(const std::string& rootText, bool firstRoot, int defaultMs, int myT) {
    int ms = 0;
    if (!SuffixPeriod(rootText, myT, ms)) return defaultMs;
    // With MyT 0 and a default of 500, "[myT]" gives 500 on the first root and 0 on a later one.
    if (firstRoot && ms == 0) return defaultMs;
    return ms;
}

int ItemPeriod(const std::string& itemText, int rootPeriodMs, int myT) {
    int ms = 0;
    // A suffix that gives 0 still wins over the root's period; there is no fallback here as in
    // RootPeriod.
    return SuffixPeriod(itemText, myT, ms) ? ms : rootPeriodMs;
}

bool StartRun(const SeqTree& tree, SeqTree::Item root1, int n, bool looping, int defaultMs, int myT,
              Run& run) {
    // Cleared first, so a failed start leaves a null `current`, on which PlanTick ends at once.
    run = Run{};
    if (root1 == nullptr || !tree.HasChildren(root1)) return false;
    n = std::clamp(n, 1, kMaxRoots);
    run.looping = looping;
    run.rootCount = n;
    run.root[0] = root1;
    for (int k = 1; k < n; ++k) {
        run.root[k] = tree.NextSibling(run.root[k - 1]);
        if (run.root[k] == nullptr) break;
    }
    for (int k = 0; k < n && run.root[k] != nullptr; ++k) {
        run.rootPeriodMs[k] = RootPeriod(tree.Text(run.root[k]), k == 0, defaultMs, myT);
        // May be null for a later root without sendable items; the run then ends on reaching that
        // root, even if roots after it have some.
        run.firstItem[k] = FirstSendableChild(tree, run.root[k]);
    }
    if (run.firstItem[0] == nullptr) {
        run = Run{};
        return false;
    }
    run.current = run.firstItem[0];
    run.rootIndex = 1;
    run.itemPeriodMs = ItemPeriod(tree.Text(run.current), run.rootPeriodMs[0], myT);
    return true;
}

Tick PlanTick(const SeqTree& tree, const Run& run, bool connected, int defaultMs, int myT) {
    Tick t;
    SeqTree::Item cur = run.current;
    if (cur == nullptr) {
        t.end = true;
        return t;
    }

    // The next item: the next sendable sibling; past the last one, the first
    // item of the next root, or of root 1 when a loop wraps. A root whose
    // first item is reached after passing over siblings is walked on from
    // there when that item is no longer sendable; no root is visited twice.
    SeqTree::Item sibling = tree.NextSibling(cur);
    // Noted before the search below overwrites `sibling`: it tells "siblings were there but none
    // sendable" from "no sibling at all".
    const bool hadSibling = sibling != nullptr;
    sibling = NextSendableSibling(tree, sibling);
    if (sibling != nullptr) {
        t.next = sibling;
        t.nextRootIndex = run.rootIndex;
    } else {
        // `k` is the 1-based next root, 0 for none. With two roots, root 1 leads to 2; root 2
        // leads to 1 when looping, otherwise to 0.
        int k = 0;
        if (run.rootIndex < run.rootCount)
            k = run.rootIndex + 1;
        else if (run.looping)
            k = 1;
        SeqTree::Item first = k > 0 ? run.firstItem[k - 1] : nullptr;
        if (first != nullptr && hadSibling && !IsSendable(tree, first))
            first = NextSendableSibling(tree, tree.NextSibling(first));
        if (first != nullptr) {
            t.next = first;
            t.nextRootIndex = k;
        }
    }
    t.end = t.next == nullptr;
    // `nextRootIndex` is 0 when the run ends, so the period array may be read only when there is a
    // next item.
    t.nextPeriodMs =
        t.end ? defaultMs : ItemPeriod(tree.Text(t.next), run.rootPeriodMs[t.nextRootIndex - 1], myT);

    std::string text = sendexec::RemovePeriodSuffix(tree.Text(cur));
    // The next item is already set at this point, so a comment is passed over without stopping the
    // run.
    if (str::StartsWith(str::Trim(text), "#")) return t;
    if (tree.HasOwnFont(cur)) text = cmdfile::ReplaceControlTokens(text);
    t.toInputLine = true;
    // A folder reaches the input line but is never sent. Without a module, "ZQ##CONNECT" is sent
    // and "AT" is not.
    if (!tree.HasChildren(cur)) t.send = connected ? !text.empty() : IsConnectionDirective(text);
    // An item disabled after it was chosen as next still counts as sent, but is not posted.
    t.post = t.send && !tree.Disabled(cur);
    t.text = std::move(text);
    return t;
}

// After a tick with `end` set, `current` becomes null. The finished item's period is overwritten
// here, so it has to be read beforehand.
void Advance(Run& run, const Tick& tick) {
    run.current = tick.next;
    run.rootIndex = tick.nextRootIndex;
    run.itemPeriodMs = tick.nextPeriodMs;
}

} // namespace seq
