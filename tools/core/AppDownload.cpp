/*
 * Decides whether a module can take an application and prepares the AT commands for storing and
 * starting one; it sends nothing itself. The checks on model, release and file name come first,
 * and the release check also settles which folder form applies. FolderOrder turns that into a
 * first and a second attempt, which DownloadSteps and LaunchSteps put into their step lists.
 * Sequence then walks such a list: the caller sends Command(), waits as TimeoutMs() and Expect()
 * say, and reports the outcome to Reply().
 */
#include "tools/core/AppDownload.h"

namespace appdl {

bool ModelSupportsApps(const std::string& model) {
    if (model.empty()) return false;
    // A part may stand anywhere in the model name, and upper and lower case have to match.
    for (const ModelPart& p : kAppModelParts)
        if (model.find(p.text) != std::string::npos) return true;
    return false;
}

ReleaseCheck CheckRelease(const std::string& release, bool& useDataModPath) {
    // A release of four characters or fewer is accepted without a look at the rules, and
    // useDataModPath stays as the caller set it.
    if (release.size() <= 4) return ReleaseCheck::Ok;
    const std::string family = release.substr(0, 3);
    const ReleaseRule* rule = nullptr;
    for (const ReleaseRule& r : kAppReleaseRules)
        if (family == r.family) rule = &r;
    if (rule == nullptr) return ReleaseCheck::NotForModule;
    // The ninth character counts as the digit: "25.20.203" gives 3. If it is absent or not a
    // digit, 0 is used, which fails a rule whose minimum is 1 or more. A negative minimum turns
    // the test off.
    const int digit = release.size() > 8 && release[8] >= '0' && release[8] <= '9' ? release[8] - '0' : 0;
    if (rule->minDigitAt8 >= 0 && digit < rule->minDigitAt8) return ReleaseCheck::NotForRelease;
    // Written only for the "25." family: "25.20.203" sets it to true, "25.30.203" to false. Other
    // families and the refusals above leave it alone, so the caller has to initialise it.
    if (family == "25.") useDataModPath = release.compare(0, 4, "25.2") == 0;
    return ReleaseCheck::Ok;
}

std::string CheckAppName(const std::string& name) {
    const std::string rule =
        "A file name on the module may hold letters, digits, \".\", \"_\" and \"-\" only, "
        "must not begin with \".\" and may be at most " +
        std::to_string(kMaxAppNameLength) + " characters long.";
    // The empty test comes first because front() must not be called on an empty string.
    if (name.empty() || name.size() > kMaxAppNameLength || name.front() == '.')
        return "The file name \"" + name + "\" cannot be used on the module.\n" + rule;
    // Bytes above 127 match none of the ranges, so accented letters are refused. Quotes and
    // carriage returns are refused too, which matters because WriteCommand and RunCommand put the
    // name between quotes as it is. An empty result means the name is accepted.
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
    // Both forms are returned either way; only the order of the attempts changes.
    if (swPkgvAnswered) return {LowerFolder(useDataModPath), kUpperFolder};
    return {kUpperFolder, LowerFolder(useDataModPath)};
}

std::string WriteCommand(const std::string& name, std::uint64_t size) {
    // For "app.bin" and 1024 this gives AT#M2MWRITE="app.bin",1024,1 and a carriage return.
    return "AT#M2MWRITE=\"" + name + "\"," + std::to_string(size) + ",1\r";
}

std::string RunCommand(const std::string& name) {
    return "AT#M2MRUN=2,\"" + name + "\"\r";
}

std::string Sequence::Command() const {
    // After the last step succeeds, m_at equals the number of steps, so the list must not be
    // indexed before this test.
    if (Finished()) return "";
    const Step& s = m_steps[m_at];
    return m_alternative ? s.alternative : s.command;
}

long long Sequence::TimeoutMs() const {
    return Finished() ? 0 : m_steps[m_at].timeoutMs;
}

const std::string& Sequence::Expect() const {
    // The function returns a reference, so the empty string has to outlive the call; hence the
    // static.
    static const std::string none;
    return Finished() ? none : m_steps[m_at].expect;
}

void Sequence::Reply(bool succeeded) {
    if (Finished()) return;
    const Step& s = m_steps[m_at];
    // Success moves on and starts the next step with its main command. A first failure stays on
    // the step and switches to the alternative, if there is one: with m_at at 0, Command() now
    // returns the second folder form. Another failure ends the sequence with that step's text.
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

namespace {

// "the module", with its port when known.
std::string ModuleOn(const std::string& port) {
    return port.empty() ? "the module" : "the module on " + port;
}

} // namespace

std::vector<Step> DownloadSteps(const FolderForms& folders, const std::string& name, std::uint64_t size,
                                const std::string& port) {
    const std::string module = ModuleOn(port);
    // The values of a step are, in order: command, alternative, timeout in milliseconds, expected
    // answer, failure text. The list ends at the prompt for the file; sending its bytes is left to
    // the caller.
    return {
        {folders.first, folders.second, 3000, "",
         "Download of " + name + " not started: " + module +
             " did not change to its application folder (neither folder form of AT#M2MCHDIR was answered "
             "OK).\nNothing was sent. Check that the module has finished starting and that its file system "
             "is ready, then download again."},
        {WriteCommand(name, size), "", 3000, kWritePrompt,
         "Download of " + name + " not started: " + module +
             " did not ask for the file (no \">>\" to "
             "AT#M2MWRITE).\nNothing of the file was sent. Check that the module has room for " +
             std::to_string(size) + " bytes, then download again."},
    };
}

std::vector<Step> LaunchSteps(const FolderForms& folders, const std::string& name, const std::string& port) {
    const std::string module = ModuleOn(port);
    const std::string stored = "\n" + name + " is stored on the module; ";
    // The order matters for the texts: the first two failures leave the file stored but not set to
    // run, the last two come after AT#M2MRUN was accepted and tell only how to start it.
    return {
        {folders.first, folders.second, 3000, "",
         name + " was not set to run: " + module +
             " did not change to its application folder (neither folder form of AT#M2MCHDIR was answered "
             "OK)." +
             stored + "check the module's file system, then set it to run with AT#M2MRUN=2,\"" + name +
             "\"."},
        {RunCommand(name), "", 3000, "",
         name + " was not set to run: " + module + " refused AT#M2MRUN=2,\"" + name + "\"." + stored +
             "check its name and the module's applications (AT#M2MRUN?), then try again."},
        {kParentFolder, "", 3000, "",
         name + " is set to run, but " + module +
             " did not go back to the parent folder (AT#M2MCHDIR=..).\nThe applications were not started: "
             "send AT#M2MCHDIR=.. and AT+M2M=4,10, or restart the module."},
        {kStartCommand, "", 4000, "",
         name + " is set to run, but " + module +
             " did not start its applications (AT+M2M=4,10 was not answered OK).\nRestart the module to "
             "start them."},
    };
}

std::string NotLaunchedText(const std::string& name) {
    return "\r\nThe application " + name + " is stored on the module; it was not set to run.\r\n";
}

} // namespace appdl
