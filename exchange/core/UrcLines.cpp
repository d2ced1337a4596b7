/*
 * Splits the bytes of a reply into the reply itself and the unsolicited lines mixed into it.
 * UrcLineFilter::Feed is a byte-by-byte state machine whose flags and held buffers live on from
 * call to call. MayBeUrc looks at the beginning of a held line after each byte, IsTaken judges the
 * line once it has ended, and Release gives back what was held. Finish has to follow the last
 * Feed, since held bytes are in neither output until then.
 */
#include "exchange/core/UrcLines.h"

#include "exchange/core/AtReply.h"

namespace urclines {

const std::vector<std::string_view> kUrcStarts = {
    // Calls
    "RING", "+CRING:", "+CLIP:", "+CCWA:", "+CSSI:", "+CSSU:", "+CUSD:",
    // Messages
    "+CMTI:", "+CMT:", "+CDSI:", "+CDS:", "+CBMI:", "+CBM:",
    // Network, packet domain, indicators, time zone
    "+CREG:", "+CGREG:", "+CEREG:", "+C5GREG:", "+CGEV:", "+CIEV:", "+CTZV:", "+CTZE:"};

namespace {

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// The name of a table start ("+CMTI" of "+CMTI:"); a whole-line start is its
// own name.
std::string_view NameOf(std::string_view start) {
    return start.back() == ':' ? start.substr(0, start.size() - 1) : start;
}

bool WholeLine(std::string_view start) {
    return start.back() != ':';
}

} // namespace

std::string_view AnswerName(std::string_view command) {
    if (command.size() < 3 || (command.substr(0, 2) != "AT" && command.substr(0, 2) != "at")) return {};
    command.remove_prefix(2);
    if (command.front() != '+' && command.front() != '#' && command.front() != '$') return {};
    // Without any of these characters find_first_of gives npos and the whole rest is the name;
    // "AT+CREG=1" gives "+CREG".
    return command.substr(0, command.find_first_of("?=;\r"));
}

bool IsUrcLine(std::string_view line, std::string_view answerName) {
    for (std::string_view s : kUrcStarts) {
        if (WholeLine(s) ? line != s : line.substr(0, s.size()) != s) continue;
        if (!answerName.empty() && NameOf(s) == answerName) continue;
        return true;
    }
    return false;
}

bool UrcLineFilter::MayBeUrc(std::string_view text) const {
    if (!m_rule.expect.empty() && text.find(m_rule.expect) != std::string_view::npos) return false;
    for (std::string_view s : kUrcStarts) {
        if (text.size() < s.size()) {
            // Too short to decide, so a matching beginning counts: "+CM" may still become "+CMTI:"
            // or "+CMT:".
            if (s.substr(0, text.size()) == text) return true;
            continue;
        }
        if (text.substr(0, s.size()) != s) continue;
        // A whole-line start stops matching with the first byte too many: "RING" is held, "RINGI"
        // is let go.
        if (WholeLine(s) && text.size() != s.size()) continue;
        if (!m_rule.answerName.empty() && NameOf(s) == m_rule.answerName) continue;
        return true;
    }
    if (m_rule.callWords)
        for (const atreply::FinalResult& f : atreply::kFinalResults) {
            if (!f.callProgress || !f.failure) continue;
            const std::string_view w = f.verbose;
            if (text.size() <= w.size() && w.substr(0, text.size()) == text) return true;
        }
    return false;
}

// Judges a finished line, where MayBeUrc judged only its beginning: "RIN" is held as a possible
// "RING", but if the line ends there it is not taken and goes back to the reply.
bool UrcLineFilter::IsTaken(std::string_view line, bool& callWord) const {
    callWord = false;
    if (!m_rule.expect.empty() && line.find(m_rule.expect) != std::string_view::npos) return false;
    if (IsUrcLine(line, m_rule.answerName)) return true;
    // The call-end words of the exchange's one table of final results.
    if (m_rule.callWords && atreply::IsCallEndWord(line, atreply::ResultCodes::Verbose)) {
        callWord = true;
        return true;
    }
    return false;
}

// The empty lines came before the held line, so they are appended first; the reply then has the
// bytes in the order read.
void UrcLineFilter::Release(std::string& reply) {
    reply += m_extra;
    reply += m_line;
    m_extra.clear();
    m_line.clear();
    m_text.clear();
    m_holding = false;
}

// For "OK", CR LF, CR LF, "+CMTI: 1", CR LF, the reply gets "OK" and the first CR LF. The second
// CR LF is held in m_extra and dropped together with the line, and `taken` gets "+CMTI: 1".
void UrcLineFilter::Feed(std::string_view bytes, std::string& reply, std::vector<Taken>& taken) {
    for (char c : bytes) {
        if (m_dropLf) {
            m_dropLf = false;
            if (c == '\n') continue;
        }
        if (IsLineEnd(c)) {
            if (m_holding) {
                bool callWord = false;
                if (IsTaken(m_text, callWord)) {
                    taken.push_back({m_text, callWord});
                    m_extra.clear();
                    m_line.clear();
                    m_text.clear();
                    m_holding = false;
                    // The LF may come only with the next Feed, so it is remembered in a member and
                    // swallowed there.
                    m_dropLf = c == '\r';
                    m_prevCr = m_heldCr = false;
                } else {
                    Release(reply);
                    reply += c;
                    m_prevCr = c == '\r';
                    m_heldCr = false;
                }
                m_atLineStart = m_afterBreak = true;
                continue;
            }
            if (c == '\n' && m_prevCr) {
                // The LF of a CR LF goes where its CR went.
                (m_heldCr ? m_extra : reply) += c;
                m_prevCr = false;
                continue;
            }
            // The first line end after a line passes; further ones (empty
            // lines) wait for the next line: they may be a URC's frame.
            // Not while a text is awaited, which may hold them.
            m_heldCr = m_afterBreak && m_rule.expect.empty();
            (m_heldCr ? m_extra : reply) += c;
            // From here the flag means only a held CR, so that the LF after it is put into the
            // same buffer.
            m_heldCr = m_heldCr && c == '\r';
            m_prevCr = c == '\r';
            m_atLineStart = m_afterBreak = true;
            continue;
        }
        m_prevCr = false;
        if (c == '\0') {
            // A NUL goes into m_line but not m_text: it cannot spoil a match, and a released line
            // still has its bytes as read.
            if (m_holding)
                m_line += c;
            else if (m_atLineStart)
                m_extra += c; // with the empty lines: it goes where they go
            else
                reply += c;
            continue;
        }
        if (m_atLineStart) {
            m_atLineStart = m_afterBreak = false;
            m_line.assign(1, c);
            m_text.assign(1, c);
            m_holding = true;
            if (!MayBeUrc(m_text)) Release(reply);
            continue;
        }
        if (m_holding) {
            m_line += c;
            m_text += c;
            if (!MayBeUrc(m_text)) Release(reply);
            continue;
        }
        reply += c;
    }
}

std::string UrcLineFilter::Finish(std::string& reply) {
    std::string open;
    if (m_holding) {
        // The open line takes its held empty lines along and is left out of `reply`; the caller
        // decides where it belongs.
        open = m_extra + m_line;
    } else {
        reply += m_extra;
    }
    m_extra.clear();
    m_line.clear();
    m_text.clear();
    m_holding = false;
    m_prevCr = m_heldCr = m_dropLf = false;
    m_atLineStart = m_afterBreak = true;
    return open;
}

} // namespace urclines
