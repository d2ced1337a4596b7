/*
 * Implements a command tree in which a record's disabled flag governs selection and expansion, and
 * in which a label edit takes effect only once the tree accepts it. Selection requests pass
 * through a custom selection model and finished edits through a custom delegate, both of which
 * call back into the tree. Enter takes the selected item's text, replaces control tokens if the
 * item has its own font, and hands the result to the attached sink. Finding works on a depth-first
 * snapshot of the items. Releasing the records advances a generation counter and clears the
 * context item, so item pointers kept across events must be checked again afterwards.
 */
#include "commands/CTreeCtrlX.h"

#include "commands/CommandFiles.h"
#include "commands/ICommandSink.h"
#include "commands/TreeFindDialog.h"
#include "commands/core/CommandFileFormat.h"
#include "commands/core/TreeFind.h"
#include "platform/StrUtil.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QTreeWidgetItemIterator>

namespace {

// Refuses to make a disabled item current or selected, whatever asks for it
// (mouse, keyboard, find, code).
class DisabledItemVeto : public QItemSelectionModel {
public:
    DisabledItemVeto(QAbstractItemModel* model, CTreeCtrlX* tree)
        : QItemSelectionModel(model, tree), m_tree(tree) {}

    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override {
        if (Refused(index)) return;
        QItemSelectionModel::setCurrentIndex(index, command);
    }
    void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override {
        // Only commands that select are tested, so clearing and deselecting go through even for a
        // disabled item. A refused ClearAndSelect is dropped whole, which leaves the previous
        // selection standing.
        if ((command & QItemSelectionModel::Select) && Refused(index)) return;
        QItemSelectionModel::select(index, command);
    }
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override {
        if (command & QItemSelectionModel::Select) {
            // One disabled item in the range refuses the entire range; nothing is selected in
            // part.
            for (const QModelIndex& i : selection.indexes())
                if (Refused(i)) return;
        }
        QItemSelectionModel::select(selection, command);
    }

private:
    bool Refused(const QModelIndex& index) const {
        // An invalid index means "no item" and must pass, or the current item could not be
        // cleared.
        if (!index.isValid()) return false;
        QTreeWidgetItem* item = m_tree->itemFromIndex(index);
        if (!m_tree->IsItemDisabled(item)) return false;
        m_tree->NotifySelectionRefused(item);
        return true;
    }
    CTreeCtrlX* m_tree;
};

// Routes the end of an in-place edit through the tree, which may refuse it.
class LabelEditDelegate : public QStyledItemDelegate {
public:
    explicit LabelEditDelegate(CTreeCtrlX* tree) : QStyledItemDelegate(tree), m_tree(tree) {}
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (line == nullptr) {
            QStyledItemDelegate::setModelData(editor, model, index);
            return;
        }
        QTreeWidgetItem* item = m_tree->itemFromIndex(index);
        if (item == nullptr) return;
        // The label changes only after the tree has accepted the text. After a refusal the item is
        // not touched here, so it keeps its old text.
        if (m_tree->OnEndLabelEdit(item, line->text())) item->setText(0, line->text());
    }

private:
    CTreeCtrlX* m_tree;
};

// The type number is what makes the static_cast valid. Null and plain QTreeWidgetItem objects both
// give null, which callers treat as "no record, no stored attributes".
CommandTreeItem* AsCommandItem(QTreeWidgetItem* item) {
    return item != nullptr && item->type() == CommandTreeItem::Type ? static_cast<CommandTreeItem*>(item)
                                                                    : nullptr;
}

} // namespace

CTreeCtrlX::CTreeCtrlX(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(1);
    header()->hide();
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    // A view accepts only a selection model that works on its own model, hence model() here.
    setSelectionModel(new DisabledItemVeto(model(), this));
    setItemDelegate(new LabelEditDelegate(this));
    // Both signals arrive after the branch has already changed, so the veto has to undo the change
    // rather than prevent it.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* i) { VetoExpansion(i, true); });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* i) { VetoExpansion(i, false); });
}

CTreeCtrlX::~CTreeCtrlX() {
    // Deleted in the destructor body, while the tree's own members still exist. The QPointer is
    // null if the dialog has already been destroyed.
    if (m_pFindDialog) delete m_pFindDialog.data();
}

QColor CTreeCtrlX::ColorFromColorRef(uint32_t colorRef) {
    // The top byte is ignored. For example, 0x00FF8000 gives red 0x00, green 0x80 (128) and blue
    // 0xFF (255).
    return QColor(int(colorRef & 0xFF), int((colorRef >> 8) & 0xFF), int((colorRef >> 16) & 0xFF));
}

void CTreeCtrlX::SetItemColor(QTreeWidgetItem* item, uint32_t colorRef) {
    if (item == nullptr) return;
    // A plain item is still painted below, but has nowhere to keep the value, so GetItemColor goes
    // on returning 0xFFFFFFFF for it.
    if (CommandTreeItem* ci = AsCommandItem(item)) ci->colorRef = colorRef;
    item->setForeground(0, QBrush(ColorFromColorRef(colorRef)));
}

uint32_t CTreeCtrlX::GetItemColor(QTreeWidgetItem* item) const {
    CommandTreeItem* ci = AsCommandItem(item);
    return ci != nullptr ? ci->colorRef : 0xFFFFFFFFu;
}

// Combines the stored font and the bold state into the font shown. Bold is added to a copy, so
// ownFont stays as given and switching bold off brings its own weight back. Without an own font,
// the tree's font is the base.
void CTreeCtrlX::ApplyFont(CommandTreeItem* item) {
    QFont f = item->hasOwnFont ? item->ownFont : font();
    if (item->bold) f.setWeight(QFont::Bold);
    item->setFont(0, f);
}

void CTreeCtrlX::SetItemFont(QTreeWidgetItem* item, const QFont& f) {
    CommandTreeItem* ci = AsCommandItem(item);
    if (ci == nullptr) {
        // A plain item shows the font, but GetItemFont still reports none for it, so its control
        // tokens are not replaced when it is sent.
        if (item != nullptr) item->setFont(0, f);
        return;
    }
    ci->ownFont = f;
    ci->hasOwnFont = true;
    ApplyFont(ci);
}

bool CTreeCtrlX::GetItemFont(QTreeWidgetItem* item, QFont* out) const {
    CommandTreeItem* ci = AsCommandItem(item);
    if (ci == nullptr || !ci->hasOwnFont) return false;
    if (out != nullptr) *out = ci->ownFont;
    return true;
}

void CTreeCtrlX::SetItemBold(QTreeWidgetItem* item, bool bold) {
    CommandTreeItem* ci = AsCommandItem(item);
    if (ci == nullptr) return;
    ci->bold = bold;
    ApplyFont(ci);
}

bool CTreeCtrlX::GetItemBold(QTreeWidgetItem* item) const {
    CommandTreeItem* ci = AsCommandItem(item);
    return ci != nullptr && ci->bold;
}

CommandItemData* CTreeCtrlX::GetItemData(QTreeWidgetItem* item) {
    CommandTreeItem* ci = AsCommandItem(item);
    return ci != nullptr ? ci->record.get() : nullptr;
}

std::string CTreeCtrlX::GetItemText(const QTreeWidgetItem* item) {
    if (item == nullptr) return {};
    // toLatin1 loses nothing for characters up to 0xFF; OnEndLabelEdit keeps higher ones out of
    // edited labels.
    return item->text(0).toLatin1().toStdString();
}

void CTreeCtrlX::SetItemText(QTreeWidgetItem* item, const std::string& text) {
    // The explicit length keeps zero bytes inside the text from cutting it short.
    if (item != nullptr) item->setText(0, QString::fromLatin1(text.data(), qsizetype(text.size())));
}

bool CTreeCtrlX::IsItemDisabled(QTreeWidgetItem* item) const {
    CommandItemData* d = GetItemData(item);
    // An item without a record counts as enabled, which includes every item once FreeAllItemData
    // has run.
    return d != nullptr && d->m_bDisabled != 0;
}

QTreeWidgetItem* CTreeCtrlX::GetNextSiblingItem(QTreeWidgetItem* item) const {
    if (item == nullptr) return nullptr;
    // For the last child the index is one past the end, and Qt returns null for that; topLevelItem
    // below behaves the same way.
    if (QTreeWidgetItem* p = item->parent()) return p->child(p->indexOfChild(item) + 1);
    return topLevelItem(indexOfTopLevelItem(item) + 1);
}

QTreeWidgetItem* CTreeCtrlX::GetPrevSiblingItem(QTreeWidgetItem* item) const {
    if (item == nullptr) return nullptr;
    int i;
    if (QTreeWidgetItem* p = item->parent()) {
        i = p->indexOfChild(item);
        return i > 0 ? p->child(i - 1) : nullptr;
    }
    i = indexOfTopLevelItem(item);
    return i > 0 ? topLevelItem(i - 1) : nullptr;
}

QTreeWidgetItem* CTreeCtrlX::GetNextItemInOrder(QTreeWidgetItem* item) const {
    if (item == nullptr) return nullptr;
    if (item->childCount() > 0) return item->child(0);
    // Climbs until some ancestor has a next sibling. With root A holding B and C, followed by root
    // D: C has no next sibling, so the loop moves to A and returns D. After the very last item it
    // runs out of parents and yields null.
    for (QTreeWidgetItem* cur = item; cur != nullptr; cur = cur->parent())
        if (QTreeWidgetItem* next = GetNextSiblingItem(cur)) return next;
    return nullptr;
}

QTreeWidgetItem* CTreeCtrlX::GetPrevItemInOrder(QTreeWidgetItem* item) const {
    if (item == nullptr) return nullptr;
    // The reverse of GetNextItemInOrder: the item before is the deepest last one under the
    // previous sibling, or the parent if there is no such sibling.
    if (QTreeWidgetItem* prev = GetPrevSiblingItem(item)) return GetLastDescendant(prev);
    return item->parent();
}

QTreeWidgetItem* CTreeCtrlX::GetLastDescendant(QTreeWidgetItem* item) const {
    while (item != nullptr && item->childCount() > 0)
        item = item->child(item->childCount() - 1);
    return item;
}

QTreeWidgetItem* CTreeCtrlX::GetLastSibling(QTreeWidgetItem* item) const {
    if (item == nullptr) return nullptr;
    if (QTreeWidgetItem* p = item->parent()) return p->child(p->childCount() - 1);
    return topLevelItem(topLevelItemCount() - 1);
}

std::vector<QTreeWidgetItem*> CTreeCtrlX::ItemsInOrder() const {
    std::vector<QTreeWidgetItem*> items;
    // The iterator takes only a non-const tree; nothing is changed through it. The pointers
    // collected are good only until the items are deleted, as a rebuild does.
    for (QTreeWidgetItemIterator it(const_cast<CTreeCtrlX*>(this)); *it != nullptr; ++it)
        items.push_back(*it);
    return items;
}

QTreeWidgetItem* CTreeCtrlX::GetSelectedItem() const {
    const QList<QTreeWidgetItem*> sel = selectedItems();
    return sel.isEmpty() ? nullptr : sel.first();
}

bool CTreeCtrlX::SelectItem(QTreeWidgetItem* item) {
    // Returning here keeps the request from reaching the selection model, so SelectionRefused is
    // not emitted for it.
    if (item == nullptr || IsItemDisabled(item)) return false;
    setCurrentItem(item);
    scrollToItem(item);
    // The result is read back from the selection instead of being assumed.
    return GetSelectedItem() == item;
}

bool CTreeCtrlX::FindItem(const std::string& text, bool matchCase, bool wholeWord, bool down) {
    std::vector<QTreeWidgetItem*> items = ItemsInOrder();
    std::vector<std::string> texts;
    std::vector<bool> selectable;
    texts.reserve(items.size());
    selectable.reserve(items.size());
    QTreeWidgetItem* start = GetSelectedItem();
    // Stays -1 when nothing is selected. The two vectors run parallel to items, so the index found
    // below can be used on items directly.
    long startIndex = -1;
    for (size_t i = 0; i < items.size(); ++i) {
        texts.push_back(GetItemText(items[i]));
        selectable.push_back(!IsItemDisabled(items[i]));
        if (items[i] == start) startIndex = long(i);
    }
    long found = cmdfile::FindInOrder(texts, selectable, startIndex, text, {matchCase, wholeWord, down});
    if (found < 0) return false;
    return SelectItem(items[size_t(found)]);
}

int CTreeCtrlX::FindMenuItemByText(const QMenu* menu, const QString& text) {
    if (menu == nullptr) return -1;
    const QList<QAction*> actions = menu->actions();
    // The comparison is with the raw action text, so an entry made with a doubled "&" matches only
    // when the doubled form is passed.
    for (int i = 0; i < actions.size(); ++i)
        if (!actions[i]->isSeparator() && actions[i]->text() == text) return i;
    return -1;
}

void CTreeCtrlX::FreeAllItemData() {
    // The hook must run before the loop below, while the records are still there for whatever it
    // has to stop.
    if (m_fnBeforeRebuild) m_fnBeforeRebuild();
    ++m_nGeneration;
    for (QTreeWidgetItem* item : ItemsInOrder())
        if (CommandTreeItem* ci = AsCommandItem(item)) ci->record.reset();
    m_hContextItem = nullptr;
}

void CTreeCtrlX::OnFind() {
    // Queued, so the box opens from the event loop after the current handler has returned. With
    // the tree as context object, the call is dropped if the tree is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { OnFindDialog(); }, Qt::QueuedConnection);
}

void CTreeCtrlX::OnFindDialog() {
    if (m_pFindDialog) return;
    auto* box = new TreeFindDialog(this);
    m_pFindDialog = box;
    box->show();
}

std::string CTreeCtrlX::CommandTextForSending(QTreeWidgetItem* item) const {
    std::string text = GetItemText(item);
    return GetItemFont(item) ? cmdfile::ReplaceControlTokens(text) : text;
}

bool CTreeCtrlX::SelectedLeafCommandText(std::string* out) const {
    QTreeWidgetItem* item = GetSelectedItem();
    if (item == nullptr || item->parent() == nullptr || item->childCount() > 0) return false;
    // Trimming serves the test only; the text handed out keeps its spaces. On false, out is left
    // as it was.
    if (str::StartsWith(str::Trim(GetItemText(item)), "#")) return false;
    if (out != nullptr) *out = CommandTextForSending(item);
    return true;
}

void CTreeCtrlX::ExecuteSelectedItem(bool bExpand) {
    QTreeWidgetItem* item = GetSelectedItem();
    if (item == nullptr) return;
    const bool hasChildren = item->childCount() > 0;
    if (item->parent() != nullptr) {
        // A "#" item below a root is ignored altogether: nothing is sent, and its branch does not
        // toggle either.
        if (str::StartsWith(str::Trim(GetItemText(item)), "#")) return;
        const std::string text = CommandTextForSending(item);
        // Emptiness is judged after token replacement, on the text that would really be sent.
        if (!hasChildren && !text.empty()) {
            if (m_pSink != nullptr) m_pSink->ExecuteCommandText(text);
            return;
        }
        // Reached by a group below a root and by a childless item with empty text. Their text is
        // only put, not executed; a top-level item skips this and can only toggle.
        if (m_pSink != nullptr) m_pSink->PutCommandText(text);
        if (hasChildren && bExpand) item->setExpanded(!item->isExpanded());
        return;
    }
    if (hasChildren && bExpand) item->setExpanded(!item->isExpanded());
}

void CTreeCtrlX::EditSelectedItemLabel() {
    EditItemLabel(GetSelectedItem());
}

void CTreeCtrlX::EditItemLabel(QTreeWidgetItem* item) {
    if (item == nullptr) return;
    // editItem opens no editor on an item without this flag. The flag stays set afterwards.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    editItem(item, 0);
}

bool CTreeCtrlX::OnEndLabelEdit(QTreeWidgetItem* item, const QString& text) {
    for (QChar c : text) {
        // Tested before the conversion, because toLatin1 would silently replace such characters.
        // U+00E9 passes; U+20AC refuses the whole edit.
        if (c.unicode() > 0xFF) {
            if (m_pFilesState != nullptr)
                m_pFilesState->Warn("The text holds characters that the command files cannot store.");
            return false;
        }
    }
    std::string bytes = text.toLatin1().toStdString();
    // With a files state attached, CommitLabelEdit decides; without one, any text that is not
    // empty is accepted.
    if (m_pFilesState != nullptr) return CommitLabelEdit(*this, *m_pFilesState, item, bytes);
    return !bytes.empty();
}

void CTreeCtrlX::keyPressEvent(QKeyEvent* event) {
    // Enter inside the label editor never reaches this: the editor commits
    // the edit and nothing is sent.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && state() != EditingState) {
        // During a sequence Enter is still accepted but runs nothing, so it does not fall through
        // to the base class.
        if (m_bSequencing.load() == 0) ExecuteSelectedItem(true);
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void CTreeCtrlX::VetoExpansion(QTreeWidgetItem* item, bool expanded) {
    // setExpanded below emits the opposite signal, which comes straight back here. When a disabled
    // item is expanded, the veto collapses it, and the flag stops the resulting itemCollapsed from
    // expanding it again without end.
    if (m_bInExpansionVeto || !IsItemDisabled(item)) return;
    m_bInExpansionVeto = true;
    item->setExpanded(!expanded);
    m_bInExpansionVeto = false;
}

TreeFindDialog* CTreeCtrlX::FindDialog() const {
    return m_pFindDialog.data();
}
