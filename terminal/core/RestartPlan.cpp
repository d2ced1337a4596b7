#include "terminal/core/RestartPlan.h"

#include "platform/StrUtil.h"
#include "terminal/core/Handover.h"

namespace restart {

std::string MarkerName(bool withoutConnect) {
    return withoutConnect ? handover::kRestart : handover::kRestartAndConnect;
}

std::string MarkerContent(const std::string& programPath) {
    return "timeout 1\r\nstart \"\" \"" + programPath + "\"";
}

std::string ViewContent(std::string_view viewText) {
    std::string s(viewText);
    for (char& c : s)
        if (c == '\n') c = '\r';
    return s;
}

std::vector<std::string> RestartArgs(long oldPid) {
    return {handover::kAfterRestartOption, std::to_string(oldPid)};
}

std::vector<std::string> RunWords(std::string_view line) {
    std::vector<std::string> words;
    long pos = 0;
    str::Tokenize(line, " ", pos); // the keyword
    while (words.size() < 3) {
        std::string w = str::Trim(str::Tokenize(line, " ", pos));
        if (pos < 0) break;
        if (!w.empty()) words.push_back(w);
    }
    return words;
}

std::string ProgramDirectory(std::string_view programPath) {
    const size_t at = programPath.find_last_of("/\\");
    return at == std::string_view::npos ? std::string(programPath) : std::string(programPath.substr(0, at));
}

} // namespace restart
