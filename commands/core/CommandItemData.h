// The record attached to every item of the command tree: where the item comes
// from, how it is marked in its file, where it stands among its siblings, and
// for a custom root which slot of the root tables holds its label.
#pragma once

#include "commands/core/CommandFileFormat.h"

#include <cstdint>
#include <string>

struct CommandItemData {
    uint8_t m_bDisabled = 0;              // disabled mark: grey, skipped, never selected
    uint8_t m_bCustomLeaf = 0;            // ";" line of a custom file or ";;" line of the base file
    uint8_t m_bBaseFile = 0;              // from "ATCommands_Base.txt"
    uint8_t m_bItalic = 0;                // italic mark in its custom file (what the writer writes)
    uint8_t m_bBold = 0;                  // bold mark in its custom file (what the writer writes)
    std::string* m_pLabel = nullptr;      // custom root: its label slot
    std::string* m_pSavedLabel = nullptr; // custom root: its saved-label slot
    uint8_t m_bFile0 = 0;
    uint8_t m_bFile1 = 0;
    uint8_t m_bFile2 = 0;
    uint8_t m_bFirstRoot = 0;
    uint8_t m_bLastRoot = 0;
    uint8_t m_bFirstChild = 0;
    uint8_t m_bLastChild = 0;
    uint8_t m_bBaseRoot = 0;

    // Added so an item knows its place without looking at texts.
    int8_t m_nSlot = -1;         // custom root: its slot (0..15)
    uint8_t m_bMoveLeafDown = 0; // pending edit: write this command after its next sibling
    // Custom items read from a file: the line they were read from, written
    // back as it was while the item still holds what it says.
    cmdfile::SourceLine m_source;

    // Custom file of the item, or -1 (base items, and rows added since the last load).
    int File() const { return m_bFile0 ? 0 : m_bFile1 ? 1 : m_bFile2 ? 2 : -1; }
    void SetFile(int n) {
        m_bFile0 = n == 0;
        m_bFile1 = n == 1;
        m_bFile2 = n == 2;
    }
    bool IsCustomRoot() const { return !m_bBaseFile && !m_bCustomLeaf; }
};
