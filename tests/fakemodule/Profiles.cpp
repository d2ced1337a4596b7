// Named tables of the fake module. A profile resets the module to its
// built-in rules and then loads what a kind of module answers. Add a profile
// by adding a row to kProfiles (or, from a test, with RegisterProfile).
#include "FakeModule.h"
#include "NetworkBook.h"

#include <map>
#include <memory>
#include <mutex>

namespace {

// A plain cellular module with echo on and verbose result codes.
void ApplyBasic(FakeModule& fm) {
    fm.SetReply("AT+CGMI", "\r\nKestrix\r\n\r\nOK\r\n");
    fm.SetReply("AT+CGMM", "\r\nKX100\r\n\r\nOK\r\n");
    fm.SetReply("AT+CGMR", "\r\nM0.1.2\r\n\r\nOK\r\n");
    fm.SetReply("AT+CGSN", "\r\n351234567890123\r\n\r\nOK\r\n");
    fm.SetReply("ATI", "\r\nKestrix KX100\r\n\r\nOK\r\n");
}

// --- modules met by the connect sequence -------------------------------------

// SIM state shared by the PIN rules of one profile.
struct SimState {
    std::mutex mutex;
    std::string state = "READY"; // "READY", "SIM PIN", "SIM PIN2", "SIM PUK"
    std::string pin = "1234";
    int attempts = 3;
};

// "AT+CPIN?" and "AT+CPIN=..." over a SIM in `state` whose PIN is `pin`.
void AddSim(FakeModule& fm, const std::string& state, const std::string& pin) {
    auto sim = std::make_shared<SimState>();
    sim->state = state;
    sim->pin = pin;
    fm.SetHandler("AT+CPIN?", [sim](FakeModule& m, const std::string&) {
        std::lock_guard<std::mutex> g(sim->mutex);
        return m.InMode("\r\n+CPIN: " + sim->state + "\r\n\r\nOK\r\n");
    });
    fm.SetHandler(
        "AT+CPIN=",
        [sim](FakeModule& m, const std::string& line) {
            std::lock_guard<std::mutex> g(sim->mutex);
            std::string arg = line.substr(8);
            if (arg.size() >= 2 && arg.front() == '"' && arg.back() == '"')
                arg = arg.substr(1, arg.size() - 2);
            if (sim->state != "SIM PIN") return m.InMode("\r\n+CME ERROR: 3\r\n");
            if (arg == sim->pin) {
                sim->state = "READY";
                return m.Ok();
            }
            if (--sim->attempts <= 0) sim->state = "SIM PUK";
            return m.InMode("\r\n+CME ERROR: 16\r\n");
        },
        true);
}

// A cellular module as the connect sequence identifies it: echo on, verbose
// result codes, SIM ready. "AT#FAKEURC=<text>" answers OK and then sends
// "<text>" as an unsolicited line. Also: a network ("AT+COPS?"), two
// contacts named "OK" and "ERROR" ("AT+CPBR=1,2") and a URC right after an
// OK ("AT+CREG=1").
void ApplyCellular(FakeModule& fm) {
    fm.SetReply("ATI0", "\r\nKX-100\r\n\r\nOK\r\n");
    fm.SetReply("AT+CGSN", "\r\n351234567890123\r\n\r\nOK\r\n");
    fm.SetReply("AT#CIMI", "\r\n#CIMI: 310410123456789\r\n\r\nOK\r\n");
    fm.SetReply("AT+CCID", "\r\n+CCID: 89014101234567890123\r\n\r\nOK\r\n");
    fm.SetReply("AT#BND=?", "\r\n#BND: (0-9),(0-22),(1-7FFFFFFF)\r\n\r\nOK\r\n");
    fm.SetReply("AT#BND?", "\r\n#BND: 0,5,80800C5\r\n\r\nOK\r\n");
    fm.SetReply("AT+CGMI", "\r\nKestrix\r\n\r\nOK\r\n");
    fm.SetReply("AT+CGMM", "\r\nKX-100\r\n\r\nOK\r\n");
    fm.SetReply("AT#SWPKGV", "\r\n01.02.003-P1A.000100\r\nM0A.000100\r\n\r\nOK\r\n");
    fm.SetReply("AT+CGMR", "\r\n01.02.003\r\n\r\nOK\r\n");
    fm.SetReply("AT+CREG?", "\r\n+CREG: 0,1\r\n\r\nOK\r\n");
    // What an engineer tries first in the terminal.
    fm.SetReply("ATI", "\r\nKestrix KX-100\r\n\r\nOK\r\n");
    fm.SetReply("AT+CSQ", "\r\n+CSQ: 18,99\r\n\r\nOK\r\n");
    fm.SetReply("AT+COPS?", "\r\n+COPS: 0,0,\"TEST NET\",7\r\n\r\nOK\r\n");
    // Contacts whose names look like result codes, each entry a moment
    // before the next: a reply ends with its own final result line only.
    fm.SetReplyParts(
        "AT+CPBR=1,2",
        {"\r\n+CPBR: 1,\"5551234\",129,\"OK\"\r\n", "+CPBR: 2,\"5555678\",129,\"ERROR\"\r\n", "\r\nOK\r\n"},
        30);
    // Registration reports switched on: the first URC follows the OK at once.
    fm.SetReply("AT+CREG=1", "\r\nOK\r\n\r\n+CREG: 1\r\n");
    fm.SetPrefixReply("AT+CPBS=", "\r\nOK\r\n");
    fm.SetPrefixReply("AT+CPMS=", "\r\n+CPMS: 0,20,0,20,0,20\r\n\r\nOK\r\n");
    fm.SetHandler(
        "AT#FAKEURC=",
        [](FakeModule& m, const std::string& line) { return m.Ok() + "\r\n" + line.substr(11) + "\r\n"; },
        true);
    AddSim(fm, "READY", "1234");
}

void ApplyCellularNumeric(FakeModule& fm) {
    ApplyCellular(fm);
    fm.SetNumeric(true);
}

// Refuses "ATE1" with ERROR and never echoes.
void ApplyEchoRefused(FakeModule& fm) {
    ApplyCellular(fm);
    fm.SetEcho(false);
    fm.SetHandler("ATE1", [](FakeModule& m, const std::string&) { return m.Error(); });
}

// A plain modem, not a cellular module: it takes "ATE1" (echo on, verbose
// result codes) and answers ERROR to every identification command.
void ApplyIdentError(FakeModule& fm) {
    fm.SetReply("ATI", "\r\nPlain modem\r\n\r\nOK\r\n");
}

// Answers nothing at all.
void ApplySilent(FakeModule& fm) {
    fm.SetSilent(true);
}

void ApplyBluetooth(FakeModule& fm) {
    fm.SetReply("ATI4", "\r\nBrannoch BT-2\r\n\r\nOK\r\n");
    fm.SetReply("ATI6", "\r\nBrannoch\r\n\r\nOK\r\n");
    fm.SetReply("AT+BOAD", "\r\n0011223344AA\r\n\r\nOK\r\n");
    fm.SetReply("ATI0", "\r\nBT-2\r\n\r\nOK\r\n");
    fm.SetReply("ATI3", "\r\n1.2.3\r\n\r\nOK\r\n");
}

// A Wi-Fi module whose maker is named in lower case; its MAC comes from
// "AT+NMAC=?".
void ApplyWifi(FakeModule& fm) {
    fm.SetReply("ATI0", "\r\nvelquist wf-1\r\n\r\nOK\r\n");
    fm.SetReply("AT+NMAC=?", "\r\n00:11:22:AA:BB:CC\r\n\r\nOK\r\n");
    fm.SetReply("ATI1", "\r\nWF-1\r\n\r\nOK\r\n");
    fm.SetReply("ATI2", "\r\n2.0.1\r\n\r\nOK\r\n");
}

// A Wi-Fi module that gives its MAC only through "AT+WNI=0" / "AT+WMACG=1".
void ApplyWifiWni(FakeModule& fm) {
    ApplyWifi(fm);
    fm.SetHandler("AT+NMAC=?", [](FakeModule&, const std::string&) { return std::string(); });
    fm.SetReply("AT+WNI=0", "\r\n+WNI:1\r\n\r\nOK\r\n");
    fm.SetReply("AT+WMACG=1", "\r\n+WMACG:00:11:22:AA:BB:CC\r\n\r\nOK\r\n");
}

void ApplySimPin(FakeModule& fm) {
    ApplyCellular(fm);
    AddSim(fm, "SIM PIN", "1234");
}

void ApplySimPin2(FakeModule& fm) {
    ApplyCellular(fm);
    AddSim(fm, "SIM PIN2", "1234");
}

// Asks for the SIM PIN, but its PIN is not the "1234" the tests store.
void ApplyWrongPin(FakeModule& fm) {
    ApplyCellular(fm);
    AddSim(fm, "SIM PIN", "4321");
}

// A cellular module that also answers the network analyzer (NetworkBook.h),
// registered on 4G, 3G or 2G.
void ApplyNetwork(FakeModule& fm, int act) {
    ApplyCellular(fm);
    auto state = std::make_shared<netbook::NetworkState>();
    state->act = act;
    state->operatorName = "Test Network";
    netbook::AddNetworkBook(fm, state);
}
void ApplyNetwork4G(FakeModule& fm) {
    ApplyNetwork(fm, 7);
}
void ApplyNetwork3G(FakeModule& fm) {
    ApplyNetwork(fm, 2);
}
void ApplyNetwork2G(FakeModule& fm) {
    ApplyNetwork(fm, 0);
}

struct ProfileRow {
    const char* name;
    void (*apply)(FakeModule&);
};

const ProfileRow kProfiles[] = {
    {"basic", ApplyBasic},
    {"cellular", ApplyCellular},
    {"cellular-numeric", ApplyCellularNumeric},
    {"echo-refused", ApplyEchoRefused},
    {"silent", ApplySilent},
    {"ident-error", ApplyIdentError},
    {"bluetooth", ApplyBluetooth},
    {"wifi", ApplyWifi},
    {"wifi-wni", ApplyWifiWni},
    {"sim-pin", ApplySimPin},
    {"sim-pin2", ApplySimPin2},
    {"wrong-pin", ApplyWrongPin},
    {"network-4g", ApplyNetwork4G},
    {"network-3g", ApplyNetwork3G},
    {"network-2g", ApplyNetwork2G},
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
