// Add New and Delete: the terminal's two buttons that change a custom
// command file through the command tree. Each changes the tree in place and
// saves the file of the root it acted on; the tree is not rebuilt.
#include "terminal/CustomDlg.h"

#include "commands/CTreeCtrlX.h"
#include "commands/CommandFiles.h"
#include "platform/MessageBox.h"
#include "terminal/core/AddNewCommand.h"

#include <QPushButton>

bool CCustomDlg::IsCustomRoot(QTreeWidgetItem* item) const {
    // Known by its record, not by its label: a base-file group may carry the
    // label of a custom root, and its file is never written.
    if (item == nullptr || item->parent() != nullptr) return false;
    const CommandItemData* d = CTreeCtrlX::GetItemData(item);
    if (d == nullptr || d->m_bBaseFile || d->m_bCustomLeaf || d->m_pLabel == nullptr) return false;
    const int file = d->File();
    return file >= 0 && m_filesState.m_bFileLoaded[file];
}

void CCustomDlg::OnAddNew() {
    if (IsSequencing()) {
        msg::Box("not possible to insert new item while sequencing/looping", "", msg::MB_OK);
        return;
    }
    m_strCurrentLine = m_editInput != nullptr ? m_editInput->Line() : secret::Text();
    const std::optional<addnew::NewCommand> plan = addnew::PlanNewCommand(m_strCurrentLine.View());
    if (!plan) return;
    CTreeCtrlX* tree = m_treeCommands;
    QTreeWidgetItem* root = tree != nullptr ? tree->GetSelectedItem() : nullptr;
    if (!IsCustomRoot(root)) return;
    const std::string why = cmdfile::CheckCommandText(plan->text);
    if (!why.empty()) {
        msg::Box(why, "Add New", msg::MB_OK | msg::MB_ICONEXCLAMATION);
        return;
    }

    auto append = [&](const std::string& text) {
        auto* item = new CommandTreeItem;
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        CTreeCtrlX::SetItemText(item, text);
        item->record->m_bCustomLeaf = 1;
        root->addChild(item);
        return item;
    };
    CommandTreeItem* command = append(plan->text);
    if (plan->tokens) {
        // Its own font marks the tokens: they become bytes again when the
        // item is sent from the tree or by the sequencer.
        tree->SetItemFont(command, tree->font());
    } else {
        command->record->m_bBold = 1;
        for (const std::string& row : plan->rows)
            append(row);
    }
    tree->SetItemBold(command, true);
    // The file of this root, at once; the input line keeps its text.
    ::SaveCustomFile(*tree, m_filesState, false, false, false, root);
}

void CCustomDlg::DeleteTreeItem(bool activeItem) {
    CTreeCtrlX* tree = m_treeCommands;
    if (tree == nullptr) return;
    QTreeWidgetItem* target = activeItem ? tree->m_hContextItem : tree->GetSelectedItem();
    if (target == nullptr || target->parent() == nullptr) return;
    QTreeWidgetItem* root = target->parent();
    if (!IsCustomRoot(root) || target->childCount() > 0) return;
    const std::string question = std::string(activeItem ? "Are you sure to delete the active item?"
                                                        : "Are you sure to delete the selected item?") +
                                 "\n\n>>>   " + CTreeCtrlX::GetItemText(target);
    if (msg::Box(question, "Delete Item", msg::MB_YESNO | msg::MB_ICONQUESTION) != msg::IDYES) return;
    if (tree->m_hContextItem == target) tree->m_hContextItem = nullptr;
    delete target; // its record goes with it
    if (tree->GetSelectedItem() == root) root->setExpanded(true);
    // The file of the root it was under, whatever is selected now.
    ::SaveCustomFile(*tree, m_filesState, false, false, false, root);
}
