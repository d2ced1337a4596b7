// The module file commands' readings of what the module and the engineer
// give them: the model and release texts of the replies to AT+CGMM and
// AT+CGMR, the firmware check's comparison, the application download's
// model and release rules, the file name that goes into the commands, and
// the command sequences walked with any answers.
//
// Input: a flags byte, then parts separated by 0x01: a model, a release,
// a file name, a reply to AT+CGMM, a reply to AT+CGMR, a firmware file's
// target version, and the answers of the sequence steps (one bit each:
// answered as hoped or not). Flags: bit 0 the module answered AT#SWPKGV, bit
// 1 the data folder is in use.
//
// Properties:
//  - an identity text is a piece of one line of the reply (no line end in
//    it) and the same with blank lines ahead of the reply;
//  - the comparison of two versions is symmetric and says why when it cannot
//    compare;
//  - a release is judged by its first nine characters (more change
//    nothing), a short one (4 or fewer) passes and changes no folder, and
//    only an accepted "25." release chooses the folder;
//  - a model that carries applications does so inside any longer name;
//  - a name that is accepted stands exactly once, between its double quotes,
//    in the write and run commands, each a single line; one refused says so;
//  - a sequence sends single-line commands, ends within two tries per step,
//    then sends nothing more and has succeeded or failed with a text.
#include "tests/fuzz/FuzzSupport.h"
#include "tools/core/AppDownload.h"
#include "tools/core/FirmwareFile.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string Part(const std::vector<std::string_view>& parts, std::size_t i) {
    return i < parts.size() ? std::string(parts[i]) : std::string();
}

void CheckIdentity(const std::string& reply, const char* prefix) {
    const std::string text = firmware::IdentityText(reply, prefix);
    FUZZ_CHECK(text.find("\r\n") == std::string::npos);
    FUZZ_CHECK(reply.find(text) != std::string::npos);
    FUZZ_CHECK(firmware::IdentityText("\r\n\r\n" + reply, prefix) == text);
}

void CheckVersions(const std::string& release, const std::string& target) {
    const firmware::VersionResult a = firmware::CompareVersions(release, target);
    FUZZ_CHECK(a == firmware::CompareVersions(target, release));
    const bool compared = a == firmware::VersionResult::Fits || a == firmware::VersionResult::DoesNotFit;
    FUZZ_CHECK(compared == (firmware::VersionText(a)[0] == '\0'));
    if (a == firmware::VersionResult::Fits) FUZZ_CHECK(firmware::CompareVersions(release, release) == a);
}

void CheckRelease(const std::string& release) {
    for (bool start : {false, true}) {
        bool folder = start;
        const appdl::ReleaseCheck r = appdl::CheckRelease(release, folder);
        if (release.size() <= 4) FUZZ_CHECK(r == appdl::ReleaseCheck::Ok && folder == start);
        if (folder != start)
            FUZZ_CHECK(r == appdl::ReleaseCheck::Ok && release.compare(0, 3, "25.") == 0);
        if (r == appdl::ReleaseCheck::Ok && release.size() > 4 && release.compare(0, 3, "25.") == 0)
            FUZZ_CHECK(folder == (release.compare(0, 4, "25.2") == 0));
        if (release.size() >= 9) {
            bool longer = start;
            FUZZ_CHECK(appdl::CheckRelease(release + "9.x", longer) == r && longer == folder);
        }
    }
}

void CheckName(const std::string& name) {
    const std::string refused = appdl::CheckAppName(name);
    if (!refused.empty()) {
        FUZZ_CHECK(refused.find("cannot be used on the module") != std::string::npos);
        return;
    }
    FUZZ_CHECK(!name.empty() && name.size() <= appdl::kMaxAppNameLength);
    const std::string quoted = "\"" + name + "\"";
    for (const std::string& command : {appdl::WriteCommand(name, 1000), appdl::RunCommand(name)}) {
        FUZZ_CHECK(std::count(command.begin(), command.end(), '"') == 2);
        FUZZ_CHECK(command.find(quoted) != std::string::npos);
        FUZZ_CHECK(command.find('\r') == command.size() - 1);
        FUZZ_CHECK(command.find('\n') == std::string::npos);
    }
}

// Walks `steps` with the answers of `bits` (then "answered" for ever).
void Walk(std::vector<appdl::Step> steps, std::string_view bits) {
    const std::size_t count = steps.size();
    appdl::Sequence seq(std::move(steps));
    std::size_t replies = 0;
    while (!seq.Finished()) {
        FUZZ_CHECK(replies < 2 * count);
        const std::string command = seq.Command();
        FUZZ_CHECK(!command.empty() && command.find('\r') == command.size() - 1);
        FUZZ_CHECK(command.find('\n') == std::string::npos);
        FUZZ_CHECK(seq.Expect().empty() || seq.Expect() == appdl::kWritePrompt);
        FUZZ_CHECK(seq.TimeoutMs() > 0);
        const std::size_t byte = replies / 8;
        const bool ok = byte >= bits.size() || (static_cast<unsigned char>(bits[byte]) >> (replies % 8)) & 1;
        seq.Reply(ok);
        ++replies;
    }
    FUZZ_CHECK(seq.Command().empty());
    FUZZ_CHECK(seq.Succeeded() != seq.Failed());
    FUZZ_CHECK(seq.Failed() == !seq.FailText().empty());
    FUZZ_CHECK(replies >= count || seq.Failed());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::Bytes(data, size);
    const unsigned flags = fuzz::TakeFlags(input);
    const std::vector<std::string_view> parts = fuzz::Split(input);
    const std::string model = Part(parts, 0), release = Part(parts, 1), name = Part(parts, 2);
    const std::string cgmm = Part(parts, 3), cgmr = Part(parts, 4), target = Part(parts, 5);
    const std::string_view bits = parts.size() > 6 ? parts[6] : std::string_view();

    CheckIdentity(cgmm, "+CGMM:");
    CheckIdentity(cgmr, "+CGMR:");
    const std::string moduleRelease = firmware::IdentityText(cgmr, "+CGMR:");
    CheckVersions(moduleRelease, target);
    CheckVersions(release, target);

    CheckRelease(release);
    CheckRelease(moduleRelease);
    if (appdl::ModelSupportsApps(model)) FUZZ_CHECK(appdl::ModelSupportsApps("x" + model + "y"));
    const std::string moduleModel = firmware::IdentityText(cgmm, "+CGMM:");
    (void)appdl::ModelSupportsApps(moduleModel);

    CheckName(name);
    if (appdl::CheckAppName(name).empty()) {
        const appdl::FolderForms folders = appdl::FolderOrder((flags & 1) != 0, (flags & 2) != 0);
        FUZZ_CHECK(folders.first != folders.second);
        Walk(appdl::DownloadSteps(folders, name, size), bits);
        Walk(appdl::LaunchSteps(folders, name), bits);
    }
    return 0;
}
