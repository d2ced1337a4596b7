// The sequencer's walk and period rules over a plain tree: which items are
// handed to Send/Execute, in which order, with which pause after each.
#include "terminal/core/SequencerCore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A tree of roots and their commands. In the texts of the table, a leading
// "!" marks a disabled item and a leading "^" an item with its own font.
class FakeTree final : public SeqTree {
public:
    struct Node {
        std::string text;
        bool disabled = false;
        bool ownFont = false;
        std::vector<Node*> children;
        Node* next = nullptr;
    };
    struct RootSpec {
        std::string text;
        std::vector<std::string> items;
    };
    explicit FakeTree(const std::vector<RootSpec>& roots) {
        Node* prev = nullptr;
        for (const RootSpec& r : roots) {
            Node* root = Make(r.text);
            if (prev != nullptr) prev->next = root;
            prev = root;
            m_roots.push_back(root);
            Node* prevItem = nullptr;
            for (const std::string& i : r.items) {
                Node* item = Make(i);
                if (prevItem != nullptr) prevItem->next = item;
                prevItem = item;
                root->children.push_back(item);
            }
        }
    }
    Node* Root(size_t i) const { return m_roots[i]; }
    Node* ItemOf(size_t root, size_t i) const { return m_roots[root]->children[i]; }

    Item FirstChild(Item i) const override {
        const Node* n = N(i);
        return n != nullptr && !n->children.empty() ? n->children[0] : nullptr;
    }
    Item NextSibling(Item i) const override { return i != nullptr ? N(i)->next : nullptr; }
    bool HasChildren(Item i) const override { return i != nullptr && !N(i)->children.empty(); }
    std::string Text(Item i) const override { return i != nullptr ? N(i)->text : std::string(); }
    bool Disabled(Item i) const override { return i != nullptr && N(i)->disabled; }
    bool HasOwnFont(Item i) const override { return i != nullptr && N(i)->ownFont; }

private:
    static const Node* N(Item i) { return static_cast<const Node*>(i); }
    Node* Make(std::string text) {
        auto node = std::make_unique<Node>();
        while (!text.empty() && (text[0] == '!' || text[0] == '^')) {
            (text[0] == '!' ? node->disabled : node->ownFont) = true;
            text.erase(0, 1);
        }
        node->text = text;
        m_nodes.push_back(std::move(node));
        return m_nodes.back().get();
    }
    std::vector<std::unique_ptr<Node>> m_nodes;
    std::vector<Node*> m_roots;
};

constexpr int kDefault = 4000;

// Ticks of a run as "text/pause" (pause: the period after a sent item,
// "skip" for an item passed over, "end" after the last one), at most `ticks`.
std::vector<std::string> Walk(FakeTree& tree, int n, bool looping, int ticks, bool connected = true,
                              int myT = 2500, int defaultMs = kDefault) {
    seq::Run run;
    std::vector<std::string> out;
    if (!seq::StartRun(tree, tree.Root(0), n, looping, defaultMs, myT, run)) return {"no run"};
    for (int i = 0; i < ticks; ++i) {
        const seq::Tick t = seq::PlanTick(tree, run, connected, defaultMs, myT);
        std::string what = t.text;
        if (!t.toInputLine) what = "(hidden)";
        const int due = t.send ? run.itemPeriodMs : seq::kPassOverMs;
        if (!t.send)
            what += "/skip";
        else if (!t.post)
            what += "/timed " + std::to_string(due);
        else
            what += "/" + std::to_string(due);
        out.push_back(what);
        if (t.end || due < 1) {
            out.push_back("end");
            break;
        }
        seq::Advance(run, t);
    }
    return out;
}

using V = std::vector<std::string>;

TEST(SequencerWalk, ItemsRootsAndLoopsAsATable) {
    struct Case {
        const char* name;
        std::vector<FakeTree::RootSpec> roots;
        int n;
        bool looping;
        V expected; // a loop: its first ticks
    };
    const Case cases[] = {
        {"a loop over two roots wraps to root 1",
         {{"R1", {"AT+CSQ [500ms]", "AT+CREG?"}}, {"R2", {"AT+COPS?"}}},
         2,
         true,
         {"AT+CSQ/500", "AT+CREG?/4000", "AT+COPS?/4000", "AT+CSQ/500", "AT+CREG?/4000"}},
        {"a sequence ends after its last root",
         {{"R1", {"AT+CSQ [500ms]", "AT+CREG?"}}, {"R2", {"AT+COPS?"}}},
         2,
         false,
         {"AT+CSQ/500", "AT+CREG?/4000", "AT+COPS?/4000", "end"}},
        {"disabled and # items are passed over without a pause",
         {{"R1", {"AT", "!ATI", "  # a note", "ATE1"}}},
         1,
         false,
         {"AT/4000", "ATE1/4000", "end"}},
        {"a root's suffix times its items without one",
         {{"Test [1000 ms]", {"AT", "ATI [250 ms]"}}, {"R2", {"AT+CGMR"}}},
         2,
         false,
         {"AT/1000", "ATI/250", "AT+CGMR/4000", "end"}},
        {"a later root with nothing to send ends even a loop",
         {{"R1", {"AT"}}, {"R2", {"# nothing"}}, {"R3", {"ATI"}}},
         3,
         true,
         {"AT/4000", "end"}},
        {"fewer siblings than asked: a loop ends after one pass",
         {{"R1", {"AT"}}, {"R2", {"ATI"}}},
         5,
         true,
         {"AT/4000", "ATI/4000", "end"}},
        {"a one-digit or zero suffix is no suffix and stays in the text",
         {{"R1 [300ms]", {"AT+CSQ [5ms]", "AT+CSQ [00ms]"}}},
         1,
         false,
         {"AT+CSQ [5ms]/300", "AT+CSQ [00ms]/300", "end"}},
        {"own font turns tokens into bytes",
         {{"R1", {"^hello<CTRL-Z>", "AT<cr>"}}},
         1,
         false,
         {"hello\x1A/4000", "AT<cr>/4000", "end"}},
    };
    for (const Case& c : cases) {
        FakeTree tree(c.roots);
        EXPECT_EQ(Walk(tree, c.n, c.looping, static_cast<int>(c.expected.size())), c.expected) << c.name;
    }
}

TEST(SequencerWalk, MyTAndZeroPeriods) {
    {
        FakeTree tree({{"R1", {"AT+CSQ [myT]", "AT+CSQ     [myT]", "AT [myT]"}}});
        EXPECT_EQ(Walk(tree, 1, false, 8, true, 700), (V{"AT+CSQ/700", "AT+CSQ/700", "AT/700", "end"}));
    }
    {
        // Root 1 with "[myT]" while MyT is 0 takes the default period; a
        // later root takes the 0, and an item with a period below 1 ms ends
        // the run right after it is sent.
        FakeTree tree({{"R1 [myT]", {"AT"}}, {"R2 [myT]", {"ATI", "ATE1"}}});
        EXPECT_EQ(Walk(tree, 2, false, 8, true, 0), (V{"AT/4000", "ATI/0", "end"}));
    }
    {
        // "TimerSeq" 0 and no suffixes: the first item is sent, then the run ends.
        FakeTree tree({{"R1", {"AT", "ATI"}}});
        EXPECT_EQ(Walk(tree, 1, true, 8, true, 2500, 0), (V{"AT/0", "end"}));
    }
}

TEST(SequencerWalk, WithoutAModuleOnlyTheConnectionDirectivesAreSent) {
    FakeTree tree(
        {{"R1", {"AT", "ZQ##CONNECT", "ZQ##SLEEP_3000", "ZQ##MODULE_NOT_CONNECTED Recovery", "ATI"}}});
    EXPECT_EQ(Walk(tree, 1, false, 8, false),
              (V{"AT/skip", "ZQ##CONNECT/4000", "ZQ##SLEEP_3000/4000",
                 "ZQ##MODULE_NOT_CONNECTED Recovery/4000", "ATI/skip", "end"}));
}

TEST(SequencerWalk, FirstItemThatIsNoLongerSendable) {
    // Reached after passing over siblings: the walk goes on along its own
    // siblings (here to "C").
    {
        FakeTree tree({{"R1", {"A", "C", "!B"}}});
        seq::Run run;
        ASSERT_TRUE(seq::StartRun(tree, tree.Root(0), 1, true, kDefault, 0, run));
        tree.ItemOf(0, 0)->disabled = true; // A
        seq::Tick t = seq::PlanTick(tree, run, true, kDefault, 0);
        ASSERT_EQ(t.next, tree.ItemOf(0, 1)); // C
        seq::Advance(run, t);
        t = seq::PlanTick(tree, run, true, kDefault, 0);
        EXPECT_EQ(t.next, tree.ItemOf(0, 1)); // past !B, A is out: C again
        EXPECT_FALSE(t.end);
    }
    // Reached with no sibling after the current item: taken as it is; a
    // disabled item keeps its place in the timing but is not handed over.
    {
        FakeTree tree(std::vector<FakeTree::RootSpec>{{"R1", {"A"}}});
        seq::Run run;
        ASSERT_TRUE(seq::StartRun(tree, tree.Root(0), 1, true, kDefault, 0, run));
        tree.ItemOf(0, 0)->disabled = true;
        const seq::Tick t = seq::PlanTick(tree, run, true, kDefault, 0);
        EXPECT_TRUE(t.send);
        EXPECT_FALSE(t.post);
        EXPECT_EQ(t.next, tree.ItemOf(0, 0));
    }
}

TEST(SequencerWalk, NothingToRun) {
    FakeTree tree({{"Empty", {}}, {"Notes", {"# a", "!AT"}}, {"R", {"AT"}}});
    seq::Run run;
    EXPECT_FALSE(seq::StartRun(tree, nullptr, 1, false, kDefault, 0, run));
    EXPECT_FALSE(seq::StartRun(tree, tree.Root(0), 1, false, kDefault, 0, run));
    EXPECT_FALSE(seq::StartRun(tree, tree.Root(1), 3, false, kDefault, 0, run));
    EXPECT_EQ(run.current, nullptr);
    EXPECT_TRUE(seq::StartRun(tree, tree.Root(2), 1, false, kDefault, 0, run));
}

TEST(SequencerWalk, PeriodRules) {
    struct Case {
        const char* text;
        bool firstRoot;
        int myT;
        int rootPeriod;
        int item;
    };
    const Case cases[] = {
        {"R", true, 2500, kDefault, 300},           {"R [750ms]", true, 2500, 750, 750},
        {"R [myT]", true, 0, kDefault, 0},          {"R [myT]", false, 0, 0, 0},
        {"R [myT]", false, 1234, 1234, 1234},       {"R [-5ms]", true, 2500, -5, -5},
        {"R [abc ms]", false, 2500, kDefault, 300},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(seq::RootPeriod(c.text, c.firstRoot, kDefault, c.myT), c.rootPeriod) << c.text;
        // The item's own suffix rules over its root's period.
        EXPECT_EQ(seq::ItemPeriod(c.text, 300, c.myT), c.item) << c.text;
    }
}

} // namespace
