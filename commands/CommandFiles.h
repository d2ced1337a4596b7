// Loading the command tree from the command files and saving a custom file
// back from the tree.
//
// The terminal dialog owns one CommandFilesState (hide flags, "Custom Only",
// the root-slot tables, what each custom file kept that the tree does not
// show) and one CTreeCtrlX; its LoadCommandTree and SaveCustomFile call the
// functions below. Every edit follows one road: change the tree, the item
// records or the slot tables, call SaveCustomFile with the item acted on, and
// rebuild (FreeAllItemData, clear, LoadCommandTree) when the structure changed.
#pragma once

#include "commands/core/CommandFileFormat.h"
#include "commands/core/CommandFileModel.h"
#include "commands/core/CommandFileStore.h"

#include <functional>
#include <string>

class CTreeCtrlX;
class QTreeWidgetItem;

// A change to a root slot that the next save of its file applies.
enum class SlotEdit { None, Delete, MoveDown };

struct CommandFilesState {
    using Slots = std::string[cmdfile::kRootSlots];

    // Not 0: the custom file is hidden (neither created, read nor written).
    int m_bHideCustomFile[cmdfile::kCustomFiles] = {0, 0, 0};
    // Not 0: the base file is not read.
    int m_nCustomOnly = 0;

    // Root-slot tables, per custom file. A slot is in use when m_bSlotTaken is
    // set, whatever its label holds (a root may have an empty label).
    std::string m_strRootLabel[cmdfile::kCustomFiles][cmdfile::kRootSlots];
    std::string m_strSavedRootLabel[cmdfile::kCustomFiles][cmdfile::kRootSlots];
    QTreeWidgetItem* m_hRootItem[cmdfile::kCustomFiles][cmdfile::kRootSlots] = {};
    bool m_bSlotTaken[cmdfile::kCustomFiles][cmdfile::kRootSlots] = {};
    SlotEdit m_slotEdit[cmdfile::kCustomFiles][cmdfile::kRootSlots] = {};

    // Set by a load that read the file; a file not loaded (hidden, or failed
    // to read) is never written, so stale tables cannot reach the disk.
    bool m_bFileLoaded[cmdfile::kCustomFiles] = {};
    // Bytes of the file the tree does not show (blank lines at its end, the
    // lines past 16 roots), written back unchanged after the roots.
    std::string m_strKeptTail[cmdfile::kCustomFiles];
    // Not empty: why the tree never writes the file (it is saved as UTF-16 or
    // UTF-8 text, ends its lines with CR alone, or holds a NUL byte and so
    // lines the tree does not show); an edit of it is refused with this
    // reason.
    std::string m_strNoRewrite[cmdfile::kCustomFiles];
    // The last notice given about what of a file is not shown or not
    // written: the same notice is not given again at every reload.
    std::string m_strNoticeGiven[cmdfile::kCustomFiles + 1]; // + the base file

    std::string m_strCustomFileName[cmdfile::kCustomFiles] = {
        cmdfile::CustomFileName(0), cmdfile::CustomFileName(1), cmdfile::CustomFileName(2)};

    // Data folder with a trailing '/'; empty means paths::DataFolder().
    std::string m_strDataFolder;
    // What each loaded custom file held when it was read or last written. A
    // save first reads the file again: when it holds something else now (an
    // editor, a second instance on the same data folder), it is not
    // overwritten, and askKeepTree decides (see SaveCustomFile).
    cmdfile::FileStamp m_stamp[cmdfile::kCustomFiles];

    // Message boxes go here (the application's message funnel).
    std::function<void(const std::string&)> warn;
    // The question about a custom file changed on disk: true writes the
    // tree's version, false shows the file's. Unset: false.
    std::function<bool(const std::string&)> askKeepTree;

    std::string DataFolder() const;
    std::string CustomFilePath(int n) const;
    void Warn(const std::string& text) const;
    // Empties the tables of file n and marks it not loaded.
    void ClearFile(int n);
    // Slots 1 to 15 of file n all in use: no root can be added.
    bool FileFull(int n) const;
};

// Fills the tree (appending; the caller clears it first) from custom files 0,
// 1, 2 and then the base file. Missing custom files that are not hidden are
// created first. True when every step succeeded; a file that fails is named
// in a message and the others still load. A file saved as UTF-16, or as
// UTF-8 with a byte-order mark, is shown when all its characters are Latin-1
// ones (and refused by name otherwise); a file with CR-only line ends is
// shown as its lines; a NUL byte ends what is shown of a file, and a message
// names its line. No such custom file is written by the tree
// (m_strNoRewrite), and a message says so once.
bool LoadCommandTree(CTreeCtrlX& tree, CommandFilesState& state);

// Writes one custom file back from the tree. With a flag set, the file of the
// first set flag gets a new root "new item XX" in its first free slot. With no
// flag, the file of `acted` (the item the edit acted on; the selected item
// when null) is written. True when a file was written.
//
// A file that no longer holds what the tree read from it (or that is gone)
// is not overwritten. The user is asked which version the file keeps, and
// the other one is written as the next backup "BACKUP/ATCommands_Custom<n>_
// <k>.txt" first, so that neither is lost: Yes writes the tree's version
// (the file's is the backup), No shows the file's version again (the tree's
// is the backup; the tree is rebuilt from the files and false returned).
// When that backup cannot be written, nothing is changed and the tree keeps
// its edit.
bool SaveCustomFile(CTreeCtrlX& tree, CommandFilesState& state, bool bNewRoot0, bool bNewRoot1,
                    bool bNewRoot2, QTreeWidgetItem* acted = nullptr);

// FreeAllItemData, delete all items, LoadCommandTree.
bool RebuildCommandTree(CTreeCtrlX& tree, CommandFilesState& state);

// The custom file an item belongs to: its record's file, or its parent's for
// rows added since the last load; -1 for base items and unknown items.
int FileOfItem(QTreeWidgetItem* item);

// The document that a save of file n writes (without touching the disk).
cmdfile::CustomFileDoc CollectCustomFile(CTreeCtrlX& tree, const CommandFilesState& state, int n,
                                         bool bNewRoot);

// The end of an in-place edit of `item`: an empty text is refused silently; a
// text that would break the file is refused with a message. Otherwise a custom
// root's label slot (or the item's text) takes it and the item's file is saved.
// True when the new text is accepted.
bool CommitLabelEdit(CTreeCtrlX& tree, CommandFilesState& state, QTreeWidgetItem* item,
                     const std::string& newText);
