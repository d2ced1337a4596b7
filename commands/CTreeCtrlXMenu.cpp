// The command tree's context menu and its commands.
//
// The menu is built afresh at every opening from the rules of TreeMenuRules
// (labels and enabled states) and shown at the pointer; the chosen command
// runs after the menu has closed. Every command that concerns one item acts
// on the item the menu was opened on (m_hContextItem), and every edit saves
// the custom file of that item, whatever is selected: the sequencing
// commands alone start from the selected item, as the sequencer does.
// Each edit goes one road: change the tree, its records or the slot tables,
// SaveCustomFile (atomic) for the item acted on, and rebuild when the
// structure changed. A rebuild stops a running sequence first (the
// terminal's hook in FreeAllItemData).
#include "commands/CTreeCtrlX.h"

#include "commands/CommandFiles.h"
#include "commands/ITreeHost.h"
#include "commands/core/CommandFileStore.h"
#include "commands/core/DirectiveForms.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>

using namespace treemenu;

namespace {

constexpr const char* kAppTitle = "QUVA";

// A menu text shows "&" as a mnemonic mark unless it is doubled.
QString MenuText(const std::string& label) {
    return QString::fromLatin1(label.data(), qsizetype(label.size())).replace('&', "&&");
}

QTreeWidgetItem* ChildAt(const CTreeCtrlX& tree, QTreeWidgetItem* parent, int i) {
    return parent != nullptr ? parent->child(i) : tree.topLevelItem(i);
}
int ChildCount(const CTreeCtrlX& tree, QTreeWidgetItem* parent) {
    return parent != nullptr ? parent->childCount() : tree.topLevelItemCount();
}

// Where an item stands, in words that survive a rebuild: its file, its text
// and how many siblings before it have both the same.
struct ItemKey {
    int file;
    std::string text;
    int occurrence;
};

int FileKey(QTreeWidgetItem* item) {
    const CommandItemData* d = CTreeCtrlX::GetItemData(item);
    return d != nullptr && d->m_bBaseFile ? -2 : FileOfItem(item);
}

ItemKey KeyOf(const CTreeCtrlX& tree, QTreeWidgetItem* item) {
    ItemKey k{FileKey(item), CTreeCtrlX::GetItemText(item), 0};
    QTreeWidgetItem* parent = item->parent();
    for (int i = 0, n = ChildCount(tree, parent); i < n; ++i) {
        QTreeWidgetItem* s = ChildAt(tree, parent, i);
        if (s == item) break;
        if (FileKey(s) == k.file && CTreeCtrlX::GetItemText(s) == k.text) ++k.occurrence;
    }
    return k;
}

QTreeWidgetItem* FindKey(const CTreeCtrlX& tree, QTreeWidgetItem* parent, const ItemKey& k) {
    int seen = 0;
    for (int i = 0, n = ChildCount(tree, parent); i < n; ++i) {
        QTreeWidgetItem* s = ChildAt(tree, parent, i);
        if (FileKey(s) != k.file || CTreeCtrlX::GetItemText(s) != k.text) continue;
        if (seen++ == k.occurrence) return s;
    }
    return nullptr;
}

} // namespace

// ------------------------------------------------------------------ opening

// The menu opens when the right button comes up, as a right click ends: a
// menu opened on the press could be closed again by a quick release that
// reaches the tree before the menu is on screen.
void CTreeCtrlX::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // The tree's own handling would select whatever row was hit; the
        // menu decides that (only a hit on the label selects).
        event->accept();
        m_bRightPressed = true;
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void CTreeCtrlX::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        event->accept();
        if (m_bRightPressed) {
            m_bRightPressed = false;
            OnContextMenu(event->globalPosition().toPoint(), false);
        }
        return;
    }
    QTreeWidget::mouseReleaseEvent(event);
}

void CTreeCtrlX::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    // A mouse request is served by the right button's release.
    if (event->reason() == QContextMenuEvent::Keyboard) OnContextMenu(QPoint(), true);
}

bool CTreeCtrlX::IsOnLabel(QTreeWidgetItem* item, QPoint viewportPos) const {
    if (item == nullptr) return false;
    const QRect row = visualItemRect(item); // the indentation and the expand button lie left of it
    if (!row.contains(viewportPos)) return false;
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    int right = row.left() + 2 * margin + QFontMetrics(item->font(0)).horizontalAdvance(item->text(0));
    if (!item->icon(0).isNull()) right += iconSize().width() + margin;
    return viewportPos.x() <= right;
}

void CTreeCtrlX::OnContextMenu(QPoint globalPos, bool fromKeyboard) {
    // From the keyboard too the item under the pointer counts, not the selection.
    if (fromKeyboard) globalPos = m_fnPointerPos ? m_fnPointerPos() : QCursor::pos();
    const QPoint at = viewport()->mapFromGlobal(globalPos);
    QTreeWidgetItem* item = viewport()->rect().contains(at) ? itemAt(at) : nullptr;
    if (item == nullptr) return;
    m_hContextItem = item;
    if (IsOnLabel(item, at)) SelectItem(item); // refused for a disabled item

    std::unique_ptr<QMenu> menu = BuildContextMenu(DecideMenu(MenuInputFor(item)));
    QAction* chosen = m_fnTrackMenu ? m_fnTrackMenu(*menu, globalPos) : menu->exec(globalPos);
    const int id = chosen != nullptr && chosen->isEnabled() ? chosen->data().toInt() : 0;
    menu.reset();
    if (id != 0) OnTreeCommand(id);
}

treemenu::MenuInput CTreeCtrlX::MenuInputFor(QTreeWidgetItem* item) const {
    MenuInput in;
    if (const CommandItemData* d = GetItemData(item)) in.item = *d;
    in.text = GetItemText(item);
    QTreeWidgetItem* s = GetSelectedItem();
    in.hasSelection = s != nullptr;
    in.selectionText = GetItemText(s);
    for (QTreeWidgetItem* g = s; g != nullptr && in.groups.size() < 5; g = GetNextSiblingItem(g)) {
        const CommandItemData* d = GetItemData(g);
        in.groups.push_back(
            {g->childCount() > 0, d != nullptr && d->m_bBaseFile != 0, d != nullptr && d->m_bDisabled != 0});
    }
    in.sequencing = m_bSequencing.load() != 0;
    in.looping = m_bLooping.load() != 0;
    for (int n = 0; n < 3; ++n)
        in.hidden[n] = m_pHost != nullptr         ? m_pHost->HideFlag(n)
                       : m_pFilesState != nullptr ? m_pFilesState->m_bHideCustomFile[n]
                                                  : 0;
    return in;
}

std::unique_ptr<QMenu> CTreeCtrlX::BuildContextMenu(const treemenu::MenuState& state) {
    auto menu = std::make_unique<QMenu>(this);
    menu->setTitle("zzz");
    for (int pos = 0; pos < kPositions; ++pos) {
        const EntryDef& def = kEntries[size_t(pos)];
        const MenuEntry& e = state.entries[size_t(pos)];
        switch (def.kind) {
        case EntryKind::Separator:
            menu->addSeparator();
            break;
        case EntryKind::Command: {
            QAction* a = menu->addAction(MenuText(e.label));
            a->setData(def.id);
            a->setEnabled(e.enabled);
            break;
        }
        case EntryKind::Submenu: {
            QMenu* sub = menu->addMenu(MenuText(e.label));
            const bool sequence = pos == kSequenceSubmenu;
            for (int k = 0; k < kSubItems; ++k) {
                QAction* a = sub->addAction(kSubItemTexts[k]);
                a->setData(sequence ? kSequenceIds[size_t(k)] : kLoopIds[size_t(k)]);
                a->setEnabled(sequence ? state.sequenceItems[size_t(k)] : state.loopItems[size_t(k)]);
            }
            sub->menuAction()->setEnabled(e.enabled);
            break;
        }
        }
    }
    return menu;
}

void CTreeCtrlX::OnTreeCommand(int id) {
    for (int k = 0; k < kSubItems; ++k) {
        if (id == kSequenceIds[size_t(k)]) return OnSendSequence(k + 2);
        if (id == kLoopIds[size_t(k)]) return OnLoop(k + 2);
    }
    switch (id) {
    case ID_TREE_SEND_SEQUENCE:
        return OnSendSequence(1);
    case ID_TREE_LOOP:
        return OnLoop(1);
    case ID_TREE_STOP_SEQUENCING:
        return OnStopSequencing();
    case ID_TREE_STOP_LOOPING:
        return OnStopLooping();
    case ID_TREE_ENABLE:
        return OnEnable();
    case ID_TREE_DISABLE:
        return OnDisable();
    case ID_TREE_MOVE_ROOT_DOWN:
        return OnMoveRootDown();
    case ID_TREE_MOVE_ROOT_UP:
        return OnMoveRootUp();
    case ID_TREE_EDIT_ROOT_LABEL:
        return OnEditRootLabel();
    case ID_TREE_DELETE_ITEM:
        return OnDeleteItem();
    case ID_TREE_DELETE_ROOT:
        return OnDeleteRoot();
    case ID_TREE_ADD_ROOT:
        return OnAddRoot();
    case ID_TREE_FIND:
        return OnFind();
    case ID_TREE_SINGLE_MULTI_ROW:
        return OnSingleMultiRow();
    case ID_TREE_HIDE_UNHIDE_0:
    case ID_TREE_HIDE_UNHIDE_1:
    case ID_TREE_HIDE_UNHIDE_2:
        return OnHideUnhide(id - ID_TREE_HIDE_UNHIDE_0);
    case ID_TREE_CHANGE_FILE_0:
    case ID_TREE_CHANGE_FILE_1:
    case ID_TREE_CHANGE_FILE_2:
        return OnChangeFile(id - ID_TREE_CHANGE_FILE_0);
    default:
        return;
    }
}

// ------------------------------------------------------------------ sequencing

// The flags are read again here: a run may have ended or started since the
// menu opened. A sequence waits for a sequence, a loop for a loop; a loop
// during a sequence replaces it.
void CTreeCtrlX::OnSendSequence(int groups) {
    if (m_pHost == nullptr || !m_pHost->IsConnected() || m_bSequencing.load() != 0) return;
    m_pHost->StartSequencing(groups);
}

void CTreeCtrlX::OnLoop(int groups) {
    if (m_pHost == nullptr || !m_pHost->IsConnected() || m_bLooping.load() != 0) return;
    m_pHost->StartLooping(groups);
}

void CTreeCtrlX::OnStopSequencing() {
    if (m_pHost != nullptr && m_bSequencing.load() == 1) m_pHost->StopSequencing();
}

void CTreeCtrlX::OnStopLooping() {
    if (m_pHost != nullptr && m_bLooping.load() == 1) m_pHost->StopLooping();
}

// ------------------------------------------------------------------ rebuild

void CTreeCtrlX::RebuildKeepingExpansion() {
    std::vector<std::vector<ItemKey>> expanded;
    for (QTreeWidgetItem* item : ItemsInOrder()) {
        if (!item->isExpanded()) continue;
        std::vector<ItemKey> path;
        for (QTreeWidgetItem* x = item; x != nullptr; x = x->parent())
            path.insert(path.begin(), KeyOf(*this, x));
        expanded.push_back(std::move(path));
    }
    const int scroll = verticalScrollBar()->value();

    if (m_pHost != nullptr)
        m_pHost->ReloadCommandTree();
    else if (m_pFilesState != nullptr)
        RebuildCommandTree(*this, *m_pFilesState);

    for (const std::vector<ItemKey>& path : expanded) {
        QTreeWidgetItem* cur = nullptr;
        for (const ItemKey& k : path)
            if ((cur = FindKey(*this, cur, k)) == nullptr) break;
        if (cur != nullptr) cur->setExpanded(true);
    }
    verticalScrollBar()->setValue(scroll);
}

void CTreeCtrlX::SaveAndRebuild(QTreeWidgetItem* acted) {
    const uint64_t generation = m_nGeneration;
    if (m_pFilesState != nullptr) ::SaveCustomFile(*this, *m_pFilesState, false, false, false, acted);
    if (m_nGeneration == generation) RebuildKeepingExpansion(); // a failed save has done it already
}

bool CTreeCtrlX::ContextStillThere(QTreeWidgetItem* item, uint64_t generation) const {
    return item != nullptr && m_hContextItem == item && m_nGeneration == generation;
}

// ------------------------------------------------------------------ edits in place

void CTreeCtrlX::SetContextDisabled(bool disabled) {
    QTreeWidgetItem* item = m_hContextItem;
    CommandItemData* d = GetItemData(item);
    if (d == nullptr || d->m_bBaseFile || m_pFilesState == nullptr) return; // the base file is never written
    d->m_bDisabled = disabled ? 1 : 0;
    SetItemColor(item, disabled ? cmdfile::kColorDisabled : 0x000000u);
    ::SaveCustomFile(*this, *m_pFilesState, false, false, false, item);
}

void CTreeCtrlX::OnEnable() {
    SetContextDisabled(false);
}

void CTreeCtrlX::OnDisable() {
    SetContextDisabled(true);
}

void CTreeCtrlX::OnEditRootLabel() {
    // The item the menu named; the end of the edit saves its file.
    QTreeWidgetItem* item = m_hContextItem;
    const CommandItemData* d = GetItemData(item);
    if (d == nullptr || d->m_bBaseFile || d->m_bDisabled) return;
    EditItemLabel(item);
}

void CTreeCtrlX::OnDeleteItem() {
    QTreeWidgetItem* item = m_hContextItem;
    if (item == nullptr || m_pHost == nullptr) return;
    // The command the menu named: the context item whenever it is not the
    // selected one (a disabled item cannot be selected; a click beside a
    // label does not select).
    m_pHost->DeleteTreeItem(IsItemDisabled(item) || item != GetSelectedItem());
}

// ------------------------------------------------------------------ edits with a rebuild

void CTreeCtrlX::MoveDown(QTreeWidgetItem* target, QTreeWidgetItem* acted) {
    CommandItemData* t = GetItemData(target);
    CommandItemData* a = GetItemData(acted);
    if (t == nullptr || a == nullptr || m_pFilesState == nullptr || t->m_bBaseFile || a->m_bBaseFile) return;
    if (a->m_bCustomLeaf) {
        // A command changes place with the next command of its root (and of
        // its file).
        if (!t->m_bCustomLeaf || target->parent() != acted->parent() ||
            FileOfItem(target) != FileOfItem(acted))
            return;
        t->m_bMoveLeafDown = 1;
    } else {
        // A root changes place with the next root of its file.
        const int n = t->File();
        if (t->m_pLabel == nullptr || t->m_nSlot < 0 || n < 0 || n != a->File()) return;
        m_pFilesState->m_slotEdit[n][t->m_nSlot] = SlotEdit::MoveDown;
    }
    SaveAndRebuild(acted);
}

void CTreeCtrlX::OnMoveRootDown() {
    MoveDown(m_hContextItem, m_hContextItem);
}

void CTreeCtrlX::OnMoveRootUp() {
    // Moving up is moving the item above down.
    QTreeWidgetItem* above = GetPrevSiblingItem(m_hContextItem);
    if (above != nullptr) MoveDown(above, m_hContextItem);
}

void CTreeCtrlX::OnDeleteRoot() {
    QTreeWidgetItem* item = m_hContextItem;
    const CommandItemData* d = GetItemData(item);
    if (d == nullptr || m_pFilesState == nullptr || !d->IsCustomRoot() || d->m_pLabel == nullptr ||
        d->m_nSlot < 0)
        return;
    const int n = d->File();
    if (n < 0) return;
    int roots = 0;
    for (int s = 0; s < cmdfile::kRootSlots; ++s)
        roots += m_pFilesState->m_bSlotTaken[n][s] ? 1 : 0;
    if (roots < 2) {
        msg::Box("It is not possible to delete all the roots in file \"Custom " + std::to_string(n) + "\"",
                 kAppTitle, msg::MB_OK | msg::MB_ICONEXCLAMATION);
        return;
    }
    // One target for the question, the file and the tree: the root the menu
    // named, selected or not.
    const bool active = d->m_bDisabled || item != GetSelectedItem();
    const std::string question = std::string(active ? "Are you sure to delete the active ROOT item?"
                                                    : "Are you sure to delete the selected ROOT item?") +
                                 "\n\n>>>   " + GetItemText(item);
    const uint64_t generation = m_nGeneration;
    if (msg::Box(question, kAppTitle, msg::MB_YESNO | msg::MB_ICONQUESTION) != msg::IDYES) return;
    if (!ContextStillThere(item, generation)) return; // rebuilt while the question was open
    m_pFilesState->m_slotEdit[n][d->m_nSlot] = SlotEdit::Delete;
    SaveAndRebuild(item);
}

void CTreeCtrlX::OnAddRoot() {
    const int n = FileOfItem(m_hContextItem);
    if (n < 0 || m_pFilesState == nullptr) return;
    if (m_pFilesState->FileFull(n)) {
        msg::Box("There are already 16 root items in file " + std::to_string(n), kAppTitle, msg::MB_OK);
        return;
    }
    const uint64_t generation = m_nGeneration;
    ::SaveCustomFile(*this, *m_pFilesState, n == 0, n == 1, n == 2);
    if (m_nGeneration == generation) RebuildKeepingExpansion(); // a failed save has done it already
}

void CTreeCtrlX::OnHideUnhide(int n) {
    if (n < 0 || n > 2) return;
    if (m_pHost != nullptr)
        m_pHost->SetHideFlag(n, m_pHost->HideFlag(n) == 0 ? 1 : 0);
    else if (m_pFilesState != nullptr)
        m_pFilesState->m_bHideCustomFile[n] = m_pFilesState->m_bHideCustomFile[n] == 0 ? 1 : 0;
    RebuildKeepingExpansion(); // the file itself is not touched
}

void CTreeCtrlX::OnChangeFile(int n) {
    if (n < 0 || n > 2 || m_pFilesState == nullptr) return;
    const std::string name = "\"Custom " + std::to_string(n) + "\"";
    if (msg::Box("Are you sure to change the file " + name + "?", "Change Custom File " + std::to_string(n),
                 msg::MB_YESNO | msg::MB_ICONQUESTION) != msg::IDYES)
        return;
    const std::string folder = m_pFilesState->DataFolder();
    std::string chosen;
    if (m_fnChooseFile) {
        chosen = m_fnChooseFile(folder);
    } else {
        const QString file = QFileDialog::getOpenFileName(this, "Select file",
                                                          QFile::decodeName(folder.c_str()), "All Files (*)");
        chosen = QFile::encodeName(file).toStdString();
    }
    if (chosen.empty() || !cmdfile::FileExists(chosen)) return;
    std::string backup, problem;
    if (!cmdfile::ChangeCustomFile(folder, n, chosen, &backup, &problem)) {
        msg::Box(problem, kAppTitle, msg::MB_OK | msg::MB_ICONEXCLAMATION);
        return;
    }
    RebuildKeepingExpansion(); // stops a running sequence first; nothing is saved
    if (backup.empty())
        msg::Box("The file " + name + " did not exist, so no backup was made. It is now a copy of\n" +
                     paths::ForDisplay(chosen),
                 kAppTitle, msg::MB_OK);
    else
        msg::Box("Old file " + name + " saved as\n" + paths::ForDisplay(backup), kAppTitle, msg::MB_OK);
}

void CTreeCtrlX::OnSingleMultiRow() {
    QTreeWidgetItem* item = m_hContextItem;
    const CommandItemData* d = GetItemData(item);
    if (item == nullptr || d == nullptr || m_pFilesState == nullptr) return;
    const std::string text = GetItemText(item);
    if (!cmdfile::RecognizeDirectiveForm(text)) return;
    if (d->m_bBaseFile) return; // the base file is never written: nothing would stay
    QTreeWidgetItem* parent = item->parent();
    const int file = FileOfItem(item);
    if (parent == nullptr || file < 0) {
        msg::Box(cmdfile::InvalidArgumentText("a directive converts only as a command under a root. "
                                              "Nothing was changed."),
                 kAppTitle, msg::MB_OK | msg::MB_ICONERROR);
        return;
    }
    // The commands after it under the same root, as far as they are of its file.
    std::vector<std::string> following;
    const int index = parent->indexOfChild(item);
    for (int i = index + 1; i < parent->childCount() && following.size() < 16; ++i) {
        if (FileOfItem(parent->child(i)) != file) break;
        following.push_back(GetItemText(parent->child(i)));
    }
    const cmdfile::FormChange c = cmdfile::ConvertDirectiveForm(text, following);
    if (c.result == cmdfile::FormChange::Invalid) {
        msg::Box(c.message, kAppTitle, msg::MB_OK | msg::MB_ICONERROR);
        return;
    }
    if (c.result != cmdfile::FormChange::Converted) return;

    SetItemText(item, c.directive);
    for (std::size_t i = 0; i < c.rowsRemoved; ++i)
        delete parent->child(index + 1); // its record goes with it
    for (std::size_t i = 0; i < c.rowsAdded.size(); ++i) {
        // A row carries no mark and no file of its own: it is written with
        // the root it stands under.
        auto* row = new CommandTreeItem;
        row->setFlags(row->flags() | Qt::ItemIsEditable);
        SetItemText(row, c.rowsAdded[i]);
        row->record->m_bCustomLeaf = 1;
        parent->insertChild(index + 1 + int(i), row);
    }
    SaveAndRebuild(item);
}
