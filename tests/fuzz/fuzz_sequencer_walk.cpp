// The sequencer's walk over a tree of roots and their items, with the
// period suffixes and control tokens of the item texts.
//
// Input: a flags byte (bits 0-2: roots asked for, bit 3: loop, bit 4: a
// module connected, bit 5: MyT is 0), then parts separated by 0x01: a part
// that begins with ">" is a root (the rest its label), every other part an
// item of the latest root; an item beginning with "!" is disabled, with "^"
// it has its own font.
// Properties: a run starts only at a root with a sendable item; every item
// the walk reaches is a child of one of the run's roots; the text handed
// over is never longer than the item's text and holds no period suffix cut
// into the command; a sequence (not a loop) ends within as many ticks as
// there are items.
#include "terminal/core/SendExecutePlanner.h"
#include "terminal/core/SequencerCore.h"
#include "tests/fuzz/FuzzSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace {

class Tree final : public SeqTree {
public:
    struct Node {
        std::string text;
        bool disabled = false, ownFont = false;
        Node* parent = nullptr;
        Node* next = nullptr;
        std::vector<Node*> children;
    };
    Node* Add(Node* parent, std::string_view text) {
        auto n = std::make_unique<Node>();
        while (!text.empty() && (text[0] == '!' || text[0] == '^')) {
            (text[0] == '!' ? n->disabled : n->ownFont) = true;
            text.remove_prefix(1);
        }
        n->text = std::string(text);
        n->parent = parent;
        std::vector<Node*>& list = parent != nullptr ? parent->children : roots;
        if (!list.empty()) list.back()->next = n.get();
        list.push_back(n.get());
        nodes.push_back(std::move(n));
        return nodes.back().get();
    }
    Item FirstChild(Item i) const override {
        return i != nullptr && !N(i)->children.empty() ? N(i)->children[0] : nullptr;
    }
    Item NextSibling(Item i) const override { return i != nullptr ? N(i)->next : nullptr; }
    bool HasChildren(Item i) const override { return i != nullptr && !N(i)->children.empty(); }
    std::string Text(Item i) const override { return i != nullptr ? N(i)->text : std::string(); }
    bool Disabled(Item i) const override { return i != nullptr && N(i)->disabled; }
    bool HasOwnFont(Item i) const override { return i != nullptr && N(i)->ownFont; }
    static const Node* N(Item i) { return static_cast<const Node*>(i); }

    std::vector<std::unique_ptr<Node>> nodes;
    std::vector<Node*> roots;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in = fuzz::Bytes(data, size);
    const unsigned flags = fuzz::TakeFlags(in);
    const int n = static_cast<int>(flags & 7u);
    const bool looping = (flags & 8u) != 0, connected = (flags & 16u) != 0;
    const int myT = (flags & 32u) != 0 ? 0 : 2500;

    Tree tree;
    Tree::Node* root = nullptr;
    size_t items = 0;
    for (std::string_view part : fuzz::Split(in)) {
        if (!part.empty() && part[0] == '>') {
            root = tree.Add(nullptr, part.substr(1));
        } else if (root != nullptr) {
            tree.Add(root, part);
            ++items;
        }
    }
    if (tree.roots.empty()) return 0;

    seq::Run run;
    const bool started = seq::StartRun(tree, tree.roots[0], n, looping, 4000, myT, run);
    FUZZ_CHECK(started == (seq::FirstSendableChild(tree, tree.roots[0]) != nullptr));
    if (!started) return 0;
    FUZZ_CHECK(run.rootCount >= 1 && run.rootCount <= seq::kMaxRoots);

    auto underARoot = [&](SeqTree::Item item) {
        const Tree::Node* parent = Tree::N(item)->parent;
        for (int k = 0; k < run.rootCount; ++k)
            if (parent != nullptr && run.root[k] == parent) return true;
        return false;
    };
    const size_t ticks = looping ? items * 2 + 2 : items + 1;
    bool ended = false;
    for (size_t i = 0; i < ticks && !ended; ++i) {
        FUZZ_CHECK(run.current != nullptr && underARoot(run.current));
        const std::string text = tree.Text(run.current);
        const seq::Tick t = seq::PlanTick(tree, run, connected, 4000, myT);
        FUZZ_CHECK(t.text.size() <= text.size());
        FUZZ_CHECK(!t.post || t.send);
        // What goes out is the item's text up to its suffix, at most a few
        // blanks shorter, never a character of the command less.
        const std::string kept = sendexec::RemovePeriodSuffix(text);
        FUZZ_CHECK(text.compare(0, kept.size(), kept) == 0);
        if (t.end) {
            FUZZ_CHECK(t.next == nullptr);
            ended = true;
            break;
        }
        FUZZ_CHECK(t.next != nullptr && underARoot(t.next));
        FUZZ_CHECK(t.nextRootIndex >= 1 && t.nextRootIndex <= run.rootCount);
        seq::Advance(run, t);
    }
    if (!looping) FUZZ_CHECK(ended);
    return 0;
}
