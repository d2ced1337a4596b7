// The input line and the hex input, and Enter while no module is connected.
//
// The hex input keeps itself in pairs: after two digits it adds a blank; a
// backspace that removed such a blank also removes the pair's last digit.
// Each complete pair is converted, and the text becomes the input line. The
// input line in its turn mirrors every byte into the hex input ("%02x ").
// Qt-free; the edit controls of the terminal call into it.
#pragma once

#include "platform/SecretPin.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hexinput {

enum class KeyAction { Pass, Backspace, Complete, Drop };

// What the hex input does with a typed character code.
KeyAction ClassifyHexKey(int code);

// The hex text and the line it converts into may hold a PIN, PUK or password
// (as pairs, and as bytes): both wipe themselves.
struct ChangeResult {
    secret::Text text;                         // the hex input's text afterwards
    bool textChanged = false;                  // a blank was appended: put it back, caret at the end
    bool postBackspace = false;                // remove one more character (after this handling)
    std::optional<secret::Text> convertedLine; // new current line and input line
};

// The hex input changed (only while "Text <-> Hex" is checked).
// `lastKeyWasBackspace` is the hex edit's backspace mark; the caller clears it.
ChangeResult OnHexInputChanged(std::string_view text, bool lastKeyWasBackspace);

// The pairs of a hex text: pieces between blanks (or tabs; a run counts as
// one), each one pair of hex digits or more written together ("41 54 0D",
// "41  54", "41540D"). Reading stops at the first piece that is not made of
// whole pairs ("5", "4G"): `bad` is that piece, `bytes` what came before it.
struct PairsRead {
    secret::Text bytes; // they may be a PIN's
    std::string bad;    // "" when the whole text was read
};
PairsRead ReadPairs(std::string_view text);
// The sentence that refuses a hex text whose piece `bad` is not whole pairs.
std::string PairsIssue(std::string_view bad);
// The bytes of the leading whole pairs (ReadPairs), as the hex input converts
// them into the input line while they are typed: a piece that is no pair (a
// digit still to come, a character that is no hex digit) ends it, and never
// turns into a byte.
secret::Text ConvertPairs(std::string_view text);

// The hex input's text for an input line.
secret::Text MirrorToHex(std::string_view line);

} // namespace hexinput

namespace inputline {

// Text pasted (or dropped) into the input line. Each of its line ends (CR LF,
// LF or a lone CR) is an Enter: the lines before them run one after the
// other, as if typed and entered; what follows the last line end stays in
// the input line, the caret after it.
// The lines may hold a PIN, PUK or password: they wipe themselves.
struct Paste {
    std::vector<secret::Text> entered;
    secret::Text rest;
    size_t caret = 0; // in `rest`
};

bool HasLineEnd(std::string_view text);

// The input line holds `before` and `after` around the caret (a selection
// is already taken out); `pasted` goes in at the caret.
Paste SplitPaste(std::string_view before, std::string_view pasted, std::string_view after);

} // namespace inputline

// Enter in an input while no module is connected.
struct DisconnectedEnter {
    // Reconnect: ZQ##CHANGE_COM or ZQ##RECONNECT_AT, which connect with
    // the new port or speed.
    enum Kind { Nothing, Restart, Connect, Reconnect, ModuleNotConnected, Switches } kind = Nothing;
    enum Group { Theme, ShowChkTextVsHex, InitialAT, DtrLowHigh };
    enum Action { Yes, No, Query };
    struct Switch {
        Group group;
        Action action;
    };
    std::vector<Switch> switches; // in group order; at most one per group
};

// The words are searched anywhere in the input line's text, case-sensitive.
DisconnectedEnter ClassifyDisconnectedEnter(std::string_view text);

// The query box text of a switch group ("InitialAT: %d \r\n" and its siblings).
std::string SwitchQueryText(DisconnectedEnter::Group group, int value);
