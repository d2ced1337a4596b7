// The on-module application download and launch without the widgets: which
// modules and releases carry the application framework, the folder commands,
// the announcement and launch commands, the file-name rule, and the command
// sequences as step lists.
//
// File names go into AT commands between double quotes, so only names of
// letters, digits, ".", "_" and "-" (not beginning with "."), at most
// kMaxAppNameLength characters, are accepted; any other name is refused
// before anything is sent.
//
// Answering No to the launch question sends nothing: the file stays on the
// module and is not marked to run. Yes marks it to run and starts it.
//
// Qt-free.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace appdl {

inline constexpr const char* kCaption = "Launch M2M App";
inline constexpr const char* kNotForModule = "M2M App not applicable for this module";
inline constexpr const char* kNotForRelease = "M2M App not applicable for this release";
inline constexpr const char* kLaunchQuestion = "Do you want to launch the application on target?";

// The modules that carry the application framework: a model qualifies when
// its name contains one of these parts (case counts): four two-letter
// series prefixes and three complete model names.
struct ModelPart {
    const char* text;
    bool series; // a series prefix (else a complete model name)
};
inline constexpr ModelPart kAppModelParts[] = {
    {"KX", true},           {"KL", true},         {"KM", true},        {"KS", true},
    {"VARRO-LE910", false}, {"MIREL-4G1", false}, {"SOLEN-M2", false},
};
bool ModelSupportsApps(const std::string& model);

// The release families (first three characters) that carry the framework,
// and the lowest digit at index 8 for the families that need one.
struct ReleaseRule {
    const char* family;
    int minDigitAt8; // -1: any
};
inline constexpr ReleaseRule kAppReleaseRules[] = {
    {"12.", -1}, {"13.", -1}, {"20.", -1}, {"25.", -1}, {"30.", 6}, {"37.", 1},
};
enum class ReleaseCheck { Ok, NotForModule, NotForRelease };
// Applies the release rules to a release text longer than 4 characters
// (shorter ones pass unchecked). For a "25." release `useDataModPath` is
// set (true for "25.2...", else false); others leave it as it is.
ReleaseCheck CheckRelease(const std::string& release, bool& useDataModPath);

// File names on the module.
inline constexpr std::size_t kMaxAppNameLength = 32;
// "" when `name` may go into the commands, else the reason (for the box).
std::string CheckAppName(const std::string& name);

// Commands.
inline constexpr const char* kUpperFolder = "AT#M2MCHDIR=\"\\MOD\"\r";
inline constexpr const char* kParentFolder = "AT#M2MCHDIR=..\r";
inline constexpr const char* kStartCommand = "AT+M2M=4,10\r";
inline constexpr const char* kWritePrompt = ">>";
std::string LowerFolder(bool useDataModPath);
// The two folder forms in the order they are tried.
struct FolderForms {
    std::string first, second;
};
FolderForms FolderOrder(bool swPkgvAnswered, bool useDataModPath);
std::string WriteCommand(const std::string& name, std::uint64_t size); // AT#M2MWRITE="name",size,1\r
std::string RunCommand(const std::string& name);                       // AT#M2MRUN=2,"name"\r

// One step of a command sequence: the command, a second command tried when
// the first is not answered as hoped, how long to wait, what ends the
// reply ("" = a final result, which must be OK), and the box text when
// neither form succeeds.
struct Step {
    std::string command;
    std::string alternative;
    long long timeoutMs = 3000;
    std::string expect;
    std::string failText;
};

// Walks a list of steps: Command() is what to send now; Reply() tells
// whether it succeeded. The sequence ends when every step succeeded
// (Succeeded) or a step failed with both its forms (Failed, FailText).
class Sequence {
public:
    explicit Sequence(std::vector<Step> steps) : m_steps(std::move(steps)) {}
    bool Finished() const { return m_failed || m_at >= m_steps.size(); }
    bool Succeeded() const { return !m_failed && m_at >= m_steps.size(); }
    bool Failed() const { return m_failed; }
    const std::string& FailText() const { return m_failText; }
    // The command to send now ("" when finished), with its wait.
    std::string Command() const;
    long long TimeoutMs() const;
    const std::string& Expect() const;
    void Reply(bool succeeded);

private:
    std::vector<Step> m_steps;
    std::size_t m_at = 0;
    bool m_alternative = false;
    bool m_failed = false;
    std::string m_failText;
};

// Folder change and announcement, before the file goes.
// The fail texts say what was and was not done, on `port` ("" leaves it
// out), and what to do.
std::vector<Step> DownloadSteps(const FolderForms& folders, const std::string& name, std::uint64_t size,
                                const std::string& port = "");
// The launch on Yes: folder change, mark runnable, back to the parent
// folder, start the framework's applications.
std::vector<Step> LaunchSteps(const FolderForms& folders, const std::string& name,
                              const std::string& port = "");
// The terminal line after No.
std::string NotLaunchedText(const std::string& name);

} // namespace appdl
