/*
 * Converts between hex pairs and the bytes of the input line, and works out what an Enter or a
 * paste in that line means. ClassifyHexKey sorts typed characters, OnHexInputChanged handles the
 * resulting text and converts it through ConvertPairs and ReadPairs, and MirrorToHex goes the
 * other way. The functions keep no state between calls, so marks such as the last backspace come
 * in as arguments.
 */
#include "terminal/core/HexInputModel.h"

#include "platform/StrUtil.h"

#include <algorithm>

namespace hexinput {

// Pass is wider than the hex digits: punctuation between 27 and 57 gets through, so ReadPairs
// still has to refuse pieces like "4-".
KeyAction ClassifyHexKey(int c) {
    if (c == 8) return KeyAction::Backspace;
    if (c == 13) return KeyAction::Complete;
    if ((c >= 1 && c <= 6) || c == 9 || c == 12 || (c >= 16 && c <= 21) || (c >= 23 && c <= 25))
        return KeyAction::Pass;                     // Ctrl+A, Ctrl+C, Ctrl+X, Tab and their kin
    if (c >= 27 && c <= 57) return KeyAction::Pass; // Escape, blank, punctuation, digits
    if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) return KeyAction::Pass;
    return KeyAction::Drop;
}

PairsRead ReadPairs(std::string_view text) {
    PairsRead r;
    auto value = [](char c) {
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= '0' && c <= '9') return c - '0';
        return -1;
    };
    // The pieces between the blanks, read where they are (no copy: they may
    // be a PIN's pairs); the bytes go straight into their text.
    r.bytes.Reserve(text.size() / 2);
    size_t pos = 0;
    for (;;) {
        const size_t b = text.find_first_not_of(" \t", pos);
        if (b == std::string_view::npos) break;
        size_t e = text.find_first_of(" \t", b);
        if (e == std::string_view::npos) e = text.size();
        const std::string_view piece = text.substr(b, e - b);
        pos = e;
        // A piece is one pair or more written together ("0D", "4154").
        bool pairs = piece.size() % 2 == 0;
        for (size_t i = 0; pairs && i + 1 < piece.size(); i += 2)
            pairs = value(piece[i]) >= 0 && value(piece[i + 1]) >= 0;
        // The whole piece is checked before any of it is appended, so "41 540G" yields only the
        // byte 41 and not the 54.
        if (!pairs) {
            r.bad = piece;
            return r;
        }
        for (size_t i = 0; i + 1 < piece.size(); i += 2) {
            // For "4D" this is 16 * 4 + 13 = 77, the letter M.
            const char byte = static_cast<char>(16 * value(piece[i]) + value(piece[i + 1]));
            r.bytes.Append(std::string_view(&byte, 1));
        }
    }
    return r;
}

std::string PairsIssue(std::string_view bad) {
    return "the hex input holds \"" + std::string(bad) +
           "\", which is not a pair of hex digits (0-9, A-F): it takes whole pairs, with or without blanks "
           "between them (41 54 0D)";
}

secret::Text ConvertPairs(std::string_view text) {
    return std::move(ReadPairs(text).bytes);
}

// For "41" the text becomes "41 " and the converted line "A". At "41 5" nothing is appended, and
// the line is still "A" until the second digit arrives.
ChangeResult OnHexInputChanged(std::string_view text, bool lastKeyWasBackspace) {
    ChangeResult r;
    r.text.Reserve(text.size() + 1);
    r.text = text;
    const size_t n = text.size();
    if (n >= 2 && text[n - 1] != ' ' && text[n - 2] != ' ') {
        if (lastKeyWasBackspace) {
            // The backspace removed the blank after a pair: take the digit too.
            r.postBackspace = true;
            // Returns without converting, because the text still holds the digit that the caller
            // is asked to remove.
            return r;
        }
        r.text.Append(" ");
        r.textChanged = true;
    }
    const secret::Text converted = ConvertPairs(r.text.View());
    std::string_view line = converted.View();
    // Drops leading blanks and line ends. When there is nothing else, find_first_not_of gives
    // npos, min turns that into the full size, and convertedLine stays unset.
    line.remove_prefix(std::min(line.size(), line.find_first_not_of(" \t\r\n")));
    if (!line.empty()) r.convertedLine = secret::Text(line);
    return r;
}

// The blank after each pair, the last one included, keeps OnHexInputChanged from adding another:
// "A\r" gives "41 0d ".
secret::Text MirrorToHex(std::string_view line) {
    static constexpr char kDigits[] = "0123456789abcdef";
    secret::Text out;
    out.Reserve(3 * line.size());
    for (const char ch : line) {
        // Where char is signed, a byte such as 0xE9 is negative and would index before kDigits
        // after the shift.
        const auto c = static_cast<unsigned char>(ch);
        const char pair[3] = {kDigits[c >> 4], kDigits[c & 15], ' '};
        out.Append(std::string_view(pair, 3));
    }
    return out;
}

} // namespace hexinput

// The order of the tests is the priority: a restart beats a connect, and the switches count only
// when no directive was found. "ZQ##RECONNECT_AT" cannot trip the "ZQ##CONNECT" test, since the
// search includes the "ZQ##".
DisconnectedEnter ClassifyDisconnectedEnter(std::string_view text) {
    DisconnectedEnter e;
    auto has = [&](const char* word) { return str::Find(text, word) >= 0; };
    if (has("ZQ##RESTART_GIRL") || has("ZQ##RESTART_BOY") || has("ZQ##RESTART_ZOVRA")) {
        e.kind = DisconnectedEnter::Restart;
        return e;
    }
    if (has("ZQ##CONNECT")) {
        e.kind = DisconnectedEnter::Connect;
        return e;
    }
    if (has("ZQ##CHANGE_COM") || has("ZQ##RECONNECT_AT")) {
        e.kind = DisconnectedEnter::Reconnect;
        return e;
    }
    if (has("ZQ##MODULE_NOT_CONNECTED")) {
        e.kind = DisconnectedEnter::ModuleNotConnected;
        return e;
    }
    static const struct {
        DisconnectedEnter::Group group;
        const char* name;
    } kGroups[] = {
        {DisconnectedEnter::Theme, "Girl"},
        {DisconnectedEnter::ShowChkTextVsHex, "ShowChkTextVsHex"},
        {DisconnectedEnter::InitialAT, "InitialAT"},
        {DisconnectedEnter::DtrLowHigh, "dtrLowHigh"},
    };
    // The else chain gives a group one entry at most; if the text holds both its yes and its no
    // form, yes wins.
    for (const auto& g : kGroups) {
        const std::string name = g.name;
        if (has(("@yes@" + name + "@").c_str()))
            e.switches.push_back({g.group, DisconnectedEnter::Yes});
        else if (has(("@no@" + name + "@").c_str()))
            e.switches.push_back({g.group, DisconnectedEnter::No});
        else if (has(("@q@" + name + "@").c_str()))
            e.switches.push_back({g.group, DisconnectedEnter::Query});
    }
    if (!e.switches.empty()) e.kind = DisconnectedEnter::Switches;
    return e;
}

std::string SwitchQueryText(DisconnectedEnter::Group group, int value) {
    switch (group) {
    case DisconnectedEnter::Theme:
        return str::Format("ItsAGirl: %d \r\n", value);
    case DisconnectedEnter::ShowChkTextVsHex:
        return str::Format("ShowChkTextVsHex: %d \r\n", value);
    case DisconnectedEnter::InitialAT:
        return str::Format("InitialAT: %d \r\n", value);
    case DisconnectedEnter::DtrLowHigh:
        return str::Format("DTRLowHigh: %d \r\n", value);
    }
    return std::string();
}

namespace inputline {

// When this is false, SplitPaste enters no line and only fills `rest`.
bool HasLineEnd(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// With before "AT", pasted "+A\r\nB\nC" and after "X", `entered` gets "AT+A" and "B", `rest` is
// "CX" and the caret is 1.
Paste SplitPaste(std::string_view before, std::string_view pasted, std::string_view after) {
    Paste p;
    secret::Text line(before);
    size_t from = 0; // the start of the pasted part of `line`
    for (size_t i = 0; i < pasted.size(); ++i) {
        const char c = pasted[i];
        if (c != '\r' && c != '\n') continue;
        line.Append(pasted.substr(from, i - from));
        if (c == '\r' && i + 1 < pasted.size() && pasted[i + 1] == '\n') ++i; // CR LF is one line end
        p.entered.push_back(std::move(line));
        // Starts empty again, so `before` stands only in front of the first entered line.
        line = secret::Text();
        from = i + 1;
    }
    line.Append(pasted.substr(std::min(from, pasted.size())));
    p.caret = line.size();
    p.rest.Reserve(line.size() + after.size());
    p.rest.Append(line.View());
    p.rest.Append(after);
    return p;
}

} // namespace inputline
