// The lines a module sends on its own (URCs) in the middle of a command's
// reply, and how they are taken out of it.
//
// A module may send an unsolicited line at any moment, also between two
// lines of a reply ("+CMTI" between a "+CMGL:" header and its PDU). The
// exchange takes such lines out of what it judges and hands each whole to
// the terminal (and a call-end word to the call watch), so the reply is
// judged and parsed as if the URC had come before or after it.
//
// Which lines are URCs: the table below (the starts the modules use for
// their unsolicited lines). A line whose name is the answer name of the
// command that runs ("+CREG" of "AT+CREG?") is that command's answer, not a
// URC; neither is a line that holds the text an exchange waits for. Lines
// end at CR or LF. Qt-free.
#pragma once

#include "exchange/core/AtReply.h"

#include <string>
#include <string_view>
#include <vector>

namespace urclines {

// The starts of the unsolicited lines; "RING" is a whole line.
extern const std::vector<std::string_view> kUrcStarts;

// The name that the answer lines of an extended command begin with: "+CPIN"
// of "AT+CPIN?\r"; "" for a basic command ("ATD123;", "ATH").
std::string_view AnswerName(std::string_view command);

// Whether `line` (without its line end, NULs taken out) is a URC line for a
// command whose answer name is `answerName`.
bool IsUrcLine(std::string_view line, std::string_view answerName);

// Takes URC lines out of the bytes of a reply as they are read, read by
// read, the same whatever the cut. A line that may still turn out to be a
// URC (its start is one of the table's, or the start of one) is held back
// until its line end; so are empty lines in front of it, which belong to the
// URC's frame. Everything else passes at once and in order. What is taken
// out: the URC's empty lines, the line and its own line end (CR, LF or CR
// LF).
class UrcLineFilter {
public:
    struct Rule {
        std::string_view answerName; // the running command's answer name
        std::string_view expect;     // a line that holds it stays in the reply
        // A call is watched by someone else: a call-end word ("NO CARRIER",
        // "BUSY", ...) is the call's too, not this reply's.
        bool callWords = false;
    };
    struct Taken {
        std::string line; // the line, NULs and line end taken out
        bool callWord = false;
    };
    explicit UrcLineFilter(Rule rule) : m_rule(rule) {}

    // Feeds bytes read; appends what belongs to the reply to `reply` and the
    // lines taken out to `taken`.
    void Feed(std::string_view bytes, std::string& reply, std::vector<Taken>& taken);
    // The reading ended: the held empty lines go to `reply`; an unfinished
    // line that may be a URC is returned (its bytes as read; "" for none).
    std::string Finish(std::string& reply);
    // A line that may be a URC is held.
    bool Holding() const { return m_holding; }

private:
    // The line so far may still become a URC line.
    bool MayBeUrc(std::string_view text) const;
    bool IsTaken(std::string_view line, bool& callWord) const;
    void Release(std::string& reply);

    Rule m_rule;
    bool m_atLineStart = true; // the next content byte begins a line
    bool m_afterBreak = true;  // a line end came since the last content
    bool m_prevCr = false;     // the last byte was a CR
    bool m_heldCr = false;     // that CR was held (its LF is held too)
    bool m_dropLf = false;     // a taken line ended with CR: its LF goes too
    bool m_holding = false;    // the line is held
    std::string m_extra;       // held empty lines (line ends, NULs) in front of the line
    std::string m_line;        // the held line as read
    std::string m_text;        // the same without NULs
};

} // namespace urclines
