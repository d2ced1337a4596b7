// Named tables of the fake module. A profile resets the module to its
// built-in rules and then loads what a kind of module answers. Add a profile
// by adding a row to kProfiles (or, from a test, with RegisterProfile).
#include "FakeModule.h"

#include <map>

namespace {

// A plain cellular module with echo on and verbose result codes.
void ApplyBasic(FakeModule& fm) {
    fm.SetReply("AT+CGMI", "\r\nKestrix\r\n\r\nOK\r\n");
    fm.SetReply("AT+CGMM", "\r\nKX100\r\n\r\nOK\r\n");
    fm.SetReply("AT+CGMR", "\r\nM0.1.2\r\n\r\nOK\r\n");
    fm.SetReply("AT+CGSN", "\r\n351234567890123\r\n\r\nOK\r\n");
    fm.SetReply("ATI", "\r\nKestrix KX100\r\n\r\nOK\r\n");
}

struct ProfileRow {
    const char* name;
    void (*apply)(FakeModule&);
};

const ProfileRow kProfiles[] = {
    {"basic", ApplyBasic},
};

std::mutex g_registryMutex;
std::map<std::string, std::function<void(FakeModule&)>>& Registry() {
    static std::map<std::string, std::function<void(FakeModule&)>> registry = [] {
        std::map<std::string, std::function<void(FakeModule&)>> m;
        for (const ProfileRow& row : kProfiles)
            m[row.name] = row.apply;
        return m;
    }();
    return registry;
}

} // namespace

bool FakeModule::UseProfile(const std::string& name) {
    std::function<void(FakeModule&)> apply;
    {
        std::lock_guard<std::mutex> g(g_registryMutex);
        auto it = Registry().find(name);
        if (it == Registry().end()) return false;
        apply = it->second;
    }
    ResetRules();
    apply(*this);
    return true;
}

void FakeModule::RegisterProfile(const std::string& name, std::function<void(FakeModule&)> apply) {
    std::lock_guard<std::mutex> g(g_registryMutex);
    Registry()[name] = std::move(apply);
}

std::vector<std::string> FakeModule::ProfileNames() {
    std::lock_guard<std::mutex> g(g_registryMutex);
    std::vector<std::string> names;
    for (const auto& [name, apply] : Registry())
        names.push_back(name);
    return names;
}
