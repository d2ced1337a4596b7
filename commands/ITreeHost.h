// What the command tree's context menu needs of the window that holds the
// tree: the connection state, the sequencer, the hide flags of the custom
// files (kept with the main window's settings), the reload of the tree and
// the deletion of a command with its confirmation. The terminal implements
// it; without a host the menu's sequencing entries do nothing and the tree
// reloads itself.
#pragma once

class ITreeHost {
public:
    virtual ~ITreeHost() = default;
    virtual bool IsConnected() const = 0;
    // The sequencer; the runs start from the tree's selected item.
    virtual void StartSequencing(int groups) = 0;
    virtual void StartLooping(int groups) = 0;
    virtual void StopSequencing() = 0;
    virtual void StopLooping() = 0;
    // Not 0: custom file n is hidden.
    virtual int HideFlag(int n) const = 0;
    virtual void SetHideFlag(int n, int hidden) = 0;
    // Frees the records, empties the tree and loads it from the files with
    // the present hide flags (a running sequence stops first).
    virtual void ReloadCommandTree() = 0;
    // Deletes a command of a custom root after asking: the context item
    // (true) or the selected item (false).
    virtual void DeleteTreeItem(bool activeItem) = 0;
};
