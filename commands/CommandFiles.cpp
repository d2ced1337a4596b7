/*
 * Keeps a command tree in step with the custom command files and the base file on disk. A load
 * decodes each visible custom file, turns its roots and commands into tree items, and fills
 * per-file slot tables in CommandFilesState with labels, item handles and a stamp of the bytes
 * read; the base file is added last and is not written back here. A save goes the other way: it
 * picks the file, collects its text from the tables and the live items, checks that the disk still
 * holds what was read, then replaces the file. The tables hold raw item pointers, so tree and
 * state must be rebuilt together, and callers must drop their item pointers when a save has
 * rebuilt the tree.
 */
#include "commands/CommandFiles.h"

#include "commands/CTreeCtrlX.h"
#include "commands/core/CommandFileStore.h"
#include "platform/Paths.h"
#include "platform/StrUtil.h"

#include <cerrno>
#include <cstdio>

using namespace cmdfile;

std::string CommandFilesState::DataFolder() const {
    return m_strDataFolder.empty() ? paths::DataFolder() : m_strDataFolder;
}

// The name is appended without a separator, so the folder, including one set in m_strDataFolder,
// has to end with its own.
std::string CommandFilesState::CustomFilePath(int n) const {
    return DataFolder() + m_strCustomFileName[n];
}

void CommandFilesState::Warn(const std::string& text) const {
    if (warn)
        warn(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

// Resets the tables of file n before a load. The item handles are only forgotten, as the items
// belong to the tree. m_strNoticeGiven is left alone on purpose of the load's comparison: a notice
// that was already given is not repeated at the next rebuild.
void CommandFilesState::ClearFile(int n) {
    for (int s = 0; s < kRootSlots; ++s) {
        m_strRootLabel[n][s].clear();
        m_strSavedRootLabel[n][s].clear();
        m_hRootItem[n][s] = nullptr;
        m_bSlotTaken[n][s] = false;
        m_slotEdit[n][s] = SlotEdit::None;
    }
    m_bFileLoaded[n] = false;
    m_strKeptTail[n].clear();
    m_strNoRewrite[n].clear();
    m_stamp[n] = FileStamp{};
}

// The search starts at slot 1, so the state of slot 0 has no influence on the result: the file
// counts as full once all the later slots are taken.
bool CommandFilesState::FileFull(int n) const {
    for (int s = 1; s < kRootSlots; ++s)
        if (!m_bSlotTaken[n][s]) return false;
    return true;
}

namespace {

CommandTreeItem* NewItem(CTreeCtrlX& tree, const std::string& text, const QFont& base, bool italic, bool bold,
                         uint32_t color) {
    auto* item = new CommandTreeItem;
    // Qt does not make tree items editable by default; without this flag the label could not be
    // edited in place.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    CTreeCtrlX::SetItemText(item, text);
    // A copy of the tree's font is changed, so italic on one item does not spread to the others.
    // Bold is applied afterwards through the tree.
    QFont f = base;
    f.setItalic(italic);
    tree.SetItemFont(item, f);
    tree.SetItemBold(item, bold);
    tree.SetItemColor(item, color);
    return item;
}

// Appends `item` under `parent`, or to the top-level list when there is none.
void Attach(QTreeWidgetItem* item, QTreeWidgetItem* parent, QList<QTreeWidgetItem*>& top) {
    if (parent != nullptr)
        parent->addChild(item);
    else
        top.push_back(item);
}

// What a load says about custom file `shown`: that the tree shows but does
// not change it (and why), or what of it is not shown. "" when all is well.
std::string CustomFileNotice(const std::string& shown, const CommandFileText& decoded,
                             const CustomFileDoc& doc) {
    std::string notice;
    // Several notices can apply to one file; a blank line separates them, so that one message
    // carries them all.
    auto add = [&notice](const std::string& text) { notice += (notice.empty() ? "" : "\n\n") + text; };
    if (!decoded.encoding.empty())
        add(shown + " is saved as " + decoded.encoding +
            " text: the tree shows it, but does not change it. Save it as 8-bit (Latin-1) text to change "
            "it here.");
    if (decoded.crLineEnds)
        add(shown +
            " ends its lines with a carriage return alone (CR, as old Mac OS texts do): the tree shows its "
            "lines, but does not change the file. Save it with CR LF or LF line ends to change it here.");
    if (decoded.nulLine != 0)
        add(shown + ": line " + std::to_string(decoded.nulLine) +
            " holds a NUL byte. That line and the lines after it are not shown, and the tree does not change "
            "the file until the NUL byte is taken out (in an editor).");
    // This notice promises that the hidden lines are written back, which would contradict the ones
    // above that say the file is not changed. It is therefore given only when none of those
    // applies.
    if (notice.empty() && doc.tailFromRootLimit)
        add(shown +
            ": not all of the file is shown (it holds more than 16 roots). The lines not shown are kept and "
            "written back unchanged.");
    return notice;
}

} // namespace

// Appends the items of the visible files to the tree without emptying it first; RebuildCommandTree
// does that. A file that cannot be read or decoded makes the result false, but the remaining files
// are still loaded and shown.
bool LoadCommandTree(CTreeCtrlX& tree, CommandFilesState& state) {
    const std::string folder = state.DataFolder();
    FileError err;
    std::string notice;
    bool ensured = EnsureCustomFiles(folder, state.m_bHideCustomFile, &err, &notice);
    // A notice can come with success as well as with failure, so it is passed on before the result
    // is looked at.
    if (!notice.empty()) state.Warn(notice);
    if (!ensured) {
        state.Warn("The command file could not be created:\n" + err.Message());
        // With the tables cleared, m_bFileLoaded is false for each file, and SaveCustomFile
        // refuses to write from leftovers of an earlier load.
        for (int n = 0; n < kCustomFiles; ++n)
            state.ClearFile(n);
        return false;
    }

    bool ok = true;
    const QFont treeFont = tree.font();
    QList<QTreeWidgetItem*> top; // attached in one go at the end
    // Carried over from one custom file to the next: commands at the start of a file, in front of
    // its own first root, go under the last root of the files before it.
    QTreeWidgetItem* currentRoot = nullptr;

    for (int n = 0; n < kCustomFiles; ++n) {
        // Clearing comes before the hidden test, so a file that has just been hidden also loses
        // its old handles and cannot be saved.
        state.ClearFile(n);
        if (state.m_bHideCustomFile[n] != 0) continue;
        const std::string path = folder + state.m_strCustomFileName[n];
        std::string bytes;
        if (!ReadWholeFile(path, bytes, &err)) {
            state.Warn("The command file could not be read:\n" + err.Message());
            ok = false;
            continue;
        }
        const CommandFileText decoded = DecodeCommandFile(bytes);
        const std::string shown = "\"" + paths::ForDisplay(path) + "\"";
        if (!decoded.refused.empty()) {
            const std::string notice =
                shown + " is not shown: " + decoded.refused +
                ". The file is not changed; save it as 8-bit (Latin-1) text to use it here.";
            // The same text is reported once and not at every rebuild. A different problem gives a
            // different text and is reported again.
            if (notice != state.m_strNoticeGiven[n]) state.Warn(notice);
            state.m_strNoticeGiven[n] = notice;
            ok = false;
            continue;
        }
        // The stamp is taken from the raw bytes and not from the decoded text, because
        // KeepOrShowChangedFile compares it with raw bytes read from the disk.
        state.m_stamp[n] = FileStamp::Of(bytes);
        CustomFileDoc doc = ParseCustomFile(decoded.text);
        state.m_bFileLoaded[n] = true;
        // Text after the last command and text beyond the root limit are joined here.
        // CollectCustomFile hands them back as one tail, so a save does not lose lines that have
        // no item in the tree.
        state.m_strKeptTail[n] = doc.trailing + doc.keptTail;
        state.m_strNoRewrite[n] = NoRewriteReason(decoded);
        const std::string notice = CustomFileNotice(shown, decoded, doc);
        if (!notice.empty() && notice != state.m_strNoticeGiven[n]) state.Warn(notice);
        // An empty notice is stored too: when a problem is cured and later comes back, the user is
        // told again.
        state.m_strNoticeGiven[n] = notice;

        const uint32_t fileColor = kColorCustom[n];
        CommandTreeItem* previous = nullptr;
        // Set by each root and used up by its first command. It starts as false, so the commands
        // in front of the file's first root are not marked as a first child.
        bool firstPending = false;
        // Adds one command and moves the last-child mark along. For commands A, B and C under a
        // root, A gets m_bFirstChild, and each new item takes m_bLastChild from the one before,
        // which leaves it on C.
        auto addCommand = [&](const CommandEntry& c, QTreeWidgetItem* parent) {
            CommandTreeItem* item =
                NewItem(tree, c.text, treeFont, c.italic, c.bold, c.disabled ? kColorDisabled : fileColor);
            CommandItemData& d = *item->record;
            d.m_bCustomLeaf = 1;
            d.m_bDisabled = c.disabled;
            d.m_bItalic = c.italic;
            d.m_bBold = c.bold;
            // The item carries its own file number because its parent may be a root of another
            // file; the save sorts commands by this number and not by their place in the tree.
            d.SetFile(n);
            d.m_source = c.source;
            if (firstPending) {
                d.m_bFirstChild = 1;
                firstPending = false;
            } else if (previous != nullptr) {
                previous->record->m_bLastChild = 0;
            }
            d.m_bLastChild = 1;
            previous = item;
            Attach(item, parent, top);
        };

        for (const CommandEntry& c : doc.leading)
            addCommand(c, currentRoot);

        const int roots = int(doc.roots.size());
        // The slot tables are indexed by s, so the parser must not return more than kRootSlots
        // roots; what lies beyond the limit comes as the kept tail instead.
        for (int s = 0; s < roots; ++s) {
            const RootEntry& r = doc.roots[size_t(s)];
            CommandTreeItem* item =
                NewItem(tree, r.label, treeFont, r.italic, r.bold, r.disabled ? kColorDisabled : fileColor);
            CommandItemData& d = *item->record;
            d.m_bDisabled = r.disabled;
            d.m_bItalic = r.italic;
            d.m_bBold = r.bold;
            d.SetFile(n);
            d.m_source = r.source;
            d.m_bFirstRoot = s == 0;
            d.m_bLastRoot = s == roots - 1;
            // Each root has its own slot, in file order, even with an empty label.
            d.m_nSlot = int8_t(s);
            state.m_strRootLabel[n][s] = r.label;
            // Both copies start out equal. A later difference between them shows that the root has
            // been renamed since the last load or committed edit.
            state.m_strSavedRootLabel[n][s] = r.label;
            state.m_hRootItem[n][s] = item;
            state.m_bSlotTaken[n][s] = true;
            // The item points into the state's arrays, so the state has to stay at the same
            // address for as long as the item's record is in use.
            d.m_pLabel = &state.m_strRootLabel[n][s];
            d.m_pSavedLabel = &state.m_strSavedRootLabel[n][s];
            top.push_back(item);
            currentRoot = item;
            firstPending = true;
            // Forgetting the previous item lets the last command of the root before keep its
            // last-child mark.
            previous = nullptr;
            for (const CommandEntry& c : r.commands)
                addCommand(c, item);
        }
    }

    if (state.m_nCustomOnly == 0) {
        const std::string path = folder + kBaseFileName;
        std::string bytes;
        CommandFileText decoded;
        if (!ReadWholeFile(path, bytes, &err)) {
            // A missing base file gets a text of its own; other read errors are reported as the
            // system gives them. The custom items collected so far are still shown.
            state.Warn(err.err == ENOENT ? MissingBaseFileText(path)
                                         : "The command file could not be read:\n" + err.Message());
            ok = false;
        } else if (decoded = DecodeCommandFile(bytes); !decoded.refused.empty()) {
            state.Warn("\"" + paths::ForDisplay(path) + "\" is not shown: " + decoded.refused +
                       ". Save it as 8-bit (Latin-1) text to use it here.");
            ok = false;
        } else {
            std::string_view text = decoded.text;
            std::string notice;
            if (decoded.nulLine != 0) {
                // The lines in front of the one with the NUL byte.
                size_t end = 0;
                for (size_t l = 1; l < decoded.nulLine; ++l)
                    end = text.find('\n', end) + 1;
                text = text.substr(0, end);
                notice = "\"" + paths::ForDisplay(path) + "\": line " + std::to_string(decoded.nulLine) +
                         " holds a NUL byte. That line and the lines after it are not shown.";
            }
            if (!notice.empty() && notice != state.m_strNoticeGiven[kCustomFiles]) state.Warn(notice);
            // The base file uses the entry after those of the custom files, at index kCustomFiles.
            state.m_strNoticeGiven[kCustomFiles] = notice;
            QTreeWidgetItem* baseRoot = nullptr;
            QTreeWidgetItem* level2 = nullptr;
            for (const BaseLine& line : ParseBaseFile(text)) {
                const uint32_t color = line.disabled ? kColorDisabled : kColorBase;
                CommandTreeItem* item =
                    NewItem(tree, line.text, treeFont, line.italic, line.level == 1 || line.bold, color);
                CommandItemData& d = *item->record;
                d.m_bBaseFile = 1;
                d.m_bDisabled = line.disabled;
                if (line.level == 1) {
                    d.m_bBaseRoot = 1;
                    top.push_back(item);
                    baseRoot = item;
                    // A new level 1 line ends the group before it, so a deeper line that follows
                    // directly is not put under a level 2 item of the previous root.
                    level2 = nullptr;
                } else if (line.level == 2) {
                    // Never under a custom root: the writer of that file must
                    // not pick base lines up.
                    Attach(item, baseRoot, top);
                    level2 = item;
                } else {
                    // Base file leaves carry this mark as well, so it does not prove that an item
                    // comes from a custom file; CollectCustomFile tests m_bBaseFile along with it.
                    d.m_bCustomLeaf = 1;
                    Attach(item, level2, top);
                }
            }
        }
    }

    // Adding the whole list in one call spares the widget an insertion, and its updates, for each
    // top-level item.
    tree.addTopLevelItems(top);
    return ok;
}

// Gives the custom file an item belongs to, or -1 for base file items and items that cannot be
// placed. The item's own number wins over its parent's: a leading command of file 1 shown under a
// root of file 0 yields 1. An item without a number takes that of its parent.
int FileOfItem(QTreeWidgetItem* item) {
    CommandItemData* d = CTreeCtrlX::GetItemData(item);
    if (d == nullptr || d->m_bBaseFile) return -1;
    if (d->File() >= 0) return d->File();
    CommandItemData* p = CTreeCtrlX::GetItemData(item->parent());
    if (p == nullptr || p->m_bBaseFile) return -1;
    return p->File();
}

namespace {

// The file to write when no flag names one: the file of the item acted on;
// the text rules only when no record tells (an item not made by the loader).
int ChooseFile(const CommandFilesState& state, QTreeWidgetItem* item) {
    if (item != nullptr) {
        CommandItemData* d = CTreeCtrlX::GetItemData(item);
        CommandItemData* p = CTreeCtrlX::GetItemData(item->parent());
        // Stops here for base file items, before the search for pending edits below could pick a
        // custom file that has nothing to do with the item.
        if ((d != nullptr && d->m_bBaseFile) || (p != nullptr && p->m_bBaseFile)) return -1;
        int n = FileOfItem(item);
        if (n >= 0) return n;
        const std::string text = CTreeCtrlX::GetItemText(item);
        const std::string parentText = CTreeCtrlX::GetItemText(item->parent());
        static const char* const kMyCommands[kCustomFiles] = {"My Commands", "My Commands2", "My Commands3"};
        for (int f = 0; f < kCustomFiles; ++f) {
            if (!state.m_bFileLoaded[f]) continue;
            for (int s = 0; s < kRootSlots; ++s) {
                if (!state.m_bSlotTaken[f][s]) continue;
                const std::string& label = state.m_strRootLabel[f][s];
                // Empty labels are skipped, as an item with no text, or one whose parent text is
                // empty, would otherwise match the first unnamed root.
                if (!label.empty() && (label == text || label == parentText)) return f;
                if (s == 0 && (text == kMyCommands[f] || parentText == kMyCommands[f])) return f;
                // Covers a rename that is in the table but not yet in the item: the item's text
                // still equals the saved label while the current label differs.
                if (label != state.m_strSavedRootLabel[f][s] && text == state.m_strSavedRootLabel[f][s])
                    return f;
            }
        }
    }
    // No item: a file with a pending root edit.
    for (int f = 0; f < kCustomFiles; ++f) {
        if (!state.m_bFileLoaded[f]) continue;
        for (int s = 0; s < kRootSlots; ++s)
            if (state.m_slotEdit[f][s] != SlotEdit::None) return f;
    }
    return -1;
}

// An item without a file number counts as belonging to the root it sits under. An item numbered
// for another file is left out, so that it is not copied into this one.
bool BelongsTo(QTreeWidgetItem* child, int n) {
    CommandItemData* d = CTreeCtrlX::GetItemData(child);
    if (d == nullptr || d->m_bBaseFile) return false;
    return d->File() == n || d->File() < 0;
}

CommandEntry EntryOf(QTreeWidgetItem* item) {
    CommandItemData* d = CTreeCtrlX::GetItemData(item);
    CommandEntry c;
    c.text = CTreeCtrlX::GetItemText(item);
    if (d != nullptr) {
        c.bold = d->m_bBold;
        c.italic = d->m_bItalic;
        c.disabled = d->m_bDisabled;
        // The source goes back with the entry, so the serializer can relate it to the text it was
        // read from.
        c.source = d->m_source;
    }
    return c;
}

// Commands of a root that belong to file n, with pending moves applied.
void CollectCommands(QTreeWidgetItem* root, int n, std::vector<CommandEntry>& out) {
    bool holding = false;
    CommandEntry held;
    for (int i = 0; i < root->childCount(); ++i) {
        QTreeWidgetItem* child = root->child(i);
        if (!BelongsTo(child, n)) continue;
        CommandItemData* d = CTreeCtrlX::GetItemData(child);
        if (!holding && d != nullptr && d->m_bMoveLeafDown) {
            held = EntryOf(child);
            holding = true;
            continue;
        }
        out.push_back(EntryOf(child));
        if (holding) {
            out.push_back(std::move(held));
            holding = false;
        }
    }
    if (holding) out.push_back(std::move(held)); // the last command cannot move down: it stays
}

} // namespace

// Builds the document to be written for file n without changing tree or state. Root labels and
// their order come from the slot tables, commands and their order from the live tree items.
// Pending edits are applied to the result only; SaveCustomFile clears them after the write.
CustomFileDoc CollectCustomFile(CTreeCtrlX& tree, const CommandFilesState& state, int n, bool bNewRoot) {
    CustomFileDoc doc;
    // Commands in front of the file's first root: items of file n whose
    // parent is not a root of file n.
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = tree.topLevelItem(i);
        CommandItemData* td = CTreeCtrlX::GetItemData(top);
        // A leading command stands at the top level when no root came before it at load time.
        if (td != nullptr && td->m_bCustomLeaf && !td->m_bBaseFile && td->File() == n) {
            doc.leading.push_back(EntryOf(top));
            continue;
        }
        // Roots of file n are passed over because emitSlot collects their commands below; taking
        // them here too would write them twice.
        if (td == nullptr || td->m_bBaseFile || td->File() == n) continue;
        for (int c = 0; c < top->childCount(); ++c) {
            CommandItemData* cd = CTreeCtrlX::GetItemData(top->child(c));
            if (cd != nullptr && !cd->m_bBaseFile && cd->File() == n)
                doc.leading.push_back(EntryOf(top->child(c)));
        }
    }

    // The first free slot that is visited uses up the request. With slots 0 to 2 taken, the new
    // root gets slot 3 and its default label; the free slots after it add nothing.
    bool newRootPending = bNewRoot;
    auto emitSlot = [&](int s) {
        if (!state.m_bSlotTaken[n][s]) {
            if (newRootPending) {
                RootEntry r;
                r.label = NewRootLabel(n, s);
                r.bold = true;
                doc.roots.push_back(std::move(r));
                newRootPending = false;
            }
            return;
        }
        // Leaving out the root also leaves out its commands, since they are collected together
        // with it.
        if (state.m_slotEdit[n][s] == SlotEdit::Delete) return;
        RootEntry r;
        r.label = state.m_strRootLabel[n][s];
        QTreeWidgetItem* root = state.m_hRootItem[n][s];
        if (CommandItemData* d = CTreeCtrlX::GetItemData(root)) {
            r.bold = d->m_bBold;
            r.italic = d->m_bItalic;
            r.disabled = d->m_bDisabled;
            r.source = d->m_source;
        }
        if (root != nullptr) CollectCommands(root, n, r.commands);
        doc.roots.push_back(std::move(r));
    };
    for (int s = 0; s < kRootSlots; ++s) {
        // Swaps a root with its successor and then skips the successor, which has already been
        // written. With slot 2 moving down, the order is 0, 1, 3, 2, 4. The last slot has no
        // successor and stays in place.
        if (state.m_slotEdit[n][s] == SlotEdit::MoveDown && s + 1 < kRootSlots) {
            emitSlot(s + 1);
            emitSlot(s);
            ++s;
        } else {
            emitSlot(s);
        }
    }
    doc.keptTail = state.m_strKeptTail[n];
    return doc;
}

namespace {

// Throws away the unsaved edit by loading the files again. The first way keeps the expanded
// branches open and is used when the tree has a host or works on this very state; otherwise the
// given state is reloaded directly. All earlier item pointers are invalid afterwards.
void RebuildAfterFailedSave(CTreeCtrlX& tree, CommandFilesState& state) {
    if (tree.Host() != nullptr || tree.FilesState() == &state)
        tree.RebuildKeepingExpansion();
    else
        RebuildCommandTree(tree, state);
}

// Before custom file n is written with `ours`: true when the file still holds
// what the tree read (or the user chose to write the tree's version and the
// file's was kept as a backup). False when the file is not to be written:
// the user chose the file's version (the tree's went to a backup and the
// tree now shows the files), or a backup could not be made (the tree keeps
// its edit, the file is untouched).
bool KeepOrShowChangedFile(CTreeCtrlX& tree, CommandFilesState& state, int n, const std::string& ours) {
    const std::string path = state.CustomFilePath(n);
    std::string theirs;
    FileError readErr;
    const bool readable = ReadWholeFile(path, theirs, &readErr);
    // A removed file counts as a change too, so the user is asked before the save brings it back.
    const bool gone = !readable && readErr.err == ENOENT;
    // A file that cannot be read for another reason is left to the write,
    // which names the problem.
    if (!gone && (!readable || state.m_stamp[n].Matches(theirs))) return true;

    const std::string shown = "\"" + paths::ForDisplay(path) + "\"";
    const std::string backups = paths::ForDisplay(BackupFolder(state.DataFolder()));
    const std::string question =
        shown + (gone ? " was removed" : " was changed on disk") +
        " after the command tree read it (by an editor, or by another QUVA using the same data folder). It "
        "was "
        "not overwritten.\n\nYes: write the tree's version, with this change, to the file; " +
        (gone ? std::string("nothing else is lost.")
              : "the version on disk is kept first as a backup in " + backups + ".") +
        "\nNo: show the file as it is on disk now; the tree's version is kept as a backup in " + backups +
        ".";
    // Without a callback to ask, the answer counts as No: the disk version stays and the tree's
    // version goes to a backup.
    const bool keepTree = state.askKeepTree && state.askKeepTree(question);
    FileError err;
    std::string backup;
    if (keepTree) {
        // There is no disk version to keep, so the write can go ahead without a backup.
        if (gone) return true;
        if (!KeepAsBackup(state.DataFolder(), n, theirs, &backup, &err)) {
            state.Warn(shown + " was not saved: the version on disk could not be kept as a backup.\n" +
                       err.Message() + "\n\nThe file is unchanged, and the tree keeps your change.");
            return false;
        }
        state.Warn("The version of " + shown + " that was on disk is kept as\n" + paths::ForDisplay(backup));
        return true;
    }
    // The backup must succeed before the rebuild, because the rebuild discards the edit and `ours`
    // is then the last copy of it.
    if (!KeepAsBackup(state.DataFolder(), n, ours, &backup, &err)) {
        state.Warn(shown + " was not saved: the tree's version could not be kept as a backup.\n" +
                   err.Message() + "\n\nThe file is unchanged, and the tree keeps your change.");
        return false;
    }
    RebuildAfterFailedSave(tree, state);
    state.Warn("The tree now shows " + shown +
               " as it is on disk. Its version with your change is kept as\n" + paths::ForDisplay(backup));
    return false;
}

} // namespace

// Writes one custom file, chosen by the first new-root flag that is set, or else by the acted item
// or the selection. True means that the file was written. After false the tree may have been
// rebuilt, which callers can tell from a changed Generation().
bool SaveCustomFile(CTreeCtrlX& tree, CommandFilesState& state, bool bNewRoot0, bool bNewRoot1,
                    bool bNewRoot2, QTreeWidgetItem* acted) {
    int n = -1;
    const bool newRoot = bNewRoot0 || bNewRoot1 || bNewRoot2;
    if (newRoot)
        n = bNewRoot0 ? 0 : bNewRoot1 ? 1 : 2;
    else
        n = ChooseFile(state, acted != nullptr ? acted : tree.GetSelectedItem());
    // A file that was not loaded (hidden, or unreadable) has no tables to
    // write from: writing it would replace it with nothing.
    if (n < 0 || !state.m_bFileLoaded[n]) return false;
    if (!state.m_strNoRewrite[n].empty()) {
        state.Warn("The change was not saved: \"" + paths::ForDisplay(state.CustomFilePath(n)) + "\" " +
                   state.m_strNoRewrite[n] +
                   ", and the tree does not rewrite such a file. The tree shows the file as it is again.");
        RebuildAfterFailedSave(tree, state);
        return false;
    }
    // Every root the file is written from must still be in this tree: a tree
    // cleared without a reload must not be written from its old handles.
    for (int s = 0; s < kRootSlots; ++s) {
        // A root marked for deletion is not written, so its item may already be gone from the
        // tree.
        if (!state.m_bSlotTaken[n][s] || state.m_slotEdit[n][s] == SlotEdit::Delete) continue;
        QTreeWidgetItem* root = state.m_hRootItem[n][s];
        if (root == nullptr || tree.indexOfTopLevelItem(root) < 0) {
            state.Warn(str::Format("\"%s\" was not saved: the command tree no longer shows all of its roots.",
                                   paths::ForDisplay(state.CustomFilePath(n)).c_str()));
            return false;
        }
    }

    // The text is made before the disk check, since that check may have to store it as a backup
    // and may rebuild the tree it is collected from.
    const std::string bytes = SerializeCustomFile(CollectCustomFile(tree, state, n, newRoot));
    const std::string path = state.CustomFilePath(n);
    FileError err;
    if (!KeepOrShowChangedFile(tree, state, n, bytes)) return false;
    if (!WriteFileAtomic(path, bytes, &err)) {
        state.Warn(std::string("The change was not saved") +
                   (err.AccessDenied() ? ": access denied.\n" : ".\n") + err.Message() +
                   "\n\nThe file keeps its earlier contents, and the tree shows them again.");
        // The tree holds an edit the file does not: it shows the file again,
        // so that the edit is not written later by an unrelated save. The
        // items of before are gone from here on.
        RebuildAfterFailedSave(tree, state);
        return false;
    }
    // The file now holds our bytes. With the old stamp, the next save would take this write for a
    // change made by someone else.
    state.m_stamp[n] = FileStamp::Of(bytes);
    for (int s = 0; s < kRootSlots; ++s) {
        // Slots are released only after the write has succeeded; until then the tables still
        // describe the file on disk.
        if (state.m_slotEdit[n][s] == SlotEdit::Delete) {
            state.m_strRootLabel[n][s].clear();
            state.m_hRootItem[n][s] = nullptr;
            state.m_bSlotTaken[n][s] = false;
        }
        state.m_slotEdit[n][s] = SlotEdit::None;
        if (QTreeWidgetItem* root = state.m_hRootItem[n][s]) {
            for (int i = 0; i < root->childCount(); ++i)
                if (CommandItemData* d = CTreeCtrlX::GetItemData(root->child(i))) d->m_bMoveLeafDown = 0;
        }
    }
    return true;
}

// The records are freed while the items still exist, then the items are removed, and only then
// does the load fill the tables with new handles.
bool RebuildCommandTree(CTreeCtrlX& tree, CommandFilesState& state) {
    tree.FreeAllItemData();
    tree.clear();
    return LoadCommandTree(tree, state);
}

// Applies an edited label or command text and saves its file. A rejected text leaves item and file
// as they were. The result tells whether the item survived the save, so after false from a failed
// save the caller must not use it again.
bool CommitLabelEdit(CTreeCtrlX& tree, CommandFilesState& state, QTreeWidgetItem* item,
                     const std::string& newText) {
    if (item == nullptr || newText.empty()) return false;
    CommandItemData* d = CTreeCtrlX::GetItemData(item);
    // Only custom roots get a label pointer from the load. Their new text must go into the table
    // as well as the item, because the save reads root labels from the table and command texts
    // from the item.
    if (d != nullptr && d->m_pLabel != nullptr) {
        std::string why = CheckRootLabel(newText);
        if (!why.empty()) {
            state.Warn(why);
            return false;
        }
        *d->m_pLabel = newText;
        CTreeCtrlX::SetItemText(item, newText);
        // Taken before the save, because afterwards neither item nor d may be touched until the
        // comparison has shown that the tree was not rebuilt.
        const uint64_t generation = tree.Generation();
        SaveCustomFile(tree, state, false, false, false, item);
        // A failed save rebuilt the tree from the file: the item is gone.
        if (tree.Generation() != generation) return false;
        if (d->m_pSavedLabel != nullptr) *d->m_pSavedLabel = *d->m_pLabel;
        return true;
    }
    std::string why = CheckCommandText(newText);
    if (!why.empty()) {
        state.Warn(why);
        return false;
    }
    CTreeCtrlX::SetItemText(item, newText);
    const uint64_t generation = tree.Generation();
    SaveCustomFile(tree, state, false, false, false, item);
    return tree.Generation() == generation;
}
