/*
 * Turns the facts about an item, the selection and the sequencer into the labels and enabled flags
 * of a fixed menu layout. DecideMenu first copies the texts of the table, then rewrites the labels
 * that depend on the item, and last switches entries on. Entries start greyed, so one that no rule
 * enables stays grey. Commands are reached by id through PositionOf, the two submenus by their
 * position constants. QualifyingGroups supplies the run length that gates the start entries and
 * the submenus. Nothing is kept between calls.
 */
#include "commands/core/TreeMenuRules.h"

#include "platform/StrUtil.h"

namespace treemenu {

namespace {
// Separators and submenus share id 0, which is why PositionOf checks the kind as well as the id.
constexpr EntryDef Sep{EntryKind::Separator, 0, ""};
constexpr EntryDef Cmd(int id, const char* text) {
    return EntryDef{EntryKind::Command, id, text};
}
constexpr EntryDef Sub(const char* title) {
    return EntryDef{EntryKind::Submenu, 0, title};
}
} // namespace

// The order is relied on elsewhere: kSequenceSubmenu (10) and kLoopSubmenu (14) index this table
// directly, so an entry put in before them means changing those constants along with kPositions.
const std::array<EntryDef, kPositions> kEntries = {
    Cmd(ID_TREE_ENABLE, "enable"),                             // 0
    Cmd(ID_TREE_DISABLE, "disable"),                           // 1
    Sep,                                                       // 2
    Cmd(ID_TREE_MOVE_ROOT_UP, "move root up"),                 // 3
    Cmd(ID_TREE_MOVE_ROOT_DOWN, "move root down"),             // 4
    Sep,                                                       // 5
    Cmd(ID_TREE_EDIT_ROOT_LABEL, "edit root label"),           // 6
    Sep,                                                       // 7
    Sep,                                                       // 8
    Cmd(ID_TREE_SEND_SEQUENCE, "send sequence 1"),             // 9
    Sub("start sequencing n items"),                           // 10
    Cmd(ID_TREE_STOP_SEQUENCING, "stop current sequencing"),   // 11
    Sep,                                                       // 12
    Cmd(ID_TREE_LOOP, "loop on sequence"),                     // 13
    Sub("loop on n items"),                                    // 14
    Cmd(ID_TREE_STOP_LOOPING, "stop current looping"),         // 15
    Sep,                                                       // 16
    Sep,                                                       // 17
    Cmd(ID_TREE_DELETE_ITEM, "delete item"),                   // 18
    Sep,                                                       // 19
    Cmd(ID_TREE_DELETE_ROOT, "delete root item"),              // 20
    Cmd(ID_TREE_ADD_ROOT, "add root item"),                    // 21
    Sep,                                                       // 22
    Sep,                                                       // 23
    Cmd(ID_TREE_FIND, "find"),                                 // 24
    Sep,                                                       // 25
    Sep,                                                       // 26
    Cmd(ID_TREE_SINGLE_MULTI_ROW, "single-row <-> multi-row"), // 27
    Sep,                                                       // 28
    Sep,                                                       // 29
    Cmd(ID_TREE_HIDE_UNHIDE_0, "hide unhide 0"),               // 30
    Cmd(ID_TREE_HIDE_UNHIDE_1, "hide unhide 1"),               // 31
    Cmd(ID_TREE_HIDE_UNHIDE_2, "hide unhide 2"),               // 32
    Sep,                                                       // 33
    Cmd(ID_TREE_CHANGE_FILE_0, "change file Custom 0"),        // 34
    Cmd(ID_TREE_CHANGE_FILE_1, "change file Custom 1"),        // 35
    Cmd(ID_TREE_CHANGE_FILE_2, "change file Custom 2"),        // 36
    Sep,                                                       // 37
};

// Element k stands for a run of k + 2 items, in step with kSubItemTexts and the sequenceItems and
// loopItems flags.
const std::array<int, kSubItems> kSequenceIds = {ID_TREE_SEQUENCE_2, ID_TREE_SEQUENCE_3, ID_TREE_SEQUENCE_4,
                                                 ID_TREE_SEQUENCE_5};
const std::array<int, kSubItems> kLoopIds = {ID_TREE_LOOP_2, ID_TREE_LOOP_3, ID_TREE_LOOP_4, ID_TREE_LOOP_5};

// "OnOK:" is a row of the wait-for-OK block like the others: moving it alone
// would break the block.
const std::vector<std::string_view> kParameterRowNames = {
    "URC:",     "Timeout:",       "OnURC:",         "OnTimeout:",        "ATCommand:",
    "Prefix:",  "HowManyValues:", "Condition:",     "OnTRUE:",           "OnFALSE:",
    "OnERROR:", "OnTIMEOUT:",     "OnStringFound:", "OnStringNotFound:", "OnOK:"};

// These must stay in step with the keywords RecognizeDirectiveForm tests: a form left out here
// would keep its conversion entry greyed.
const std::vector<std::string_view> kConvertibleKeywords = {
    "ZQ##WAIT&COUNT_4_URC",   "ZQ##WAIT_4_URC",   "ZQ##IF",  "ZQ##WAIT_4_OK",   "ZQ##WAIT_4_STRING",
    "ZQ##WAIT&COUNT_FOR_URC", "ZQ##WAIT_FOR_URC", "ZQ##IIF", "ZQ##WAIT_FOR_OK", "ZQ##WAIT_FOR_STRING"};

int PositionOf(int id) {
    for (int i = 0; i < kPositions; ++i)
        if (kEntries[size_t(i)].kind == EntryKind::Command && kEntries[size_t(i)].id == id) return i;
    return -1;
}

int QualifyingGroups(const std::vector<GroupFacts>& groups) {
    int n = 0;
    for (const GroupFacts& g : groups) {
        if (!g.hasChildren) break;
        // The first group is exempt from this test, so a run may begin at a base group; DecideMenu
        // checks the disabled mark of the item under the pointer itself. A base group followed by
        // a custom root and then a disabled one, all with children, gives 2.
        if (n > 0 && (g.baseFile || g.disabled)) break;
        ++n;
    }
    return n;
}

namespace {

// A prefix test, so "Timeout:5s" counts as a "Timeout:" row whatever its value.
bool BeginsWithAny(std::string_view text, const std::vector<std::string_view>& names) {
    for (std::string_view name : names)
        if (str::StartsWith(text, name)) return true;
    return false;
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

} // namespace

MenuState DecideMenu(const MenuInput& in) {
    const CommandItemData& r = in.item;
    // At most one of customRoot and customLeaf is true, and both are false for items of the base
    // file; the rules below lean on that.
    const bool customRoot = !r.m_bBaseFile && !r.m_bCustomLeaf;
    const bool customLeaf = !r.m_bBaseFile && r.m_bCustomLeaf;
    const bool custom = !r.m_bBaseFile;
    const bool baseRoot = r.m_bBaseFile && r.m_bBaseRoot;
    const std::string& text = in.text;

    MenuState m;
    for (int i = 0; i < kPositions; ++i)
        m.entries[size_t(i)].label = kEntries[size_t(i)].text;
    // The id must be one of the table's commands, as the -1 of PositionOf is not checked here. The
    // submenu items such as ID_TREE_SEQUENCE_2 are not in the table and have their own arrays.
    auto entry = [&m](int id) -> MenuEntry& { return m.entries[size_t(PositionOf(id))]; };

    // Labels.
    entry(ID_TREE_ENABLE).label = "enable " + Quoted(text);
    entry(ID_TREE_DISABLE).label = "disable " + Quoted(text);
    if (customLeaf) {
        entry(ID_TREE_MOVE_ROOT_UP).label = "move up" + Quoted(text);
        entry(ID_TREE_MOVE_ROOT_DOWN).label = "move down" + Quoted(text);
        entry(ID_TREE_EDIT_ROOT_LABEL).label = "edit label " + Quoted(text);
        entry(ID_TREE_DELETE_ITEM).label = "delete item " + Quoted(text);
    } else if (customRoot) {
        entry(ID_TREE_EDIT_ROOT_LABEL).label = "edit root label " + Quoted(text);
        entry(ID_TREE_DELETE_ROOT).label = "delete root " + Quoted(text);
    } else if (!baseRoot) {
        entry(ID_TREE_EDIT_ROOT_LABEL).label = "edit label";
    }
    // The start entries name the group for what can be a group of commands
    // (a custom root, a base group below its root), in the order of these tests.
    bool startWithText;
    // This test has to come first: a base root that is no leaf would also pass the next one and
    // get its text in the label.
    if (r.m_bBaseRoot)
        startWithText = false;
    else if (r.m_bBaseFile && !r.m_bCustomLeaf)
        startWithText = true;
    else if (!r.m_bBaseFile && r.m_bCustomLeaf)
        startWithText = false;
    else
        startWithText = true;
    entry(ID_TREE_SEND_SEQUENCE).label =
        startWithText ? "start sequencing " + Quoted(text) : "start sequencing";
    entry(ID_TREE_LOOP).label = startWithText ? "loop on sequence " + Quoted(text) : "loop on sequence";
    // Adding n to the first id works because the three ids of each group are consecutive, as in
    // 32819 to 32821.
    for (int n = 0; n < 3; ++n) {
        const std::string file = Quoted("Custom " + std::to_string(n));
        entry(ID_TREE_HIDE_UNHIDE_0 + n).label = (in.hidden[n] != 0 ? "unhide file " : "hide file ") + file;
        entry(ID_TREE_CHANGE_FILE_0 + n).label = "change file " + file;
    }

    // Enabled states.
    auto enable = [&](int id, bool on) { entry(id).enabled = on; };
    // While a run is active only its stop entry, find and the file changes are offered. If both
    // flags are set, looping wins and the stop-sequencing entry stays grey.
    if (in.looping || in.sequencing) {
        enable(in.looping ? ID_TREE_STOP_LOOPING : ID_TREE_STOP_SEQUENCING, true);
        enable(ID_TREE_FIND, true);
        for (int n = 0; n < 3; ++n)
            enable(ID_TREE_CHANGE_FILE_0 + n, true);
        return m; // everything else, both submenus included, stays greyed
    }

    const bool disabled = r.m_bDisabled != 0;
    enable(ID_TREE_ENABLE, custom && disabled);
    enable(ID_TREE_DISABLE, custom && !disabled);
    const bool rowOfBlock = customLeaf && BeginsWithAny(text, kParameterRowNames);
    // Roots are limited by their place among the roots, leaves by their place among their
    // siblings. Base items fall to the customLeaf test and so cannot move.
    enable(ID_TREE_MOVE_ROOT_UP,
           customRoot ? !r.m_bFirstRoot : customLeaf && !r.m_bFirstChild && !rowOfBlock);
    enable(ID_TREE_MOVE_ROOT_DOWN,
           customRoot ? !r.m_bLastRoot : customLeaf && !r.m_bLastChild && !rowOfBlock);
    enable(ID_TREE_EDIT_ROOT_LABEL, custom && !disabled);

    // The chain is counted from the selected item, while r is the item under the pointer; the
    // start entries need both to qualify. Without a selection the chain is 0 and they stay grey.
    const int chain = in.hasSelection ? QualifyingGroups(in.groups) : 0;
    const bool start = chain >= 1 && !disabled && !r.m_bBaseRoot && !r.m_bCustomLeaf;
    enable(ID_TREE_SEND_SEQUENCE, start);
    enable(ID_TREE_LOOP, start);
    // Stricter than a single start: a base group may be started alone, but runs of several items
    // are offered on custom roots only.
    const bool submenus = chain >= 2 && customRoot && !disabled;
    m.entries[kSequenceSubmenu].enabled = submenus;
    m.entries[kLoopSubmenu].enabled = submenus;
    for (int k = 0; k < kSubItems; ++k) {
        // With a chain of 3, k = 0 and k = 1 pass, which enables "2 items" and "3 items"; "5
        // items" needs a chain of 5.
        m.sequenceItems[size_t(k)] = submenus && chain >= k + 2;
        m.loopItems[size_t(k)] = submenus && chain >= k + 2;
    }

    // Deleting ignores the disabled mark, unlike editing the label, so a disabled custom item can
    // be removed without enabling it first.
    enable(ID_TREE_DELETE_ITEM, customLeaf);
    enable(ID_TREE_DELETE_ROOT, customRoot);
    enable(ID_TREE_ADD_ROOT, customRoot);
    enable(ID_TREE_FIND, true);
    // This entry looks at the selected item's text, not the one under the pointer. Trimming comes
    // first because the keyword must stand at the very start to match.
    enable(ID_TREE_SINGLE_MULTI_ROW,
           in.hasSelection &&
               BeginsWithAny(str::Trim(in.selectionText, " \t\r\n\v\f"), kConvertibleKeywords));
    for (int n = 0; n < 3; ++n) {
        enable(ID_TREE_HIDE_UNHIDE_0 + n, true);
        enable(ID_TREE_CHANGE_FILE_0 + n, true);
    }
    return m;
}

} // namespace treemenu
