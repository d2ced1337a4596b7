/*
 * Answers a fake module's network commands from one shared NetworkState. AddNetworkBook registers
 * a handler for each command; a handler locks the state, builds or picks a reply and passes it
 * through InMode. Set commands store what later reads report: AT+COPS=1 changes what AT+COPS? and
 * AT#MONI answer, and AT#MONI=7 selects the form the next AT#MONI gives. The registration status
 * behind AT+CREG? is only read here, so selecting an operator leaves it as the test set it.
 */
#include "NetworkBook.h"

#include <cctype>
#include <cstdlib>

namespace netbook {

namespace {

// The operators the scan lists: name, numeric code, technology.
struct KnownOperator {
    const char* name;
    // Taken when the selection names no technology of its own.
    int act;
};
// A name offered by kCopsScan needs a row here too, or selecting it ends in +CME ERROR: 32. The
// scan gives "Unknown Net" no technology; here it gets 0.
const KnownOperator kKnown[] = {{"Test Network", 7}, {"Other Net", 2}, {"Barred Net", 0}, {"Unknown Net", 0}};

std::string CopsRead(const NetworkState& s) {
    // A negative technology means no operator, so the mode stands alone: "+COPS: 0" instead of
    // "+COPS: 0,0,"Test Network",7".
    if (s.act < 0) return "\r\n+COPS: " + std::to_string(s.copsMode) + "\r\n\r\nOK\r\n";
    return "\r\n+COPS: " + std::to_string(s.copsMode) + ",0,\"" + s.operatorName + "\"," +
           std::to_string(s.act) + "\r\n\r\nOK\r\n";
}

std::string Moni(const NetworkState& s) {
    const bool table = s.moniMode == 7;
    // A test's own serving reply replaces the built-in one for every technology, even none, but is
    // ignored while the cell table is selected.
    if (!table && !s.moniServing.empty()) return s.moniServing;
    switch (s.act) {
    case 0:
    case 1:
    case 3:
        return table ? (s.table2GBlank ? kMoniTable2G : kMoniTable2GNoBlank) : kMoniServing2G;
    case 2:
    case 4:
    case 5:
    case 6:
        return table ? kMoniTable3G : kMoniServing3G;
    case 7:
    case 8:
    case 9:
        return kMoniServing4G; // an LTE module has no cell table of this form
    default:
        // Reached with -1 (not registered) or an unlisted code: an empty #MONI line, still closed
        // by OK.
        return "\r\n#MONI: \r\n\r\nOK\r\n";
    }
}

// AT+COPS=1,0,"<name>"[,<act>]: registers on a listed, not barred operator.
std::string SelectByHand(NetworkState& s, const std::string& line) {
    const std::size_t open = line.find('"');
    // Without an opening quote, close becomes npos as well, so the one check below covers both
    // missing quotes.
    const std::size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close == std::string::npos) return "\r\nERROR\r\n";
    const std::string name = line.substr(open + 1, close - open - 1);
    for (const KnownOperator& k : kKnown) {
        // The whole long name must match, case included; the scan's short form "TestNet" falls
        // through to the error.
        if (name != k.name) continue;
        // Refused before anything is stored, so the earlier registration stays.
        if (name == "Barred Net") return "\r\n+CME ERROR: 32\r\n";
        s.copsMode = 1;
        s.operatorName = name;
        s.act = k.act;
        // A technology in the command overrides the table's: "Other Net" alone gives 2, "Other
        // Net",0 gives 0. A comma with nothing after it keeps the table's.
        if (close + 2 < line.size() && line[close + 1] == ',') s.act = std::atoi(line.c_str() + close + 2);
        return "\r\nOK\r\n";
    }
    return "\r\n+CME ERROR: 32\r\n";
}

// The value after '=' when it is one the test reply offers.
bool SetValue(const std::string& line, const std::string& offered, int* value) {
    // The target is written only on success, so a refused set leaves the old value to be read
    // back. With kWs46Test, AT+WS46=28 stores 28 and AT+WS46=99 is refused.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos || eq + 1 >= line.size() ||
        !std::isdigit(static_cast<unsigned char>(line[eq + 1])))
        return false;
    const std::string v = line.substr(eq + 1);
    if (offered.find(v) == std::string::npos && offered.find("0-2") == std::string::npos) return false;
    *value = std::atoi(v.c_str());
    return true;
}

} // namespace

// The handlers share ownership of the state, so it outlives the caller's pointer. The returned
// pointer is the one to use with Change, above all when null was passed and the state was made
// here.
std::shared_ptr<NetworkState> AddNetworkBook(FakeModule& fm, std::shared_ptr<NetworkState> state,
                                             std::weak_ptr<Later> later) {
    if (!state) state = std::make_shared<NetworkState>();
    auto st = state;
    // Turns a function of state and line into a handler that holds the state's mutex for the whole
    // call. Such a function must not call Change on the same state: the mutex is not recursive.
    auto with = [st](auto f) {
        return [st, f](FakeModule& m, const std::string& line) {
            std::lock_guard<std::mutex> g(st->mutex);
            return m.InMode(f(*st, line));
        };
    };
    fm.SetHandler("AT+CREG?", with([](NetworkState& s, const std::string&) {
                      return "\r\n+CREG: 0," + std::to_string(s.cregStat) + "\r\n\r\nOK\r\n";
                  }));
    fm.SetHandler("AT+COPN", with([](NetworkState& s, const std::string&) {
                      if (s.copnComplete) return kCopn;
                      // Cuts the six characters of CR LF, OK, CR LF; the last name row keeps its
                      // own line end.
                      return kCopn.substr(0, kCopn.size() - 6); // the final OK never comes
                  }));
    fm.SetHandler("AT+COPS?", with([](NetworkState& s, const std::string&) { return CopsRead(s); }));
    // Registered without the wrapper because it also needs the Later. The weak pointer does not
    // keep that object alive; once it is gone, the scan answers at once despite a delay.
    fm.SetHandler("AT+COPS=?", [st, later](FakeModule& m, const std::string&) {
        std::lock_guard<std::mutex> g(st->mutex);
        if (st->scanReply.empty()) return std::string();
        if (auto l = later.lock(); l && st->scanDelayMs > 0) {
            // Text and result form are fixed now, so a change made during the delay does not reach
            // this reply. The empty return below leaves the answer to the Later.
            l->Send(m.InMode(st->scanReply), st->scanDelayMs);
            return std::string();
        }
        return m.InMode(st->scanReply);
    });
    // Automatic selection registers on "Test Network" over 4G whatever was set before, even from
    // not registered.
    fm.SetHandler("AT+COPS=0", with([](NetworkState& s, const std::string&) {
                      s.copsMode = 0;
                      s.operatorName = "Test Network";
                      s.act = 7;
                      return std::string("\r\nOK\r\n");
                  }));
    fm.SetHandler("AT+COPS=1,", with(SelectByHand), true);
    fm.SetHandler("AT#MONI=0", with([](NetworkState& s, const std::string&) {
                      s.moniMode = 0;
                      return std::string("\r\nOK\r\n");
                  }));
    fm.SetHandler("AT#MONI=7", with([](NetworkState& s, const std::string&) {
                      s.moniMode = 7;
                      return std::string("\r\nOK\r\n");
                  }));
    fm.SetHandler("AT#MONI", with([](NetworkState& s, const std::string&) { return Moni(s); }));
    fm.SetHandler("AT+WS46=?", with([](NetworkState& s, const std::string&) { return s.ws46Test; }));
    fm.SetHandler("AT+WS46?", with([](NetworkState& s, const std::string&) {
                      return "\r\n+WS46: " + std::to_string(s.ws46) + "\r\n\r\nOK\r\n";
                  }));
    // The test reply doubles as the list of accepted values, so a test that changes ws46Test also
    // changes what can be set.
    fm.SetHandler("AT+WS46=", with([](NetworkState& s, const std::string& line) {
                      return SetValue(line, s.ws46Test, &s.ws46) ? std::string("\r\nOK\r\n")
                                                                 : std::string("\r\nERROR\r\n");
                  }),
                  true);
    // An empty iotTest turns the test, read and set forms of AT#WS46 into ERROR together; AT+WS46
    // is not affected.
    fm.SetHandler("AT#WS46=?", with([](NetworkState& s, const std::string&) {
                      return s.iotTest.empty() ? std::string("\r\nERROR\r\n") : s.iotTest;
                  }));
    fm.SetHandler("AT#WS46?", with([](NetworkState& s, const std::string&) {
                      if (s.iotTest.empty()) return std::string("\r\nERROR\r\n");
                      return "\r\n#WS46: " + std::to_string(s.iot) + "\r\n\r\nOK\r\n";
                  }));
    fm.SetHandler("AT#WS46=", with([](NetworkState& s, const std::string& line) {
                      if (s.iotTest.empty()) return std::string("\r\nERROR\r\n");
                      return SetValue(line, s.iotTest, &s.iot) ? std::string("\r\nOK\r\n")
                                                               : std::string("\r\nERROR\r\n");
                  }),
                  true);
    return state;
}

} // namespace netbook
