#include "terminal/core/TerminalOutput.h"

#include "platform/StrUtil.h"

namespace terminal_output {

const char* LogPrefix(LogKind kind) {
    switch (kind) {
    case LogKind::Own:
        return "---:  ";
    case LogKind::Comment:
        return "###:  ";
    case LogKind::Received:
        break;
    }
    return "<<<:  ";
}

// A line keeps the time and the kind of the block its first byte came in.
void AppendLog(std::string_view block, const TerminalTime& time, LogKind kind, LogLineState& state,
               std::vector<std::string>& lines, std::vector<TerminalTime>& times) {
    auto add = [&](std::string record, const TerminalTime& t) {
        lines.push_back(std::move(record));
        times.push_back(t);
    };
    // Every byte is logged as it came, NUL bytes too (the Text view does not
    // show those; the Hex view and the log do).
    const bool hadTail = !state.logTail.empty();
    std::string text = std::move(state.logTail);
    state.logTail.clear();
    if (!hadTail) {
        state.logTailTime = time;
        state.logTailKind = kind;
    }
    text.append(block);
    size_t start = 0;
    for (;;) {
        // A line ends at CR LF, at an LF alone (a file sent with LF line
        // ends, a module that ends its lines so), or at CR before a byte
        // that is no line end: a numeric result code ("0\r") and an echo end
        // with a CR alone. The record keeps that CR, as it keeps the one
        // before CR LF.
        size_t end = std::string::npos, next = 0;
        for (size_t at = text.find_first_of("\r\n", start); at != std::string::npos;
             at = text.find_first_of("\r\n", at + 1)) {
            if (text[at] == '\n') {
                end = at;
                next = at + 1;
                break;
            }
            if (at + 1 >= text.size()) break; // its LF may come in the next block
            if (text[at + 1] == '\n') {
                end = at;
                next = at + 2;
                break;
            }
            if (text[at + 1] != '\r') {
                end = at + 1;
                next = at + 1;
                break;
            }
        }
        if (end == std::string::npos) break;
        // The first line may have begun in an earlier block (the tail).
        const bool first = start == 0;
        const TerminalTime& t = first ? state.logTailTime : time;
        const LogKind k = first ? state.logTailKind : kind;
        add(LogPrefix(k) + text.substr(start, end - start) + "\r\n", t);
        start = next;
    }
    state.logTail = text.substr(start);
    if (start > 0) { // the tail, if any, begins in this block
        state.logTailTime = time;
        state.logTailKind = kind;
    }
    // Keep a trailing CR with the tail: its LF may open the next block.
    if (state.logTail.size() > kMaxLogTail) {
        TerminalTime t;
        std::string r = TakeLogTail(state, &t);
        add(std::move(r), t);
    }
}

std::string CollapseCrRuns(std::string_view block) {
    std::string w;
    w.reserve(block.size());
    for (size_t i = 0; i < block.size(); ++i) {
        if (block[i] == '\r' && i > 0 && block[i - 1] == '\r') continue;
        w += block[i];
    }
    return w;
}

std::string TakeLogTail(LogLineState& state, TerminalTime* time) {
    if (state.logTail.empty()) return std::string();
    std::string r = LogPrefix(state.logTailKind) + state.logTail + "\r\n";
    if (time != nullptr) *time = state.logTailTime;
    state.logTail.clear();
    return r;
}

bool IsComment(std::string_view block, bool commentMark) {
    // Tested on the block read as text (up to its first NUL). The test holds
    // for this block only: a module that sends such a line must not turn
    // every later line into a comment.
    return commentMark || str::StartsWith(block.substr(0, block.find('\0')), "ZQ##COMMENT");
}

TerminalOutputResult Append(std::string_view block, const TerminalOptions& opt,
                            std::string_view currentLine, const TerminalTime& time,
                            TerminalOutputState& state) {
    TerminalOutputResult out;
    const bool comment = IsComment(block, state.commentBlock);
    AppendLog(block, time, comment ? LogKind::Comment : opt.own ? LogKind::Own : LogKind::Received, state,
              out.logLines, out.logTimes);
    AppendView(block, opt, currentLine, time, comment || state.directiveEcho, state, out);
    return out;
}

void AppendView(std::string_view block, const TerminalOptions& opt, std::string_view currentLine,
                const TerminalTime& time, bool closeLine, TerminalOutputState& state,
                TerminalOutputResult& out) {
    const long len = static_cast<long>(block.size());
    const std::string stamp = TerminalStamp(time);
    const std::string work = CollapseCrRuns(block);

    // Text view.
    std::string chunk;
    size_t dataInChunk = 0;
    if (state.textCrHeld) {
        // The CR the last block ended with: an LF or CR now gives the break
        // itself; any other byte is a new line.
        const size_t first = work.find_first_not_of('\0');
        if (first != std::string::npos) {
            state.textCrHeld = false;
            if (work[first] != '\n' && work[first] != '\r') {
                chunk += "\r\n";
                dataInChunk += 2; // it counts toward the chunk as the bytes read do
                state.textLineBytes = 0;
            }
        }
    }
    size_t lineBytesBeforeCr = state.textLineBytes; // for a CR dropped at the end
    const bool anyStamp = opt.showTimeIn || opt.showTimeOut;
    for (size_t pos = 0; pos < work.size(); ++pos) {
        if (anyStamp && state.textLineStart) {
            const long p = static_cast<long>(pos);
            if (p == 0 && !currentLine.empty() && str::StartsWith(block, currentLine)) {
                chunk += stamp;
            } else if (p < len - 1) {
                chunk += opt.showTimeIn ? stamp : std::string(kBlankPrefix);
            }
        }
        const char c = work[pos];
        if (c != '\0') {
            chunk += c;
            ++dataInChunk;
            // The view breaks its line at CR and at LF (CR LF is one break).
            if (c == '\r') {
                lineBytesBeforeCr = state.textLineBytes;
                state.textLineBytes = 0;
            } else if (c == '\n') {
                state.textLineBytes = 0;
            } else if (++state.textLineBytes >= kTextChunk) {
                chunk += "\r\n"; // a line too long for the view goes on in the next
                state.textLineBytes = 0;
            }
        }
        // Chunks end anywhere: a chunk is a piece of the insertion, not a line.
        if (dataInChunk >= kTextChunk) {
            out.textChunks.push_back(std::move(chunk));
            chunk.clear();
            dataInChunk = 0;
        }
        if (c == '\r') {
            state.textSawCr = true;
            state.textLineStart = false;
        } else if (c == '\n') {
            state.textLineStart = state.textSawCr;
            state.textSawCr = false;
        } else {
            state.textSawCr = false;
            state.textLineStart = false;
        }
    }
    // A CR LF split over two blocks gives one break, from the LF: a CR that
    // ends the block is not shown (it may also end a chunk just given).
    const bool tail = !chunk.empty();
    std::string* last = tail ? &chunk : !out.textChunks.empty() ? &out.textChunks.back() : nullptr;
    if (last != nullptr && !work.empty() && work.back() == '\r' && last->back() == '\r') {
        last->pop_back();
        state.textLineBytes = lineBytesBeforeCr; // the line goes on unless an LF comes
        state.textCrHeld = true;
        if (last != &chunk && last->empty()) out.textChunks.pop_back();
    }
    if (tail) {
        if (!chunk.empty()) out.textChunks.push_back(std::move(chunk));
        if (closeLine) {
            out.textChunks.push_back("\r\n");
            state.textLineStart = true;
        }
    }

    // Hex view.
    bool hexWrote = false;
    if (opt.hexView) {
        static const char* digits = "0123456789abcdef";
        const bool lineStartOnEntry = state.hexLineStart;
        std::string line;
        size_t count = 0;
        for (size_t i = 0; i < block.size(); ++i) {
            if (lineStartOnEntry && count == 0) line += (i == 0) ? stamp : std::string(kBlankPrefix);
            const unsigned char b = static_cast<unsigned char>(block[i]);
            line += digits[b >> 4];
            line += digits[b & 15];
            line += ' ';
            if (++count == kHexLine) {
                line += "\r\n";
                out.hexLines.push_back(std::move(line));
                line.clear();
                count = 0;
                hexWrote = true;
            }
        }
        if (count > 0) {
            line += "\r\n";
            out.hexLines.push_back(std::move(line));
            hexWrote = true;
        }
    }
    state.hexLineStart = (work.size() >= 2 && work.compare(work.size() - 2, 2, "\r\n") == 0) || hexWrote;
}

} // namespace terminal_output
