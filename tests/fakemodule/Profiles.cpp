// Named tables of the fake module. A profile resets the module to its
// built-in rules and then loads what a kind of module answers. Add a profile
// by adding a row to kProfiles (or, from a test, with RegisterProfile).
#include "tests/fakemodule/CallBook.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/fakemodule/NetworkBook.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
    int attempts = 3; // PIN attempts left; the last wrong one leaves the SIM waiting for its PUK
};

// How the module around the SIM answers.
struct SimAnswers {
    bool tellsAttempts = false; // "AT+CPINR" is answered (else ERROR, as by a module without it)
    bool plainError = false;    // a wrong PIN gets "ERROR", not "+CME ERROR: 16"
    int attempts = 3;           // the SIM's PIN attempts left at the start
    // What "AT+CPIN=<pin>" gets instead of the SIM's verdict: "" the verdict;
    // "none" nothing at all (the SIM still counts a wrong PIN); any other
    // text that line, the PIN not looked at ("+CME ERROR: 14", SIM busy).
    std::string pinAnswer;
};

// "AT+CPIN?" and "AT+CPIN=..." over a SIM in `state` whose PIN is `pin`;
// "AT+CPINR" ("AT+CPINR=\"<code>\"", a trailing '*' matching any end)
// lists the attempts left when `answers` says so. "AT+CPWD=\"SC\",<old>,<new>"
// changes the PIN (a wrong old one is a wrong PIN).
void AddSim(FakeModule& fm, const std::string& state, const std::string& pin, SimAnswers answers = {}) {
    auto sim = std::make_shared<SimState>();
    sim->state = state;
    sim->pin = pin;
    sim->attempts = answers.attempts;
    fm.SetHandler("AT+CPIN?", [sim](FakeModule& m, const std::string&) {
        std::lock_guard<std::mutex> g(sim->mutex);
        return m.InMode("\r\n+CPIN: " + sim->state + "\r\n\r\nOK\r\n");
    });
    if (answers.tellsAttempts) {
        fm.SetHandler(
            "AT+CPINR",
            [sim](FakeModule& m, const std::string& line) {
                std::lock_guard<std::mutex> g(sim->mutex);
                std::string wanted; // "" every code
                if (line.size() > 8) {
                    if (line[8] != '=') return m.Error();
                    wanted = line.substr(9);
                    if (wanted.size() < 2 || wanted.front() != '"' || wanted.back() != '"') return m.Error();
                    wanted = wanted.substr(1, wanted.size() - 2);
                }
                const std::pair<std::string, std::string> codes[] = {
                    {"SIM PIN", std::to_string(sim->attempts) + ",3"}, {"SIM PUK", "10,10"}};
                std::string reply;
                for (const auto& [code, counts] : codes) {
                    const bool any = !wanted.empty() && wanted.back() == '*';
                    const std::string stem = any ? wanted.substr(0, wanted.size() - 1) : wanted;
                    if (wanted.empty() || (any ? code.rfind(stem, 0) == 0 : code == wanted))
                        reply += "\r\n+CPINR: " + code + "," + counts;
                }
                return m.InMode(reply + "\r\n\r\nOK\r\n");
            },
            true);
    }
    fm.SetHandler(
        "AT+CPIN=",
        [sim, plainError = answers.plainError, instead = answers.pinAnswer](FakeModule& m, const std::string& line) {
            std::lock_guard<std::mutex> g(sim->mutex);
            std::string arg = line.substr(8);
            if (arg.size() >= 2 && arg.front() == '"' && arg.back() == '"')
                arg = arg.substr(1, arg.size() - 2);
            if (sim->state != "SIM PIN") return m.InMode("\r\n+CME ERROR: 3\r\n");
            if (!instead.empty() && instead != "none") return m.InMode("\r\n" + instead + "\r\n");
            std::string verdict;
            if (arg == sim->pin) {
                sim->state = "READY";
                sim->attempts = 3;
                verdict = m.Ok();
            } else {
                if (--sim->attempts <= 0) sim->state = "SIM PUK";
                verdict = plainError ? m.Error() : m.InMode("\r\n+CME ERROR: 16\r\n");
            }
            return instead == "none" ? std::string() : verdict;
        },
        true);
    fm.SetHandler(
        "AT+CPWD=",
        [sim](FakeModule& m, const std::string& line) {
            std::lock_guard<std::mutex> g(sim->mutex);
            // "SC","<old>","<new>"
            std::vector<std::string> fields;
            std::string rest = line.substr(8);
            std::size_t at = 0;
            while (at <= rest.size()) {
                std::size_t comma = rest.find(',', at);
                if (comma == std::string::npos) comma = rest.size();
                std::string f = rest.substr(at, comma - at);
                if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = f.substr(1, f.size() - 2);
                fields.push_back(f);
                at = comma + 1;
            }
            if (fields.size() != 3 || fields[0] != "SC" || sim->state != "READY")
                return m.InMode("\r\n+CME ERROR: 3\r\n");
            if (fields[1] != sim->pin) {
                if (--sim->attempts <= 0) sim->state = "SIM PUK";
                return m.InMode("\r\n+CME ERROR: 16\r\n");
            }
            sim->pin = fields[2];
            sim->attempts = 3;
            return m.Ok();
        },
        true);
}

// "AT+CSCS?", "AT+CSCS=?" and "AT+CSCS=\"<set>\"" over the module's
// character set (FakeModule::Charset): "IRA" at first, of "GSM", "IRA",
// "8859-1" and "UCS2"; a set it does not take is refused with
// "+CME ERROR: 4".
void AddCharacterSet(FakeModule& fm) {
    fm.SetCharset("IRA");
    fm.SetCharsets({"GSM", "IRA", "8859-1", "UCS2"});
    fm.SetHandler("AT+CSCS?", [](FakeModule& m, const std::string&) {
        return m.InMode("\r\n+CSCS: \"" + m.Charset() + "\"\r\n\r\nOK\r\n");
    });
    fm.SetHandler("AT+CSCS=?", [](FakeModule& m, const std::string&) {
        std::string sets;
        for (const std::string& set : m.Charsets())
            sets += (sets.empty() ? "\"" : ",\"") + set + "\"";
        return m.InMode("\r\n+CSCS: (" + sets + ")\r\n\r\nOK\r\n");
    });
    fm.SetHandler(
        "AT+CSCS=",
        [](FakeModule& m, const std::string& line) {
            const std::string arg = line.substr(8);
            if (arg.size() >= 2 && arg.front() == '"' && arg.back() == '"') {
                const std::string set = arg.substr(1, arg.size() - 2);
                for (const std::string& taken : m.Charsets()) {
                    if (taken == set) {
                        m.SetCharset(set);
                        return m.Ok();
                    }
                }
            }
            return m.InMode("\r\n+CME ERROR: 4\r\n");
        },
        true);
}

// A cellular module as the connect sequence identifies it: echo on, verbose
// result codes, SIM ready. "AT#FAKEURC=<text>" answers OK and then sends
// "<text>" as an unsolicited line. Also: a network ("AT+COPS?"), two
// contacts named "OK" and "ERROR" ("AT+CPBR=1,2"), a URC right after an
// OK ("AT+CREG=1") and the character set (AddCharacterSet).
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
    fm.SetReply("AT+CPBS?", "\r\n+CPBS: \"SM\",2,250\r\n\r\nOK\r\n");
    fm.SetPrefixReply("AT+CPMS=", "\r\n+CPMS: 0,20,0,20,0,20\r\n\r\nOK\r\n");
    fm.SetHandler(
        "AT#FAKEURC=",
        [](FakeModule& m, const std::string& line) { return m.Ok() + "\r\n" + line.substr(11) + "\r\n"; },
        true);
    AddSim(fm, "READY", "1234");
    AddCharacterSet(fm);
}

// "cellular" whose "AT+CCID" answers under the name "+ICCID", as some
// modules name it.
void ApplyCellularIccidNamed(FakeModule& fm) {
    ApplyCellular(fm);
    fm.SetReply("AT+CCID", "\r\n+ICCID: 89014101234567890123\r\n\r\nOK\r\n");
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

// Asks for the SIM PIN "73914826": a PIN no other bytes of a test look like,
// for looking at where copies of it stay.
void ApplySimPinLong(FakeModule& fm) {
    ApplyCellular(fm);
    AddSim(fm, "SIM PIN", "73914826");
}

// Asks for the SIM PIN, but its PIN is not the "1234" the tests store.
void ApplyWrongPin(FakeModule& fm) {
    ApplyCellular(fm);
    AddSim(fm, "SIM PIN", "4321");
}

// The same SIM in a module that answers a wrong PIN with a plain "ERROR"
// and does not know "AT+CPINR".
void ApplyPinError(FakeModule& fm) {
    ApplyCellular(fm);
    SimAnswers answers;
    answers.plainError = true;
    AddSim(fm, "SIM PIN", "4321", answers);
}

// The wrong PIN again, in a module that tells the attempts left
// ("AT+CPINR"): three at the start.
void ApplyWrongPinCounted(FakeModule& fm) {
    ApplyCellular(fm);
    SimAnswers answers;
    answers.tellsAttempts = true;
    AddSim(fm, "SIM PIN", "4321", answers);
}

// The wrong PIN again, counted and told ("AT+CPINR"), in a module that never
// answers "AT+CPIN=" (the SIM counts the attempt all the same).
void ApplyWrongPinUnanswered(FakeModule& fm) {
    ApplyCellular(fm);
    SimAnswers answers;
    answers.tellsAttempts = true;
    answers.pinAnswer = "none";
    AddSim(fm, "SIM PIN", "4321", answers);
}

// A SIM that asks for its PIN and then answers "AT+CPIN=" with `line`
// without looking at the PIN: busy ("+CME ERROR: 14"), not inserted (10),
// failed (13).
void AddSimAnswering(FakeModule& fm, const std::string& line) {
    ApplyCellular(fm);
    SimAnswers answers;
    answers.pinAnswer = line;
    AddSim(fm, "SIM PIN", "1234", answers);
}
void ApplySimBusy(FakeModule& fm) {
    AddSimAnswering(fm, "+CME ERROR: 14");
}
void ApplySimNotInserted(FakeModule& fm) {
    AddSimAnswering(fm, "+CME ERROR: 10");
}
void ApplySimFailure(FakeModule& fm) {
    AddSimAnswering(fm, "+CME ERROR: 13");
}

// Asks for the SIM PIN "1234" with one attempt left, and says so
// ("AT+CPINR").
void ApplySimPinLastAttempt(FakeModule& fm) {
    ApplyCellular(fm);
    SimAnswers answers;
    answers.tellsAttempts = true;
    answers.attempts = 1;
    AddSim(fm, "SIM PIN", "1234", answers);
}

// --- messaging -------------------------------------------------------------

// One message in the SIM storage: the PDU that PDU mode lists, and the text
// mode's view of it.
struct StoredSms {
    int index;
    int status;                      // 0 received unread, 1 received read
    std::string alpha;               // the alpha field of the PDU-mode list
    std::string pdu;                 // SMS-DELIVER, service centre field "00" first
    std::string sender, stamp, text; // text mode: "+CMGL: i,"REC READ","<sender>",,"<stamp>"", then the text
    std::string header = {};         // PDU mode: the entry's header as listed, when it is not the usual one
};

struct SmsStore {
    std::mutex mutex;
    int format = 0; // AT+CMGF: 0 PDU, 1 text
    bool unquotedAlpha = false; // the Dorvane family lists the alpha field without quotes
    // Sent inside the PDU-mode list, between each entry's header and its PDU
    // (a URC the module gives while it lists), and once before the final OK.
    std::string urcInList;
    // Sent right after the "> " prompt of a send, before the module reads
    // (and echoes) the text: URCs that come while the text is awaited.
    std::string urcAtPrompt;
    std::vector<StoredSms> messages;
    int reference = 0;
};

// A GSM text, a UCS2 text and a PDU that does not decode (its user data is
// cut short), at indexes 1, 2 and 10. The third's alpha field is "OK": a
// reader that stops at those letters loses the list's end.
std::vector<StoredSms> InboxMessages() {
    return {
        {1, 1, "", "00040D91947116325476F800004230514103704014C8329BFD0699E5EF36888E2E83D26EF11B0F",
         "+4917612345678", "24/03/15,14:30:07+04", "Hello from the inbox"},
        {2, 0, "",
         "00040D91945111325476F8000842305141037040200047007200FC00DF006500200061007500730020004B00F6006C006E0"
         "02020AC",
         "+4915112345678", "24/03/15,14:30:07+04",
         "Gr\xFC\xDF"
         "e aus K\xF6ln ?"},
        {10, 1, "OK", "00040D91947116325476F80000423051410370401AC8329BFD06", "+4917612345678",
         "24/03/15,14:30:07+04", "Hello"},
    };
}

// Texts that read like result codes or the prompt: "OK", "ERROR", "> " and "0".
std::vector<StoredSms> TrickyMessages() {
    const char* sender = "+4917612345678";
    const char* stamp = "24/03/15,14:30:07+04";
    return {
        {1, 1, "", "00040D91947116325476F800004230514103704002CF25", sender, stamp, "OK"},
        {2, 1, "", "00040D91947116325476F80000423051410370400545A9F42905", sender, stamp, "ERROR"},
        {3, 1, "", "00040D91947116325476F8000042305141037040023E10", sender, stamp, "> "},
        {4, 1, "", "00040D91947116325476F80000423051410370400130", sender, stamp, "0"},
    };
}

std::string Digits(const std::string& s) {
    std::string d;
    for (char c : s)
        if (c >= '0' && c <= '9') d += c;
    return d;
}

bool IsHexText(const std::string& s) {
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return !s.empty();
}

// What a PDU-mode list says of a PDU: its octets without the service
// centre field.
int TpduOctets(const std::string& pdu) {
    if (pdu.size() < 2) return 0;
    const int smsc = std::stoi(pdu.substr(0, 2), nullptr, 16);
    return static_cast<int>(pdu.size() / 2) - 1 - smsc;
}

// The messaging commands over `store`: format, storage, service centre,
// list (PDU and text mode), delete, and send with its "> " prompt and input
// up to Ctrl-Z (ESC drops it). A PDU whose length does not match the one
// AT+CMGS gave is refused with "+CMS ERROR: 304", as a module does. The
// character set is the module's (AddCharacterSet).
void AddMessaging(FakeModule& fm, const std::shared_ptr<SmsStore>& store) {
    fm.SetHandler(
        "AT+CMGF=",
        [store](FakeModule& m, const std::string& line) {
            const std::string arg = line.substr(8);
            if (arg != "0" && arg != "1") return m.Error();
            std::lock_guard<std::mutex> g(store->mutex);
            store->format = arg[0] - '0';
            return m.Ok();
        },
        true);
    fm.SetHandler("AT+CMGF?", [store](FakeModule& m, const std::string&) {
        std::lock_guard<std::mutex> g(store->mutex);
        return m.InMode("\r\n+CMGF: " + std::to_string(store->format) + "\r\n\r\nOK\r\n");
    });
    auto storage = [store](FakeModule& m, const std::string& line) {
        std::lock_guard<std::mutex> g(store->mutex);
        const std::string n = std::to_string(store->messages.size());
        if (line == "AT+CPMS?" || line == "at+cpms?")
            return m.InMode("\r\n+CPMS: \"SM\"," + n + ",30,\"SM\"," + n + ",30,\"SM\"," + n +
                            ",30\r\n\r\nOK\r\n");
        return m.InMode("\r\n+CPMS: " + n + ",30," + n + ",30," + n + ",30\r\n\r\nOK\r\n");
    };
    fm.SetHandler("AT+CPMS=", storage, true);
    fm.SetHandler("AT+CPMS?", storage);
    fm.SetReply("AT+CSCA?", "\r\n+CSCA: \"+491710760000\",145\r\n\r\nOK\r\n");
    fm.SetHandler(
        "AT+CMGL",
        [store](FakeModule& m, const std::string& line) {
            const std::string arg = line.size() > 8 ? line.substr(8) : "";
            std::vector<std::string> entries;
            std::string urc;
            {
                std::lock_guard<std::mutex> g(store->mutex);
                urc = store->urcInList;
                const bool pduMode = store->format == 0;
                if (pduMode ? arg != "4" : !(arg.empty() || arg == "\"ALL\""))
                    return m.InMode("\r\n+CMS ERROR: 302\r\n");
                for (const StoredSms& sms : store->messages) {
                    std::string e = "+CMGL: " + std::to_string(sms.index) + ",";
                    if (pduMode && !sms.header.empty()) {
                        e = sms.header + "\r\n" + sms.pdu;
                    } else if (pduMode) {
                        const std::string alpha = store->unquotedAlpha ? sms.alpha : "\"" + sms.alpha + "\"";
                        e += std::to_string(sms.status) + "," + alpha + "," +
                             std::to_string(TpduOctets(sms.pdu)) + "\r\n" + urc + sms.pdu;
                    } else {
                        // A text that reads like a result code stands on a line
                        // of its own: text mode cannot tell them apart.
                        e += std::string(sms.status == 0 ? "\"REC UNREAD\"" : "\"REC READ\"") + ",\"" +
                             sms.sender + "\",,\"" + sms.stamp + "\"\r\n" + sms.text;
                    }
                    entries.push_back(e + "\r\n");
                }
            }
            // Entry by entry, a moment apart, as a module reads its storage.
            for (std::size_t i = 0; i < entries.size(); ++i) {
                m.SendUnsolicited(i == 0 && !m.Numeric() ? "\r\n" + entries[i] : entries[i]);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (!urc.empty()) m.SendUnsolicited(urc);
            return m.Ok();
        },
        true);
    // One message: text mode gives its header line and its text (which may
    // span lines), PDU mode its status, alpha, length and PDU.
    fm.SetHandler(
        "AT+CMGR=",
        [store](FakeModule& m, const std::string& line) {
            const std::string arg = line.substr(8);
            std::lock_guard<std::mutex> g(store->mutex);
            for (const StoredSms& sms : store->messages) {
                if (std::to_string(sms.index) != arg) continue;
                const std::string status = sms.status == 0 ? "\"REC UNREAD\"" : "\"REC READ\"";
                if (store->format == 1)
                    return m.InMode("\r\n+CMGR: " + status + ",\"" + sms.sender + "\",,\"" + sms.stamp +
                                    "\"\r\n" + sms.text + "\r\n\r\nOK\r\n");
                return m.InMode("\r\n+CMGR: " + std::to_string(sms.status) + ",\"" + sms.alpha + "\"," +
                                std::to_string(TpduOctets(sms.pdu)) + "\r\n" + sms.pdu + "\r\n\r\nOK\r\n");
            }
            return m.InMode("\r\n+CMS ERROR: 321\r\n");
        },
        true);
    fm.SetHandler(
        "AT+CMGD=",
        [store](FakeModule& m, const std::string& line) {
            const std::string arg = line.substr(8);
            std::lock_guard<std::mutex> g(store->mutex);
            for (auto it = store->messages.begin(); it != store->messages.end(); ++it) {
                if (std::to_string(it->index) == arg) {
                    store->messages.erase(it);
                    return m.Ok();
                }
            }
            return m.InMode("\r\n+CMS ERROR: 321\r\n");
        },
        true);
    fm.SetHandler(
        "AT+CMGS=",
        [store](FakeModule& m, const std::string& line) {
            const std::string arg = line.substr(8);
            int format;
            {
                std::lock_guard<std::mutex> g(store->mutex);
                format = store->format;
            }
            const bool textForm = !arg.empty() && arg[0] == '"';
            if (format == 1 ? !textForm : (textForm || Digits(arg) != arg || arg.empty()))
                return m.InMode("\r\n+CMS ERROR: 302\r\n");
            const int length = format == 0 ? std::stoi(arg) : 0;
            std::string atPrompt;
            {
                std::lock_guard<std::mutex> g(store->mutex);
                atPrompt = store->urcAtPrompt;
            }
            m.BeginTextInput([store, format, length](FakeModule& fm2, const std::string& text,
                                                     bool cancelled) {
                if (cancelled) return fm2.Ok();
                if (format == 0 && (!IsHexText(text) || text.size() % 2 != 0 || TpduOctets(text) != length))
                    return fm2.InMode("\r\n+CMS ERROR: 304\r\n");
                std::lock_guard<std::mutex> g(store->mutex);
                return fm2.InMode("\r\n+CMGS: " + std::to_string(++store->reference) + "\r\n\r\nOK\r\n");
            });
            return "\r\n> " + atPrompt;
        },
        true);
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

// A cellular module with an on-module file system and application
// framework (release 30.00.006, model KX-100):
//   "AT#SHDN"            OK, then nothing more (the module is off)
//   "AT#M2MCHDIR=..."    OK for "/mod", "/data/vrq/mod" and "..", ERROR for
//                        the upper-case form "\MOD"
//   "AT#M2MWRITE="n",s,1" the prompt "\r\n>>> ", then exactly s bytes of data
//                        (kept as the file n), then OK; a bad name or size
//                        gives ERROR
//   "AT#M2MRUN=2,"n""    OK when the file n is stored, else ERROR
//   "AT+M2M=4,10"        OK
void ApplyModuleFiles(FakeModule& fm) {
    ApplyCellular(fm);
    fm.SetReply("AT+CGMR", "\r\n30.00.006\r\n\r\nOK\r\n");
    fm.SetReply("AT#SWPKGV", "\r\n30.00.006-P1A.000100\r\nM0A.000100\r\n\r\nOK\r\n");
    fm.SetHandler("AT#SHDN", [](FakeModule& m, const std::string&) {
        m.SetSilent(true);
        return m.Ok();
    });
    fm.SetHandler(
        "AT#M2MCHDIR=",
        [](FakeModule& m, const std::string& line) {
            const std::string dir = line.substr(12);
            if (dir == "\"/mod\"" || dir == "\"/data/vrq/mod\"" || dir == "..") return m.Ok();
            return m.Error();
        },
        true);
    fm.SetHandler(
        "AT#M2MWRITE=",
        [](FakeModule& m, const std::string& line) {
            // "name",size,1
            const std::string args = line.substr(12);
            const size_t q = args.find('"', 1);
            if (args.empty() || args[0] != '"' || q == std::string::npos) return m.Error();
            const std::string name = args.substr(1, q - 1);
            const std::string rest = args.substr(q + 1);
            if (rest.size() < 4 || rest[0] != ',' || rest.compare(rest.size() - 2, 2, ",1") != 0)
                return m.Error();
            const std::string digits = rest.substr(1, rest.size() - 3);
            if (digits.empty() || digits.size() > 9 ||
                digits.find_first_not_of("0123456789") != std::string::npos)
                return m.Error();
            const size_t size = std::stoul(digits);
            if (size == 0) {
                m.StoreFile(name, "");
                return "\r\n>>> " + m.Ok();
            }
            m.BeginDataInput(size, [name](FakeModule& mm, const std::string& data) {
                mm.StoreFile(name, data);
                return mm.Ok();
            });
            return std::string("\r\n>>> ");
        },
        true);
    fm.SetHandler(
        "AT#M2MRUN=2,",
        [](FakeModule& m, const std::string& line) {
            std::string name = line.substr(12);
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
                name = name.substr(1, name.size() - 2);
            return m.HasFile(name) ? m.Ok() : m.Error();
        },
        true);
    fm.SetReply("AT+M2M=4,10", "\r\nOK\r\n");
}

// --- LTE bands and data consumption ------------------------------------------

// "AT#BND=?" answers `supported`; "AT#BND?" the current values, which start as
// `current` and become whatever "AT#BND=" sets.
void AddBands(FakeModule& fm, const std::string& supported, const std::string& current) {
    fm.SetReply("AT#BND=?", "\r\n#BND: " + supported + "\r\n\r\nOK\r\n");
    auto values = std::make_shared<std::pair<std::mutex, std::string>>();
    values->second = current;
    fm.SetHandler("AT#BND?", [values](FakeModule& m, const std::string&) {
        std::lock_guard<std::mutex> g(values->first);
        return m.InMode("\r\n#BND: " + values->second + "\r\n\r\nOK\r\n");
    });
    fm.SetHandler(
        "AT#BND=",
        [values](FakeModule& m, const std::string& line) {
            std::lock_guard<std::mutex> g(values->first);
            values->second = line.substr(7);
            return m.Ok();
        },
        true);
}

// Hexadecimal form: supports B1, B3, B7, B8, B20; B1, B3, B7, B8, B20 set.
void ApplyBandsHex(FakeModule& fm) {
    ApplyCellular(fm);
    AddBands(fm, "(0-5),(0-22),(800C5)", "5,0,800C5");
}

// A band list in neither form: a range whose maximum holds hexadecimal
// digits, and a current value that reads as hex and as decimal.
void ApplyBandsUnreadable(FakeModule& fm) {
    ApplyCellular(fm);
    AddBands(fm, "(0-5),(0-22),(1-800C5)", "5,0,80005");
}

// Decimal range form with the extended list: B3 to B8, B65 and B66; B1, B3
// and B66 set.
void ApplyBandsExtended(FakeModule& fm) {
    ApplyCellular(fm);
    AddBands(fm, "(0-5),(0-22),(1-252),(0),(1-3)", "5,0,5,0,2");
}

// The consumption settings of one module: mode, ten rules, five actions and
// the TCP alert destination, read back as they were last set.
struct ConsumeState {
    std::mutex mutex;
    std::string mode = "2,1,12";
    std::vector<std::string> rules = {
        "1,1,1,0,10,1",   "2,2,0,0,0,0",  "3,8,1,60,1000,2",         "4,4,1,0,5,3",
        "5,5,0,0,0,0",    "6,6,0,0,0,0",  "7,8,1,3600,5368709120,4", "8,9,1,0,7,5",
        "9,11,0,30,40,4", "10,12,0,0,0,0"};
    std::vector<std::string> actions = {"1,0,\"AT#BLOCKCONSUME=7,1\"",
                                        "1,0,\"AT+CMGF=1;#CMGS=+15550100,\"Limit reached\"\"",
                                        "0,0,\"AT#SGACT=1,1;#SSENDLINE=\"quota\"\"", "0,0,\"\"", "0,0,\"\""};
    std::string destination = "1,0,\"192.0.2.10\",5000,0";
};

// The text after "<command>=" of a set command.
std::string SetValue(const std::string& line) {
    const size_t eq = line.find('=');
    return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (true) {
        const size_t comma = s.find(',', pos);
        out.push_back(s.substr(pos, comma == std::string::npos ? comma : comma - pos));
        if (comma == std::string::npos) return out;
        pos = comma + 1;
    }
}

void AddConsume(FakeModule& fm, bool ip, const std::function<void(ConsumeState&)>& adjust = {}) {
    auto st = std::make_shared<ConsumeState>();
    if (adjust) adjust(*st);
    fm.SetHandler("AT#ENACONSUME?", [st](FakeModule& m, const std::string&) {
        std::lock_guard<std::mutex> g(st->mutex);
        return m.InMode("\r\n#ENACONSUME: " + st->mode + "\r\n\r\nOK\r\n");
    });
    fm.SetHandler(
        "AT#ENACONSUME=",
        [st](FakeModule& m, const std::string& line) {
            std::lock_guard<std::mutex> g(st->mutex);
            // What is not given stays.
            std::vector<std::string> now = Split(st->mode), given = Split(SetValue(line));
            for (size_t i = 0; i < given.size() && i < now.size(); ++i)
                now[i] = given[i];
            st->mode = now[0] + "," + now[1] + "," + now[2];
            return m.Ok();
        },
        true);
    fm.SetHandler("AT#CONSUMECFG?", [st](FakeModule& m, const std::string&) {
        std::lock_guard<std::mutex> g(st->mutex);
        std::string out = "\r\n";
        for (const std::string& r : st->rules)
            out += "#CONSUMECFG: " + r + "\r\n";
        return m.InMode(out + "\r\nOK\r\n");
    });
    fm.SetHandler(
        "AT#CONSUMECFG=",
        [st](FakeModule& m, const std::string& line) {
            std::lock_guard<std::mutex> g(st->mutex);
            const std::string v = SetValue(line);
            const int id = std::atoi(v.c_str());
            if (id < 1 || id > 10 || std::count(v.begin(), v.end(), ',') != 5) return m.Error();
            st->rules[static_cast<size_t>(id - 1)] = v;
            return m.Ok();
        },
        true);
    fm.SetHandler("AT#EVMONI?", [st](FakeModule& m, const std::string&) {
        std::lock_guard<std::mutex> g(st->mutex);
        std::string out = "\r\n";
        for (size_t i = 0; i < st->actions.size(); ++i)
            out += "#EVMONI: \"CONSUME" + std::to_string(i + 1) + "\"," + st->actions[i] + "\r\n";
        return m.InMode(out + "\r\nOK\r\n");
    });
    fm.SetHandler(
        "AT#EVMONI=",
        [st](FakeModule& m, const std::string& line) {
            std::lock_guard<std::mutex> g(st->mutex);
            std::string v = SetValue(line);
            if (v.rfind("\"CONSUME", 0) != 0 || v.size() < 11 || v[9] != '"' || v[8] < '1' || v[8] > '5')
                return m.Error();
            // The module takes the quote escapes of the stored command as quotes.
            std::string stored = v.substr(11);
            for (size_t p; (p = stored.find("\\22")) != std::string::npos;)
                stored.replace(p, 3, "\"");
            st->actions[static_cast<size_t>(v[8] - '1')] = stored;
            return m.Ok();
        },
        true);
    fm.SetReply("AT#ENAEVMONI=1", "\r\nOK\r\n");
    if (!ip) return;
    fm.SetHandler("AT#IPCONSUMECFG?", [st](FakeModule& m, const std::string&) {
        std::lock_guard<std::mutex> g(st->mutex);
        return m.InMode("\r\n#IPCONSUMECFG: " + st->destination + "\r\n\r\nOK\r\n");
    });
    fm.SetHandler(
        "AT#IPCONSUMECFG=",
        [st](FakeModule& m, const std::string& line) {
            std::lock_guard<std::mutex> g(st->mutex);
            st->destination = SetValue(line) + ",0";
            return m.Ok();
        },
        true);
}

// The cellular module with three messages stored (see InboxMessages).
void ApplySms(FakeModule& fm) {
    ApplyCellular(fm);
    auto store = std::make_shared<SmsStore>();
    store->messages = InboxMessages();
    AddMessaging(fm, store);
}

// A module of the Dorvane family: its list has the alpha field unquoted.
void ApplySmsDorvane(FakeModule& fm) {
    ApplyCellular(fm);
    fm.SetReply("AT+CGMI", "\r\nDorvane\r\n\r\nOK\r\n");
    auto store = std::make_shared<SmsStore>();
    store->messages = InboxMessages();
    store->unquotedAlpha = true;
    AddMessaging(fm, store);
}

// A module outside the Dorvane family that lists the alpha field bare (an
// empty one as ",,", which 27.005 allows), the three messages of "sms", and
// at index 12 an entry whose header has no length field.
void ApplySmsBareAlpha(FakeModule& fm) {
    ApplyCellular(fm);
    auto store = std::make_shared<SmsStore>();
    store->messages = InboxMessages();
    StoredSms odd = store->messages.front();
    odd.index = 12;
    odd.header = "+CMGL: 12,1,";
    store->messages.push_back(odd);
    store->unquotedAlpha = true;
    AddMessaging(fm, store);
}

// The three messages of "sms", listed by a module that gives `urc` between
// each entry's header and its PDU, and once more before the final OK.
void ApplySmsWithUrcInList(FakeModule& fm, const std::string& urc) {
    ApplyCellular(fm);
    auto store = std::make_shared<SmsStore>();
    store->messages = InboxMessages();
    store->urcInList = urc;
    AddMessaging(fm, store);
}
// A new message's index.
void ApplySmsUrcInList(FakeModule& fm) {
    ApplySmsWithUrcInList(fm, "\r\n+CMTI: \"SM\",11\r\n");
}
// URCs of two lines (27.005, PDU mode), each a header and its PDU: a
// message delivered to the terminal (from a sender none of the stored
// messages has, +4930111222333), a cell broadcast, a status report.
void ApplySmsCmtInList(FakeModule& fm) {
    ApplySmsWithUrcInList(
        fm, "\r\n+CMT: ,38\r\n00040D91940311212233F300004230514103704014C8329BFD0699E5EF36888E2E83D26EF11B0F\r\n");
}
// A vendor's own line (no name, in no table) where "sms-urc-in-list" has
// its URC: a module that finishes starting while it lists.
void ApplySmsVendorInList(FakeModule& fm) {
    ApplySmsWithUrcInList(fm, "\r\nPB DONE\r\n");
}
void ApplySmsCbmInList(FakeModule& fm) {
    ApplySmsWithUrcInList(fm, "\r\n+CBM: 11\r\n001000320111C8329BFD06\r\n");
}
void ApplySmsCdsInList(FakeModule& fm) {
    ApplySmsWithUrcInList(fm, "\r\n+CDS: 26\r\n0006230D91947116325476F8423051410370404230514103804000\r\n");
}

// Messages whose texts read like result codes (see TrickyMessages).
void ApplySmsTricky(FakeModule& fm) {
    ApplyCellular(fm);
    auto store = std::make_shared<SmsStore>();
    store->messages = TrickyMessages();
    AddMessaging(fm, store);
}

// A text-mode message whose text quotes an earlier one on a line that
// begins with "> " (index 1, "AT+CMGR=1"), beside the messages of "sms".
void ApplySmsQuoting(FakeModule& fm) {
    ApplyCellular(fm);
    auto store = std::make_shared<SmsStore>();
    store->messages = InboxMessages();
    store->messages[0].text = "Thanks for the numbers.\r\n> see below\r\nThey match.";
    AddMessaging(fm, store);
}

// "sms" whose send gives a new message's index and a RING between its
// "> " prompt and its echo of the text.
void ApplySmsUrcAtPrompt(FakeModule& fm) {
    ApplyCellular(fm);
    auto store = std::make_shared<SmsStore>();
    store->messages = InboxMessages();
    store->urcAtPrompt = "\r\n+CMTI: \"SM\",3\r\n\r\nRING\r\n";
    store->reference = 11;
    AddMessaging(fm, store);
}

// "sms" on a module whose factory and stored profiles have the echo off: it
// starts with the echo off, "ATZ", "AT&F" and a restart ("AT+CFUN=1,1": OK,
// then its start-up lines) switch it off again, and it never answers
// "AT+CMUTE".
void ApplyStoredEchoOff(FakeModule& fm) {
    ApplySms(fm);
    fm.SetEcho(false);
    fm.SetStoredProfile(false, false);
    fm.SetFactoryProfile(false, false);
    fm.SetRestartOn("AT+CFUN=1,1");
    fm.SetNeverAnswered("AT+CMUTE");
}

// A module with the consumption commands and TCP alerts (and the band
// commands of "bands-hex").
void ApplyConsume(FakeModule& fm) {
    ApplyBandsHex(fm);
    AddConsume(fm, true);
}

// "consume" whose rule 3 has a type, state and action the rule form has no
// choice for, and whose actions hold more than the action form makes: a
// block with the field after the enabled flag 1, a block behind a GPIO
// command, a TCP alert that closes its connection, a shutdown, and a TCP
// destination with other leading fields.
void ApplyConsumeOdd(FakeModule& fm) {
    ApplyBandsHex(fm);
    AddConsume(fm, true, [](ConsumeState& s) {
        s.rules[2] = "3,13,2,60,1000,7";
        s.actions = {"1,1,\"AT#BLOCKCONSUME=2,0\"", "1,0,\"AT#GPIO=1,1,1;#BLOCKCONSUME=2,0\"",
                     "1,0,\"AT#SGACT=1,1;#SSENDLINE=\"quota\";#SGACT=1,0\"", "1,0,\"AT#SHDN\"", "0,0,\"\""};
        s.destination = "2,1,\"192.0.2.10\",5000,0";
    });
}

// "consume" whose mode answer holds the mode alone: the probe (which needs
// only the OK) finds the commands, the read of the settings fails.
void ApplyConsumeUnreadable(FakeModule& fm) {
    ApplyConsume(fm);
    fm.SetReply("AT#ENACONSUME?", "\r\n#ENACONSUME: 2\r\n\r\nOK\r\n");
}

// The consumption commands without TCP alerts ("AT#IPCONSUMECFG?" is ERROR).
void ApplyConsumeNoIp(FakeModule& fm) {
    ApplyCellular(fm);
    AddConsume(fm, false);
}

// The cellular module with voice calls and the number storages
// (CallBook.h); an answered call is ended by the remote side after 8 s.
void ApplyPhonebook(FakeModule& fm) {
    ApplyCellular(fm);
    auto state = std::make_shared<callbook::State>();
    callbook::FillStorages(*state);
    state->hangUpAfterMs = 8000;
    callbook::AddCallBook(fm, state);
}

// "phonebook" whose SIM takes 40 digits and 18 characters and holds at 9 a
// contact longer than the entry dialog's own 20 and 14.
void ApplyPhonebookLong(FakeModule& fm) {
    ApplyCellular(fm);
    auto state = std::make_shared<callbook::State>();
    callbook::FillStorages(*state);
    state->hangUpAfterMs = 8000;
    state->textLimit = 18;
    state->storages["SM"][9] = {"+49301234567890123456789", 145, "Bartholomew Smythe"};
    callbook::AddCallBook(fm, state);
}

// "phonebook" on a module that does not take the character set "8859-1"
// (only "GSM", "IRA" and "UCS2").
void ApplyPhonebookIra(FakeModule& fm) {
    ApplyPhonebook(fm);
    fm.SetCharsets({"GSM", "IRA", "UCS2"});
}

// "phonebook" and "sms" on one module: the SIM phonebook, the last dialled
// numbers, calls and the three stored messages.
void ApplyMessaging(FakeModule& fm) {
    ApplyPhonebook(fm);
    auto store = std::make_shared<SmsStore>();
    store->messages = InboxMessages();
    AddMessaging(fm, store);
}

// "messaging" on a module whose SIM is not ready: "AT+CPIN?" is answered
// "+CPIN: NOT READY" (a state the SIM cannot be used in).
void ApplySimNotReady(FakeModule& fm) {
    ApplyMessaging(fm);
    fm.SetReply("AT+CPIN?", "\r\n+CPIN: NOT READY\r\n\r\nOK\r\n");
}

// The same, and the other side never ends an answered call: the call
// outlives the dialog's watch of about seven minutes.
void ApplyPhonebookHeld(FakeModule& fm) {
    ApplyCellular(fm);
    auto state = std::make_shared<callbook::State>();
    callbook::FillStorages(*state);
    callbook::AddCallBook(fm, state);
}

struct ProfileRow {
    const char* name;
    void (*apply)(FakeModule&);
};

const ProfileRow kProfiles[] = {
    {"basic", ApplyBasic},
    {"cellular", ApplyCellular},
    {"cellular-numeric", ApplyCellularNumeric},
    {"cellular-iccid-named", ApplyCellularIccidNamed},
    {"echo-refused", ApplyEchoRefused},
    {"silent", ApplySilent},
    {"ident-error", ApplyIdentError},
    {"bluetooth", ApplyBluetooth},
    {"wifi", ApplyWifi},
    {"wifi-wni", ApplyWifiWni},
    {"sim-pin", ApplySimPin},
    {"sim-pin2", ApplySimPin2},
    {"wrong-pin", ApplyWrongPin},
    {"pin-error", ApplyPinError},
    {"wrong-pin-counted", ApplyWrongPinCounted},
    {"wrong-pin-unanswered", ApplyWrongPinUnanswered},
    {"sim-busy", ApplySimBusy},
    {"sim-not-inserted", ApplySimNotInserted},
    {"sim-failure", ApplySimFailure},
    {"sim-pin-last-attempt", ApplySimPinLastAttempt},
    {"sim-pin-long", ApplySimPinLong},
    {"sms", ApplySms},
    {"sms-dorvane", ApplySmsDorvane},
    {"sms-bare-alpha", ApplySmsBareAlpha},
    {"sms-tricky", ApplySmsTricky},
    {"sms-quoting", ApplySmsQuoting},
    {"sms-urc-at-prompt", ApplySmsUrcAtPrompt},
    {"stored-echo-off", ApplyStoredEchoOff},
    {"sms-urc-in-list", ApplySmsUrcInList},
    {"sms-cmt-in-list", ApplySmsCmtInList},
    {"sms-vendor-in-list", ApplySmsVendorInList},
    {"sms-cbm-in-list", ApplySmsCbmInList},
    {"sms-cds-in-list", ApplySmsCdsInList},
    {"phonebook", ApplyPhonebook},
    {"phonebook-held", ApplyPhonebookHeld},
    {"phonebook-long", ApplyPhonebookLong},
    {"phonebook-ira", ApplyPhonebookIra},
    {"messaging", ApplyMessaging},
    {"sim-not-ready", ApplySimNotReady},
    {"bands-hex", ApplyBandsHex},
    {"bands-extended", ApplyBandsExtended},
    {"bands-unreadable", ApplyBandsUnreadable},
    {"consume", ApplyConsume},
    {"consume-odd", ApplyConsumeOdd},
    {"consume-noip", ApplyConsumeNoIp},
    {"consume-unreadable", ApplyConsumeUnreadable},
    {"module-files", ApplyModuleFiles},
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
