// The command tree's context menu as data and rules: its entries by
// position, and what each entry reads and whether it is enabled for the item
// under the pointer, the selected item and the sequencer's state.
//
// The menu always has the same 38 positions (separators count) in the same
// order; only labels and enabled states change. DecideMenu is the whole
// decision, so the widget only copies its answer into a QMenu.
#pragma once

#include "commands/core/CommandItemData.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace treemenu {

// Command ids of the entries.
enum : int {
    ID_TREE_SEND_SEQUENCE = 32795,
    ID_TREE_STOP_SEQUENCING = 32796,
    ID_TREE_LOOP = 32813,
    ID_TREE_STOP_LOOPING = 32814,
    ID_TREE_EDIT_ROOT_LABEL = 32816,
    ID_TREE_ENABLE = 32817,
    ID_TREE_DISABLE = 32818,
    ID_TREE_HIDE_UNHIDE_0 = 32819,
    ID_TREE_HIDE_UNHIDE_1 = 32820,
    ID_TREE_HIDE_UNHIDE_2 = 32821,
    ID_TREE_DELETE_ROOT = 32822,
    ID_TREE_ADD_ROOT = 32823,
    ID_TREE_MOVE_ROOT_DOWN = 32827,
    ID_TREE_MOVE_ROOT_UP = 32828,
    ID_TREE_SEQUENCE_2 = 32840,
    ID_TREE_SEQUENCE_3 = 32841,
    ID_TREE_SEQUENCE_4 = 32842,
    ID_TREE_SEQUENCE_5 = 32843,
    ID_TREE_LOOP_2 = 32845,
    ID_TREE_LOOP_3 = 32846,
    ID_TREE_LOOP_4 = 32847,
    ID_TREE_LOOP_5 = 32848,
    ID_TREE_DELETE_ITEM = 32849,
    ID_TREE_FIND = 32857,
    ID_TREE_SINGLE_MULTI_ROW = 32872,
    ID_TREE_CHANGE_FILE_0 = 32879,
    ID_TREE_CHANGE_FILE_1 = 32880,
    ID_TREE_CHANGE_FILE_2 = 32881,
};

enum class EntryKind { Separator, Command, Submenu };

struct EntryDef {
    EntryKind kind;
    int id;           // commands only
    const char* text; // the entry's own text; for a submenu its title
};

inline constexpr int kPositions = 38;
inline constexpr int kSequenceSubmenu = 10; // "start sequencing n items"
inline constexpr int kLoopSubmenu = 14;     // "loop on n items"
extern const std::array<EntryDef, kPositions> kEntries;
// The "2 items" to "5 items" entries of the two submenus.
inline constexpr int kSubItems = 4;
extern const std::array<int, kSubItems> kSequenceIds;
extern const std::array<int, kSubItems> kLoopIds;
inline constexpr const char* kSubItemTexts[kSubItems] = {"2 items", "3 items", "4 items", "5 items"};

// Position of the entry with this command id, or -1.
int PositionOf(int id);

// Labels of the parameter rows of the multi-row directive forms: a command
// that begins with one of them is a row of a block and does not move alone.
extern const std::vector<std::string_view> kParameterRowNames;
// Keywords of the directives that have a single-row and a multi-row form.
extern const std::vector<std::string_view> kConvertibleKeywords;

// What the rules need of one candidate group of a run: the selected item
// (first) and the siblings that follow it.
struct GroupFacts {
    bool hasChildren = false;
    bool baseFile = false;
    bool disabled = false;
};
// How many groups qualify in a row, from the first (0 to groups.size()):
// the first needs children; each later one also must not come from the base
// file and must not be disabled. The first that fails ends the chain.
int QualifyingGroups(const std::vector<GroupFacts>& groups);

struct MenuInput {
    CommandItemData item; // the record of the item under the pointer
    std::string text;     // its text as the tree shows it
    bool hasSelection = false;
    std::string selectionText;
    // The selected item and up to four siblings after it (empty: none).
    std::vector<GroupFacts> groups;
    bool sequencing = false;
    bool looping = false;
    int hidden[3] = {0, 0, 0}; // hide flags of the custom files
};

struct MenuEntry {
    std::string label; // empty for a separator
    bool enabled = false;
};

struct MenuState {
    std::array<MenuEntry, kPositions> entries;
    std::array<bool, kSubItems> sequenceItems{}; // "2 items" .. "5 items"
    std::array<bool, kSubItems> loopItems{};
};

MenuState DecideMenu(const MenuInput& in);

} // namespace treemenu
