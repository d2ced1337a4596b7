// The context menu's labels and enabled states as one decision, for the
// item classes, the selection, the group chain and the sequencer's state.
#include "commands/core/TreeMenuRules.h"

#include <gtest/gtest.h>

#include <string>

using namespace treemenu;

namespace {

// The two position flags decide the move entries: a root that is both first and last can move
// neither way (row part "00"), a first root that is not last moves down only ("01"), and one in
// the middle moves both ways ("11"). Being disabled does not stop a move, it only swaps enable and
// disable and greys the label edit.
CommandItemData CustomRoot(bool first, bool last, bool disabled = false) {
    CommandItemData d;
    d.m_bFirstRoot = first;
    d.m_bLastRoot = last;
    d.m_bDisabled = disabled;
    d.m_bFile0 = 1;
    return d;
}
// A leaf takes its position from the child flags, not from the root flags that CustomRoot sets.
// With m_bCustomLeaf set, the rows below expect "delete item" to be enabled and the two root
// entries after it to be greyed, the reverse of a custom root.
CommandItemData CustomLeaf(bool first, bool last, bool disabled = false) {
    CommandItemData d;
    d.m_bCustomLeaf = 1;
    d.m_bFirstChild = first;
    d.m_bLastChild = last;
    d.m_bDisabled = disabled;
    d.m_bFile0 = 1;
    return d;
}
// Both flags are needed: m_bBaseFile alone gives the second-level group that BaseGroup builds, for
// which the tests expect sequencing and looping to be offered, while a base root gets neither.
CommandItemData BaseRoot() {
    CommandItemData d;
    d.m_bBaseFile = d.m_bBaseRoot = 1;
    return d;
}
CommandItemData BaseGroup() {
    CommandItemData d;
    d.m_bBaseFile = 1;
    return d;
}

// The initialisers are positional. As the cases below use them, the first flag says that the group
// holds commands, the second that it is a base root and the third that it is disabled. Reordering
// the members of GroupFacts would change the meaning of these constants without any change here.
constexpr GroupFacts kCustom{true, false, false};
constexpr GroupFacts kCustomDisabled{true, false, true};
constexpr GroupFacts kRulesBase{true, true, false};
constexpr GroupFacts kLeaf{false, false, false};

// An empty group list stands for no selection at all. The default selection text "x" is no
// directive, so the single/multi-row entry stays greyed unless a case passes its own text.
MenuInput Input(CommandItemData r, std::string text, std::vector<GroupFacts> groups,
                std::string selText = "x") {
    MenuInput in;
    in.item = r;
    in.text = std::move(text);
    // This has to be read before groups is moved from below, since afterwards the parameter no
    // longer tells whether the caller passed any group.
    in.hasSelection = !groups.empty();
    in.selectionText = std::move(selText);
    in.groups = std::move(groups);
    return in;
}

// One character per position: 1 enabled, 0 greyed, - separator.
std::string EnabledRow(const MenuState& m) {
    std::string s;
    // Separators are written as '-' whatever their enabled flag holds, so a row also pins where
    // they stand. An expected row needs exactly kPositions characters once its blanks are gone.
    for (int i = 0; i < kPositions; ++i)
        s += kEntries[size_t(i)].kind == EntryKind::Separator ? '-'
             : m.entries[size_t(i)].enabled                   ? '1'
                                                              : '0';
    return s;
}
// Index 0 is the entry "2 items", so "1100" means that 2 and 3 items can be chosen while 4 and 5
// cannot.
std::string SubRow(const std::array<bool, kSubItems>& items) {
    std::string s;
    for (bool b : items)
        s += b ? '1' : '0';
    return s;
}
// Works on its own copy, so the expected rows can be written in readable groups: "01- 00- 1--"
// becomes "01-00-1--" before it is compared.
std::string NoBlanks(std::string s) {
    std::erase(s, ' ');
    return s;
}

} // namespace

// The rows in EnabledStates are indexed by position, so an entry added to or removed from kEntries
// shifts the characters after it. These anchors fail first and show where the shift begins.
TEST(TreeMenuRules, PositionsAndIdsAreFixed) {
    EXPECT_EQ(PositionOf(ID_TREE_ENABLE), 0);
    EXPECT_EQ(PositionOf(ID_TREE_SEND_SEQUENCE), 9);
    EXPECT_EQ(kEntries[kSequenceSubmenu].text, std::string("start sequencing n items"));
    EXPECT_EQ(kEntries[kLoopSubmenu].text, std::string("loop on n items"));
    EXPECT_EQ(PositionOf(ID_TREE_DELETE_ITEM), 18);
    EXPECT_EQ(PositionOf(ID_TREE_FIND), 24);
    EXPECT_EQ(PositionOf(ID_TREE_SINGLE_MULTI_ROW), 27);
    EXPECT_EQ(PositionOf(ID_TREE_CHANGE_FILE_2), 36);
    EXPECT_EQ(kEntries[37].kind, EntryKind::Separator);
}

// The count runs from the front and ends at the first group that fails, so good groups behind it
// do not count. The first place has a looser rule than the later ones: a base group counts there,
// which is why two of them give 1 and not 2.
TEST(TreeMenuRules, GroupChainStopsAtTheFirstGroupThatFails) {
    struct Case {
        std::vector<GroupFacts> groups;
        int expected;
    } cases[] = {
        {{}, 0},
        {{kLeaf, kCustom}, 0},                                 // the selection holds no commands
        {{kRulesBase, kRulesBase}, 1},                         // a base group starts but never follows
        {{kCustom, kCustom, kCustom, kRulesBase, kCustom}, 3}, // the base root ends it
        {{kCustom, kCustomDisabled, kCustom}, 1},              // so does a disabled root
        {{kCustom, kCustom, kLeaf, kCustom}, 2},               // and an empty one
        {{kCustom, kCustom, kCustom, kCustom, kCustom}, 5},    // across the files
    };
    for (const Case& c : cases)
        EXPECT_EQ(QualifyingGroups(c.groups), c.expected);
}

// The enabled states, one row per situation.
TEST(TreeMenuRules, EnabledStates) {
    struct Case {
        const char* name;
        MenuInput in;
        const char* row; // positions 0..37, blanks ignored
        const char* sub; // "2 items" .. "5 items" of both submenus
    };
    auto looping = Input(CustomRoot(true, true), "File 0 Test 0", {kCustom, kCustom});
    // A loop is a running sequence too, so both flags are set. The expected row then enables only
    // "stop looping" (position 15) and leaves "stop sequencing" (position 11) greyed; with
    // sequencing alone it is the other way round.
    looping.sequencing = looping.looping = true;
    auto sequencing = Input(CustomRoot(true, true), "File 0 Test 0", {kCustom, kCustom});
    sequencing.sequencing = true;
    // In the first case the chain gives 3: the start entries and both submenus are on, and the
    // submenu entries read "1100". A chain of 1 leaves the start entries on and the submenus
    // greyed ("100-"). The clicked item can still veto this: a base root or a disabled root gets
    // "000-" although its groups qualify.
    const Case cases[] = {
        {"first custom root, three custom roots then a base root",
         Input(CustomRoot(true, true), "File 0 Test 0", {kCustom, kCustom, kCustom, kRulesBase}),
         "01- 00- 1-- 110- 110-- 0- 11-- 1-- 0-- 111- 111-", "1100"},
        {"looping: stop looping, find, change file", looping,
         "00- 00- 0-- 000- 001-- 0- 00-- 1-- 0-- 000- 111-", "0000"},
        {"sequencing: stop sequencing, find, change file", sequencing,
         "00- 00- 0-- 001- 000-- 0- 00-- 1-- 0-- 000- 111-", "0000"},
        {"base root", Input(BaseRoot(), "Group A", {kRulesBase, kRulesBase}),
         "00- 00- 0-- 000- 000-- 0- 00-- 1-- 0-- 111- 111-", "0000"},
        {"base group of the second level with commands", Input(BaseGroup(), "Sub", {kRulesBase}),
         "00- 00- 0-- 100- 100-- 0- 00-- 1-- 0-- 111- 111-", "0000"},
        {"disabled custom root in the middle, another root selected",
         Input(CustomRoot(false, false, true), "Off", {kCustom, kCustom}),
         "10- 11- 0-- 000- 000-- 0- 11-- 1-- 0-- 111- 111-", "0000"},
        {"second of three roots disabled: starts yes, submenus no",
         Input(CustomRoot(true, false), "R1", {kCustom, kCustomDisabled, kCustom}),
         "01- 01- 1-- 100- 100-- 0- 11-- 1-- 0-- 111- 111-", "0000"},
        {"custom command in the middle", Input(CustomLeaf(false, false), "AT+CSQ", {kLeaf}),
         "01- 11- 1-- 000- 000-- 1- 00-- 1-- 0-- 111- 111-", "0000"},
        {"first command: no move up", Input(CustomLeaf(true, false), "AT", {kLeaf}),
         "01- 01- 1-- 000- 000-- 1- 00-- 1-- 0-- 111- 111-", "0000"},
        {"disabled command", Input(CustomLeaf(false, true, true), "AT", {kCustom}),
         "10- 10- 0-- 000- 000-- 1- 00-- 1-- 0-- 111- 111-", "0000"},
        {"row of a multi-row block does not move", Input(CustomLeaf(false, false), "Timeout:5s", {kLeaf}),
         "01- 00- 1-- 000- 000-- 1- 00-- 1-- 0-- 111- 111-", "0000"},
        {"the OK block's row either", Input(CustomLeaf(false, false), "OnOK:\"AT\"", {kLeaf}),
         "01- 00- 1-- 000- 000-- 1- 00-- 1-- 0-- 111- 111-", "0000"},
        {"the directive above its rows moves",
         Input(CustomLeaf(false, false), "ZQ##WAIT_4_URC", {kLeaf}, "ZQ##WAIT_4_URC"),
         "01- 11- 1-- 000- 000-- 1- 00-- 1-- 1-- 111- 111-", "0000"},
        {"no selection", Input(CustomRoot(true, false), "R", {}),
         "01- 01- 1-- 000- 000-- 0- 11-- 1-- 0-- 111- 111-", "0000"},
    };
    for (const Case& c : cases) {
        const MenuState m = DecideMenu(c.in);
        EXPECT_EQ(EnabledRow(m), NoBlanks(c.row)) << c.name;
        EXPECT_EQ(SubRow(m.sequenceItems), c.sub) << c.name;
        // Both submenus are checked against the same column, so a rule that made them differ would
        // need a second one in Case.
        EXPECT_EQ(SubRow(m.loopItems), c.sub) << c.name;
    }
}

// Blanks around the selected text are ignored, the match is case-sensitive, and the start of the
// text is enough: "ZQ##IFANYTHING" passes while "zq##iif" and "ZQ##WAIT4OK" do not.
TEST(TreeMenuRules, SingleMultiRowFollowsTheSelectedText) {
    const struct {
        const char* selection;
        bool enabled;
    } cases[] = {
        {"  ZQ##IIF AT~1s~\"\"~0~(TRUE)~\"a\"~\"b\"  ", true},
        {"ZQ##WAIT_4_OK", true},
        {"ZQ##IFANYTHING", true},
        {"ZQ##WAIT&COUNT_FOR_URC \"RING\"~~\"\"~\"\"", true},
        {"zq##iif AT~1s", false},
        {"ZQ##WAIT4OK", false},
        {"AT+CSQ", false},
    };
    for (const auto& c : cases) {
        // The item's own text is "x" in each case, so only the selected text can turn the entry
        // on.
        const MenuState m = DecideMenu(Input(CustomLeaf(false, false), "x", {kLeaf}, c.selection));
        EXPECT_EQ(m.entries[size_t(PositionOf(ID_TREE_SINGLE_MULTI_ROW))].enabled, c.enabled) << c.selection;
    }
}

TEST(TreeMenuRules, Labels) {
    MenuInput hidden1 = Input(CustomRoot(true, true), "File 0 Test 0", {kCustom});
    // Only file 1 is hidden, so its label must turn to "unhide" while that of file 0 stays "hide",
    // which shows that each file reads its own flag.
    hidden1.hidden[1] = 1;
    // The quoted name appears only where the command fits the class of the item: a custom root is
    // named in "delete root" but not in "delete item", and a leaf the other way round. Several
    // cases pass no groups and still expect the name, so the label does not depend on the
    // selection there, even where the entry would be greyed.
    const struct {
        MenuInput in;
        int id;
        const char* label;
    } cases[] = {
        {hidden1, ID_TREE_ENABLE, "enable \"File 0 Test 0\""},
        {hidden1, ID_TREE_DELETE_ROOT, "delete root \"File 0 Test 0\""},
        {hidden1, ID_TREE_DELETE_ITEM, "delete item"},
        {hidden1, ID_TREE_EDIT_ROOT_LABEL, "edit root label \"File 0 Test 0\""},
        {hidden1, ID_TREE_MOVE_ROOT_UP, "move root up"},
        {hidden1, ID_TREE_SEND_SEQUENCE, "start sequencing \"File 0 Test 0\""},
        {hidden1, ID_TREE_LOOP, "loop on sequence \"File 0 Test 0\""},
        {hidden1, ID_TREE_HIDE_UNHIDE_0, "hide file \"Custom 0\""},
        {hidden1, ID_TREE_HIDE_UNHIDE_1, "unhide file \"Custom 1\""},
        {hidden1, ID_TREE_CHANGE_FILE_2, "change file \"Custom 2\""},
        {hidden1, ID_TREE_ADD_ROOT, "add root item"},
        {hidden1, ID_TREE_STOP_LOOPING, "stop current looping"},
        {Input(CustomLeaf(false, false), "AT+CSQ", {}), ID_TREE_MOVE_ROOT_UP, "move up\"AT+CSQ\""},
        {Input(CustomLeaf(false, false), "AT+CSQ", {}), ID_TREE_MOVE_ROOT_DOWN, "move down\"AT+CSQ\""},
        {Input(CustomLeaf(false, false), "AT+CSQ", {}), ID_TREE_EDIT_ROOT_LABEL, "edit label \"AT+CSQ\""},
        {Input(CustomLeaf(false, false), "AT+CSQ", {}), ID_TREE_DELETE_ITEM, "delete item \"AT+CSQ\""},
        {Input(CustomLeaf(false, false), "AT+CSQ", {}), ID_TREE_DELETE_ROOT, "delete root item"},
        {Input(CustomLeaf(false, false), "AT+CSQ", {}), ID_TREE_SEND_SEQUENCE, "start sequencing"},
        {Input(BaseRoot(), "Group A", {}), ID_TREE_SEND_SEQUENCE, "start sequencing"},
        {Input(BaseRoot(), "Group A", {}), ID_TREE_LOOP, "loop on sequence"},
        {Input(BaseRoot(), "Group A", {}), ID_TREE_EDIT_ROOT_LABEL, "edit root label"},
        {Input(BaseRoot(), "Group A", {}), ID_TREE_DISABLE, "disable \"Group A\""},
        {Input(BaseGroup(), "Sub", {}), ID_TREE_SEND_SEQUENCE, "start sequencing \"Sub\""},
        {Input(BaseGroup(), "Sub", {}), ID_TREE_LOOP, "loop on sequence \"Sub\""},
        {Input(BaseGroup(), "Sub", {}), ID_TREE_EDIT_ROOT_LABEL, "edit label"},
        {Input(BaseGroup(), "Sub", {}), ID_TREE_MOVE_ROOT_DOWN, "move root down"},
    };
    for (const auto& c : cases) {
        const MenuState m = DecideMenu(c.in);
        EXPECT_EQ(m.entries[size_t(PositionOf(c.id))].label, c.label) << c.id;
    }
    // The submenus and their entries keep their texts.
    const MenuState m = DecideMenu(hidden1);
    // The "n" is literal text and is not replaced by a count, even for an item whose name goes
    // into other labels.
    EXPECT_EQ(m.entries[kSequenceSubmenu].label, "start sequencing n items");
    EXPECT_EQ(m.entries[kLoopSubmenu].label, "loop on n items");
}
