// The command tree of the terminal: a QTreeWidget whose items carry a
// CommandItemData record, a colour given as 0x00BBGGRR, an own font (italic
// or not) and a bold state. Disabled items can be neither selected nor
// expanded or collapsed. Enter runs the selected item through the terminal
// (ICommandSink); the find box searches item texts depth-first. A right
// click or the keyboard's menu request opens the context menu on the item
// under the pointer (CTreeCtrlXMenu.cpp): the sequencing commands reach the
// terminal's sequencer (ITreeHost), the edit commands change the tree, save
// the file of the item acted on and rebuild the tree.
//
// Texts are 8-bit bytes; the widget holds them as Latin-1, which maps every
// byte to one character and back.
#pragma once

#include "commands/core/CommandItemData.h"
#include "commands/core/TreeMenuRules.h"

#include <QFont>
#include <QPointer>
#include <QTreeWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ICommandSink;
class ITreeHost;
class QAction;
class QMenu;
class TreeFindDialog;
struct CommandFilesState;

// A tree item that owns its record and its colour/font entry.
class CommandTreeItem : public QTreeWidgetItem {
public:
    static constexpr int Type = QTreeWidgetItem::UserType + 92;
    CommandTreeItem() : QTreeWidgetItem(Type), record(std::make_unique<CommandItemData>()) {}

    std::unique_ptr<CommandItemData> record;
    uint32_t colorRef = 0xFFFFFFFFu; // none set
    bool hasOwnFont = false;
    bool bold = false;
    QFont ownFont;
};

class CTreeCtrlX : public QTreeWidget {
    Q_OBJECT
public:
    explicit CTreeCtrlX(QWidget* parent = nullptr);
    ~CTreeCtrlX() override;

    // 0x00BBGGRR to a colour (the red byte is the lowest).
    static QColor ColorFromColorRef(uint32_t colorRef);

    // Item attributes.
    void SetItemColor(QTreeWidgetItem* item, uint32_t colorRef);
    uint32_t GetItemColor(QTreeWidgetItem* item) const; // 0xFFFFFFFF when none
    void SetItemFont(QTreeWidgetItem* item, const QFont& font);
    // True (and the font copied to `out` when given) when the item has its own
    // font. Items loaded from the files all have one; the terminal replaces
    // control tokens of an item's text only then.
    bool GetItemFont(QTreeWidgetItem* item, QFont* out = nullptr) const;
    void SetItemBold(QTreeWidgetItem* item, bool bold);
    bool GetItemBold(QTreeWidgetItem* item) const;

    // The record of an item (null for items not made by the loader, and after
    // FreeAllItemData).
    static CommandItemData* GetItemData(QTreeWidgetItem* item);
    static std::string GetItemText(const QTreeWidgetItem* item);
    static void SetItemText(QTreeWidgetItem* item, const std::string& text);
    bool IsItemDisabled(QTreeWidgetItem* item) const;

    // Navigation in depth-first order, through collapsed branches too.
    QTreeWidgetItem* GetNextSiblingItem(QTreeWidgetItem* item) const;
    QTreeWidgetItem* GetPrevSiblingItem(QTreeWidgetItem* item) const;
    QTreeWidgetItem* GetNextItemInOrder(QTreeWidgetItem* item) const;
    QTreeWidgetItem* GetPrevItemInOrder(QTreeWidgetItem* item) const;
    QTreeWidgetItem* GetLastDescendant(QTreeWidgetItem* item) const;
    QTreeWidgetItem* GetLastSibling(QTreeWidgetItem* item) const;
    std::vector<QTreeWidgetItem*> ItemsInOrder() const;

    QTreeWidgetItem* GetSelectedItem() const;
    // Makes the item current and selected; false when refused (disabled).
    bool SelectItem(QTreeWidgetItem* item);

    // One find step from the selected item; true when an item was selected.
    bool FindItem(const std::string& text, bool matchCase, bool wholeWord, bool down);
    // Position of the first top-level entry with exactly this text, or -1;
    // separators count as positions and never match.
    static int FindMenuItemByText(const QMenu* menu, const QString& text);

    // Releases the record of every item. The items stay; the caller clears the
    // tree next and loads it again. Every rebuild passes here: first it calls
    // m_fnBeforeRebuild (the terminal stops a running sequence, whose items
    // are about to go) and counts the rebuild.
    void FreeAllItemData();
    std::function<void()> m_fnBeforeRebuild;
    // Rebuilds so far; code that keeps items across events compares it.
    uint64_t Generation() const { return m_nGeneration; }

    // "find" of the context menu, and the find box (one at a time, modeless).
    void OnFind();
    void OnFindDialog();
    TreeFindDialog* FindDialog() const;

    // The text to send for an item: its text with the control tokens turned
    // into bytes when the item has its own font (every loaded item does).
    std::string CommandTextForSending(QTreeWidgetItem* item) const;
    // For the terminal's click and selection handlers: true, with the text to
    // put into the input line, when the selected item is a command (it has a
    // parent and no children) whose trimmed text does not begin with "#".
    bool SelectedLeafCommandText(std::string* out) const;

    // Runs the selected item: a command is handed to the terminal, a group
    // toggles its expansion when bExpand is set.
    void ExecuteSelectedItem(bool bExpand);
    // Starts in-place editing of the selected item's label.
    void EditSelectedItemLabel();
    void EditItemLabel(QTreeWidgetItem* item);

    void SetCommandSink(ICommandSink* sink) { m_pSink = sink; }
    // With a state attached, a finished label edit is stored and saved there.
    void SetFilesState(CommandFilesState* state) { m_pFilesState = state; }
    CommandFilesState* FilesState() const { return m_pFilesState; }

    // End of an in-place edit: true accepts the new text.
    bool OnEndLabelEdit(QTreeWidgetItem* item, const QString& text);

    // Called by the selection veto; emits SelectionRefused.
    void NotifySelectionRefused(QTreeWidgetItem* item) { emit SelectionRefused(item); }

    // ------------------------------------------------ context menu (CTreeCtrlXMenu.cpp)
    void SetHost(ITreeHost* host) { m_pHost = host; }
    ITreeHost* Host() const { return m_pHost; }
    // Opens the menu for the item under `globalPos` (with `fromKeyboard`, the
    // pointer's position, not the selection, decides). No item there: no
    // menu, and the context item stays. A point on the item's label selects
    // the item; elsewhere on its row the selection stays.
    void OnContextMenu(QPoint globalPos, bool fromKeyboard);
    // The rules' view of an item, the selection and the sequencer now.
    treemenu::MenuInput MenuInputFor(QTreeWidgetItem* item) const;
    // The menu for a decision: 38 positions, separators included.
    std::unique_ptr<QMenu> BuildContextMenu(const treemenu::MenuState& state);
    // The command of a menu entry, on the context item (or the selection,
    // for the sequencing commands).
    void OnTreeCommand(int id);
    // True when `viewportPos` lies on the item's label (or icon).
    bool IsOnLabel(QTreeWidgetItem* item, QPoint viewportPos) const;

    // The commands.
    void OnSendSequence(int groups); // 1 to 5 groups from the selected item
    void OnLoop(int groups);
    void OnStopSequencing();
    void OnStopLooping();
    void OnEnable();
    void OnDisable();
    void OnMoveRootDown();
    void OnMoveRootUp();
    void OnEditRootLabel();
    void OnDeleteItem();
    void OnDeleteRoot();
    void OnAddRoot();
    void OnHideUnhide(int n);
    void OnChangeFile(int n);
    void OnSingleMultiRow();

    // Saves the file of `acted`, then rebuilds the tree from the files and
    // expands again what was expanded (and keeps the scroll position).
    void SaveAndRebuild(QTreeWidgetItem* acted);
    void RebuildKeepingExpansion();

    // Seams: how the menu is shown (returns the chosen entry or null), where
    // the pointer is, and which file "change file" takes ("" for Cancel).
    std::function<QAction*(QMenu&, const QPoint&)> m_fnTrackMenu;
    std::function<QPoint()> m_fnPointerPos;
    std::function<std::string(const std::string& folder)> m_fnChooseFile;

    QTreeWidgetItem* m_hContextItem = nullptr;
    // Written by the sequencer from several threads; read here.
    std::atomic<uint8_t> m_bSequencing{0};
    std::atomic<uint8_t> m_bLooping{0};

signals:
    // A disabled item was refused as the selected item (the terminal uses it
    // to swallow the double-click that follows).
    void SelectionRefused(QTreeWidgetItem* item);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void ApplyFont(CommandTreeItem* item);
    void VetoExpansion(QTreeWidgetItem* item, bool expanded);

    QPointer<TreeFindDialog> m_pFindDialog;
    ICommandSink* m_pSink = nullptr;
    ITreeHost* m_pHost = nullptr;
    bool m_bRightPressed = false; // the right button went down on the tree
    // The context item is still the one the menu opened on (no rebuild since).
    bool ContextStillThere(QTreeWidgetItem* item, uint64_t generation) const;
    void SetContextDisabled(bool disabled);
    void MoveDown(QTreeWidgetItem* target, QTreeWidgetItem* acted);
    CommandFilesState* m_pFilesState = nullptr;
    bool m_bInExpansionVeto = false;
    uint64_t m_nGeneration = 0;
};
