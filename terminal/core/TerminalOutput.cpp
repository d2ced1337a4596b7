#include "TerminalOutput.h"

#include "StrUtil.h"

namespace terminal_output {

namespace {

const char* LogPrefix(const TerminalOutputState& s) {
    return s.commentBlock ? "###:  " : "<<<:  ";
}

void CollectLogLines(std::string_view block, TerminalOutputState& state, TerminalOutputResult& out) {
    // NUL bytes are dropped as the Text view drops them; the text after one
    // is still received data and belongs in the log.
    std::string text = state.logTail;
    for (char c : block)
        if (c != '\0') text += c;
    state.logTail.clear();
    size_t start = 0;
    for (;;) {
        size_t crlf = text.find("\r\n", start);
        if (crlf == std::string::npos) break;
        out.logLines.push_back(LogPrefix(state) + text.substr(start, crlf - start) + "\r\n");
        start = crlf + 2;
    }
    state.logTail = text.substr(start);
    // Keep a trailing CR with the tail: its LF may open the next block.
    if (state.logTail.size() > kMaxLogTail) out.logLines.push_back(TakeLogTail(state));
}

} // namespace

std::string CollapseCrRuns(std::string_view block) {
    std::string w;
    w.reserve(block.size());
    for (size_t i = 0; i < block.size(); ++i) {
        if (block[i] == '\r' && i > 0 && block[i - 1] == '\r') continue;
        w += block[i];
    }
    return w;
}

std::string TakeLogTail(TerminalOutputState& state) {
    if (state.logTail.empty()) return std::string();
    std::string r = LogPrefix(state) + state.logTail + "\r\n";
    state.logTail.clear();
    return r;
}

TerminalOutputResult Append(std::string_view block, const TerminalOptions& opt,
                            const std::string& currentLine, const TerminalTime& time,
                            TerminalOutputState& state) {
    TerminalOutputResult out;
    const long len = static_cast<long>(block.size());
    const std::string stamp = TerminalStamp(time);

    // Comment test on the block read as text (up to its first NUL).
    std::string_view asText = block.substr(0, block.find('\0'));
    if (str::StartsWith(asText, "ZQ##COMMENT")) state.commentBlock = true;

    const std::string work = CollapseCrRuns(block);
    CollectLogLines(block, state, out);

    // Text view.
    std::string chunk;
    size_t dataInChunk = 0;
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
        }
        if (dataInChunk >= kTextChunk) {
            chunk += "\r\n";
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
    if (!chunk.empty()) {
        // A CR LF split over two blocks gives one break, from the LF.
        if (chunk.back() == '\r') chunk.pop_back();
        if (!chunk.empty()) out.textChunks.push_back(std::move(chunk));
        if (state.commentBlock || state.directiveEcho) {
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
    return out;
}

} // namespace terminal_output
