// The main window's settings read from a settings file that anything may
// have written (a hand edit, an old version, a damaged disk):
// `main_settings::LoadTheme` and `LoadAll`, as at start.
//
// Input: the bytes of the settings file.
// Properties: the values load; every number
// is in its range afterwards; a text setting is what its line holds, as
// written; each value replaced is named in a note; every line of the file
// that is no line of a known setting (comments, sections, other values) is
// still there, in its order; a second start reads the rewritten file to the
// same values without a note.
#include "platform/SettingsStore.h"
#include "terminal/core/MainSettings.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <unistd.h>

namespace {

// The file's lines as the store keeps them: cut at LF, one CR before it
// taken as part of the line end.
std::vector<std::string> Lines(std::string_view bytes) {
    std::vector<std::string> out;
    for (size_t pos = 0; pos < bytes.size();) {
        size_t end = bytes.find('\n', pos);
        if (end == std::string_view::npos) end = bytes.size();
        std::string line(bytes.substr(pos, end - pos));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(std::move(line));
        pos = end + 1;
    }
    return out;
}

// The name a line gives a value, in lower case (names are compared so),
// "" when it is no value line.
std::string NameOf(const std::string& line) {
    std::string name = SettingsStore::NameOfLine(line);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

std::vector<std::string> Snapshot(const CMainSettings& s) {
    std::vector<std::string> v = {s.m_strComPort, s.m_strComSpeed, s.m_strApn, s.m_strMyPhoneNbr,
                                  std::string(s.m_strSimPin.View())};
    for (int n : {s.m_nComParity,
                  s.m_nComDataBits,
                  s.m_nComStopBits,
                  s.m_nComFlowControl,
                  s.m_bAutoEnterPIN,
                  s.m_bAutoEnterAPN,
                  s.m_bAutoCheckMyPhoneNbr,
                  s.m_bItsAGirl,
                  s.m_bSendInitialATCommands,
                  s.m_bDtrLowHighAfterReboot,
                  s.m_bShowAlways,
                  s.m_nTimerSeq,
                  s.m_bEnableHexTabLog,
                  s.m_bTimeInMainTab,
                  s.m_bTimeInMainTabOut,
                  s.m_bShowChkTextVsHex,
                  s.m_bHideCustomFile[0],
                  s.m_bHideCustomFile[1],
                  s.m_bHideCustomFile[2],
                  s.m_nScrollBackLines})
        v.push_back(std::to_string(n));
    return v;
}

void Load(const std::string& path, const std::string& key, CMainSettings& s,
          std::vector<std::string>& notes) {
    SettingsStore store(path);
    FUZZ_CHECK(store.Open());
    main_settings::LoadTheme(store, s, &notes);
    main_settings::LoadAll(store, s, key, &notes);
    // The run folder takes every write.
    FUZZ_CHECK(!store.InMemory());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzz::Bytes(data, size);
    const std::string path = fuzz::RunFolder("main-settings") + "Tidewell.ini";
    const std::string key = fuzz::RunFolder("main-settings") + "Tidewell.key";
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        FUZZ_CHECK(f.good());
    }
    int count = 0;
    const char* const* names = main_settings::ValueNames(count);
    std::set<std::string> known;
    for (int i = 0; i < count; ++i)
        known.insert(NameOf(std::string(names[i]) + "="));

    CMainSettings s;
    std::vector<std::string> notes;
    Load(path, key, s, notes);

    // Numbers in range.
    auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    FUZZ_CHECK(in(s.m_nComParity, 0, 4) && in(s.m_nComDataBits, 0, 1) && in(s.m_nComStopBits, 0, 1) &&
               in(s.m_nComFlowControl, 0, 2) && in(s.m_nTimerSeq, 0, 999) &&
               in(s.m_nScrollBackLines, output_view::kMinScrollBackLines, output_view::kMaxScrollBackLines));
    for (int flag : {s.m_bAutoEnterPIN, s.m_bAutoEnterAPN, s.m_bAutoCheckMyPhoneNbr, s.m_bItsAGirl,
                     s.m_bSendInitialATCommands, s.m_bDtrLowHighAfterReboot, s.m_bShowAlways,
                     s.m_bEnableHexTabLog, s.m_bTimeInMainTab, s.m_bTimeInMainTabOut, s.m_bShowChkTextVsHex,
                     s.m_bHideCustomFile[0], s.m_bHideCustomFile[1], s.m_bHideCustomFile[2]})
        FUZZ_CHECK(in(flag, 0, 1));

    // Texts as written after the '=' and its blanks (the last line of a
    // name, in any case, counts).
    std::map<std::string, std::string> last;
    for (const std::string& line : Lines(bytes))
        if (const std::string name = NameOf(line); !name.empty())
            last[name] = SettingsStore::ValueOf(line.substr(SettingsStore::ValueStart(line)));
    const std::pair<const char*, const std::string*> texts[] = {{"comport", &s.m_strComPort},
                                                                {"comspeed", &s.m_strComSpeed},
                                                                {"cgdcont_ip_apn", &s.m_strApn},
                                                                {"myphonenbr", &s.m_strMyPhoneNbr}};
    for (const auto& [name, value] : texts)
        if (last.count(name) != 0) FUZZ_CHECK(*value == last[name]);

    for (const std::string& note : notes) {
        FUZZ_CHECK(note.rfind("The setting \"", 0) == 0);
        const size_t end = note.find('"', 13);
        FUZZ_CHECK(end != std::string::npos && known.count(NameOf(note.substr(13, end - 13) + "=")) != 0);
    }

    // Every other line stays, in its order.
    std::ifstream f(path, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto others = [&known](const std::vector<std::string>& lines) {
        std::vector<std::string> out;
        for (const std::string& line : lines)
            if (known.count(NameOf(line)) == 0) out.push_back(line);
        return out;
    };
    std::vector<std::string> before = others(Lines(bytes));
    if (before.empty() && Lines(bytes).empty()) before.push_back("[General]");
    FUZZ_CHECK(others(Lines(after)) == before);

    // A second start reads the same values, and has nothing to say.
    CMainSettings again;
    std::vector<std::string> notesAgain;
    Load(path, key, again, notesAgain);
    FUZZ_CHECK(notesAgain.empty());
    FUZZ_CHECK(Snapshot(again) == Snapshot(s));
    return 0;
}
