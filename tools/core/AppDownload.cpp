#include "tools/core/AppDownload.h"

namespace appdl {

bool ModelSupportsApps(const std::string& model) {
    if (model.empty()) return false;
    for (const ModelPart& p : kAppModelParts)
        if (model.find(p.text) != std::string::npos) return true;
    return false;
}

ReleaseCheck CheckRelease(const std::string& release, bool& useDataModPath) {
    if (release.size() <= 4) return ReleaseCheck::Ok;
    const std::string family = release.substr(0, 3);
    const ReleaseRule* rule = nullptr;
    for (const ReleaseRule& r : kAppReleaseRules)
        if (family == r.family) rule = &r;
    if (rule == nullptr) return ReleaseCheck::NotForModule;
    const int digit = release.size() > 8 && release[8] >= '0' && release[8] <= '9' ? release[8] - '0' : 0;
    if (rule->minDigitAt8 >= 0 && digit < rule->minDigitAt8) return ReleaseCheck::NotForRelease;
    if (family == "25.") useDataModPath = release.compare(0, 4, "25.2") == 0;
    return ReleaseCheck::Ok;
}

std::string CheckAppName(const std::string& name) {
    const std::string rule =
        "A file name on the module may hold letters, digits, \".\", \"_\" and \"-\" only, "
        "must not begin with \".\" and may be at most " +
        std::to_string(kMaxAppNameLength) + " characters long.";
    if (name.empty() || name.size() > kMaxAppNameLength || name.front() == '.')
        return "The file name \"" + name + "\" cannot be used on the module.\n" + rule;
    for (unsigned char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '_' || c == '-';
        if (!ok) return "The file name \"" + name + "\" cannot be used on the module.\n" + rule;
    }
    return "";
}

std::string LowerFolder(bool useDataModPath) {
    return useDataModPath ? "AT#M2MCHDIR=\"/data/vrq/mod\"\r" : "AT#M2MCHDIR=\"/mod\"\r";
}

FolderForms FolderOrder(bool swPkgvAnswered, bool useDataModPath) {
    if (swPkgvAnswered) return {LowerFolder(useDataModPath), kUpperFolder};
    return {kUpperFolder, LowerFolder(useDataModPath)};
}

std::string WriteCommand(const std::string& name, std::uint64_t size) {
    return "AT#M2MWRITE=\"" + name + "\"," + std::to_string(size) + ",1\r";
}

std::string RunCommand(const std::string& name) {
    return "AT#M2MRUN=2,\"" + name + "\"\r";
}

std::string Sequence::Command() const {
    if (Finished()) return "";
    const Step& s = m_steps[m_at];
    return m_alternative ? s.alternative : s.command;
}

long long Sequence::TimeoutMs() const {
    return Finished() ? 0 : m_steps[m_at].timeoutMs;
}

const std::string& Sequence::Expect() const {
    static const std::string none;
    return Finished() ? none : m_steps[m_at].expect;
}

void Sequence::Reply(bool succeeded) {
    if (Finished()) return;
    const Step& s = m_steps[m_at];
    if (succeeded) {
        ++m_at;
        m_alternative = false;
    } else if (!m_alternative && !s.alternative.empty()) {
        m_alternative = true;
    } else {
        m_failed = true;
        m_failText = s.failText;
    }
}

std::vector<Step> DownloadSteps(const FolderForms& folders, const std::string& name, std::uint64_t size) {
    return {
        {folders.first, folders.second, 3000, "", "Error OnBayrunDwnl:AT#M2MCHDIR"},
        {WriteCommand(name, size), "", 3000, kWritePrompt, "Error AT#M2MWRITE"},
    };
}

std::vector<Step> LaunchSteps(const FolderForms& folders, const std::string& name) {
    return {
        {folders.first, folders.second, 3000, "", "Error StartM2MAppl:AT#M2MCHDIR"},
        {RunCommand(name), "", 3000, "", "Error AT#M2MRUN"},
        {kParentFolder, "", 3000, "", "Error AT#M2MCHDIR=.."},
        {kStartCommand, "", 4000, "", "Error AT+M2M=4,10"},
    };
}

std::string NotLaunchedText(const std::string& name) {
    return "\r\nThe application " + name + " is stored on the module; it was not set to run.\r\n";
}

} // namespace appdl
