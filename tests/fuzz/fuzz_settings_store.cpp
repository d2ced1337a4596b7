// The settings store reading a settings file that anything may have written
// (a hand edit, an old version, a broken disk), then rewriting it.
//
// Input: the bytes of the settings file.
// Properties: the file opens; every value keeps its bytes and its reading
// (text or number, or missing) through a rewrite caused by an unrelated
// write, and every line of the file but the changed one stays as it was;
// any bytes written as a text read back unchanged after a reopen.
#include "platform/SettingsStore.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <unistd.h>

namespace {

struct Reading {
    SettingsStore::Status text;
    std::string value;
    SettingsStore::Status number;
    int dword = 0;
    bool operator==(const Reading&) const = default;
};

Reading Read(const SettingsStore& s, const std::string& name) {
    Reading r;
    r.text = s.ReadString(name, r.value);
    r.number = s.ReadDword(name, r.dword);
    return r;
}

const std::string kUnrelated = "QuvaFuzzUnrelated";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzz::Bytes(data, size);
    const std::string path = fuzz::RunFolder("settings") + "Tidewell.ini";
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        FUZZ_CHECK(f.good());
    }

    // Every name a line could give: the text before its first '=', blanks
    // around it not counted (and a few that are no names).
    std::set<std::string> names;
    for (std::string_view line : fuzz::Split(bytes, '\n')) {
        const size_t eq = line.find('=');
        if (eq != std::string_view::npos && eq > 0) names.insert(std::string(line.substr(0, eq)));
        if (const std::string name = SettingsStore::NameOfLine(line); !name.empty()) names.insert(name);
    }
    // Names are read in any case: a line of the unrelated name in another
    // case is its line.
    auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    bool unrelatedThere = false;
    for (auto it = names.begin(); it != names.end();) {
        if (lower(SettingsStore::NameOfLine(*it + "=")) == lower(kUnrelated)) {
            unrelatedThere = true;
            it = names.erase(it);
        } else {
            ++it;
        }
    }

    SettingsStore store(path);
    FUZZ_CHECK(store.Open());
    std::vector<Reading> before;
    for (const std::string& name : names)
        before.push_back(Read(store, name));

    // An unrelated save rewrites the whole file: what was there stays, in
    // its order, in front of the new line (a last line gets its line end).
    FUZZ_CHECK(store.WriteString(kUnrelated, "1"));
    {
        std::ifstream f(path, std::ios::binary);
        const std::string after((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (!unrelatedThere) {
            std::string kept(bytes);
            if (kept.empty())
                kept = "[General]\n";
            else if (kept.back() != '\n')
                kept += '\n';
            FUZZ_CHECK(after == kept + kUnrelated + "=1\n");
        }
    }
    SettingsStore reread(path);
    FUZZ_CHECK(reread.Open());
    size_t i = 0;
    for (const std::string& name : names)
        FUZZ_CHECK(Read(reread, name) == before[i++]);

    // The input as a text value, and a number, keep their bytes.
    FUZZ_CHECK(reread.WriteString(kUnrelated, std::string(bytes)));
    const int number = static_cast<int>(size * 2654435761u);
    FUZZ_CHECK(reread.WriteDword("QuvaFuzzNumber", number));
    SettingsStore third(path);
    FUZZ_CHECK(third.Open());
    std::string text;
    FUZZ_CHECK(third.ReadString(kUnrelated, text) == SettingsStore::Status::Ok && text == bytes);
    int dword = 0;
    FUZZ_CHECK(third.ReadDword("QuvaFuzzNumber", dword) == SettingsStore::Status::Ok && dword == number);
    const std::string value(bytes);
    FUZZ_CHECK(SettingsStore::ValueOf(SettingsStore::MarkedForm(value)) == value);
    if (!SettingsStore::NeedsMarkedForm(value)) FUZZ_CHECK(SettingsStore::ValueOf(value) == value);
    return 0;
}
