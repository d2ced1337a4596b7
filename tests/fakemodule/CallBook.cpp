/*
 * Teaches a FakeModule to answer dialling, hang-up and phonebook commands from one shared State.
 * AddCallBook registers the handlers and a ticker, and they all hold the same State pointer and
 * take its mutex before they look at it. A dial command marks the call as up, and it goes down
 * through a hang-up command, RemoteHangUp, or DueEnd once its time has passed. The phonebook
 * commands work on whichever storage was selected last, with Write checking a new entry completely
 * before it is stored.
 */
#include "tests/fakemodule/CallBook.h"

#include <cctype>
#include <thread>

namespace callbook {

namespace {

// Stands guard before the std::stoi calls below. It refuses an empty text, a sign or a blank, so
// "+5" and "" both give false although stoi would take the first and throw on the second.
bool AllDigits(const std::string& s) {
    if (s.empty()) return false;
    // The cast matters for bytes such as 0xEB: as a negative char they would be outside what
    // isdigit accepts.
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The quoted storage name of `arg` ("\"SM\"" gives "SM"); "" when none.
std::string QuotedName(const std::string& arg) {
    if (arg.size() < 2 || arg[0] != '"') return "";
    // The search starts at 1 to pass the opening quote. For "\"SM\",1" the closing quote is at 3,
    // so two characters are taken and whatever follows is ignored.
    const std::size_t close = arg.find('"', 1);
    return close == std::string::npos ? "" : arg.substr(1, close - 1);
}

// The remote side's end of an answered call, once its time has come: the
// "NO CARRIER" goes out ahead of whatever answers the command.
std::string DueEnd(State& s) {
    // A negative hangUpAfterMs switches the timed end off, whatever endsAt holds. The caller must
    // hold the state's mutex.
    if (!s.callUp || s.hangUpAfterMs < 0 || std::chrono::steady_clock::now() < s.endsAt) return "";
    // Clearing the flag here makes the end be reported once, by the ticker or by the next command,
    // whichever comes first.
    s.callUp = false;
    return "\r\nNO CARRIER\r\n";
}

// A name kept in Latin-1 as the module gives it in `charset`.
std::string NameOut(const std::string& name, const std::string& charset) {
    std::string out;
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (charset == "8859-1") {
            out += ch;
        } else if (charset == "UCS2") {
            static constexpr char kHex[] = "0123456789ABCDEF";
            // Latin-1 codes equal the first 256 Unicode code points, so the upper byte is zero:
            // 0xEB comes out as "00EB".
            out += "00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += c >= 0x20 && c < 0x7F ? ch : '?';
        }
    }
    return out;
}

// A name written in `charset` as kept in Latin-1; false when it holds what
// the set cannot carry.
bool NameIn(const std::string& written, const std::string& charset, std::string& name) {
    // After a false return `name` may hold the characters decoded before the bad one, so the
    // caller has to discard it.
    name.clear();
    if (charset == "8859-1") {
        name = written;
        return true;
    }
    if (charset == "UCS2") {
        // Four digits make one character. An empty name passes, since 0 is a multiple of 4.
        if (written.size() % 4 != 0) return false;
        for (std::size_t i = 0; i < written.size(); i += 4) {
            const std::string unit = written.substr(i, 4);
            // Checked before the conversion because stoul would also take a sign, leading blanks
            // or a "0x" prefix, so "0x1F" would pass as a character.
            if (unit.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
            const unsigned long u = std::stoul(unit, nullptr, 16);
            // Anything above 0xFF has no place in Latin-1: "00EB" is kept as 0xEB, while "20AC" is
            // refused.
            if (u > 0xFF) return false;
            name += static_cast<char>(u);
        }
        return true;
    }
    for (char ch : written) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7F) return false;
    }
    name = written;
    return true;
}

// Quotes inside the name are not escaped: place 6 of "SM" is listed with the name "Dr. "Who", Jr"
// between its outer quotes. A reader has to look for the last quote of the line. The number goes
// out unconverted in every character set.
std::string EntryLine(int place, const Entry& e, const std::string& charset) {
    return "+CPBR: " + std::to_string(place) + ",\"" + e.number + "\"," + std::to_string(e.type) + ",\"" +
           NameOut(e.name, charset) + "\"\r\n";
}

// "AT+CPBW=..." over the storage in use.
std::string Write(FakeModule& m, State& s, const std::string& arg) {
    std::map<int, Entry>& store = s.storages[s.phonebookStorage];
    // The count comes first because reading `sizes` with [] would add a storage of size 0. A
    // storage without a size gets 100 places.
    const int size = s.sizes.count(s.phonebookStorage) ? s.sizes[s.phonebookStorage] : 100;
    const std::size_t comma = arg.find(',');
    // An argument without a comma clears a place. Clearing one that is already empty also gives
    // OK.
    if (comma == std::string::npos) {
        if (!AllDigits(arg)) return m.Error();
        store.erase(std::stoi(arg));
        return m.Ok();
    }
    const std::string index = arg.substr(0, comma);
    std::string rest = arg.substr(comma + 1);
    // "\"<number>\",<type>,\"<name>\"": the name runs to the line's last quote.
    if (rest.size() < 2 || rest[0] != '"') return m.Error();
    // The number ends at the next quote, so it cannot hold one itself. In
    // "5,\"5551234\",129,\"OK\"" the rest begins with a quote at 0 and the closing one is at 8,
    // which gives the seven digits between them.
    const std::size_t numberEnd = rest.find('"', 1);
    if (numberEnd == std::string::npos || numberEnd + 1 >= rest.size() || rest[numberEnd + 1] != ',')
        return m.Error();
    Entry e;
    e.number = rest.substr(1, numberEnd - 1);
    // Steps over the closing quote and the comma, leaving "129,\"OK\"" in that example.
    rest = rest.substr(numberEnd + 2);
    const std::size_t typeEnd = rest.find(',');
    if (typeEnd == std::string::npos || !AllDigits(rest.substr(0, typeEnd))) return m.Error();
    e.type = std::stoi(rest.substr(0, typeEnd));
    rest = rest.substr(typeEnd + 1);
    // The size test catches a lone quote, which would count as both the first and the last
    // character.
    if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') return m.Error();
    if (!NameIn(rest.substr(1, rest.size() - 2), m.Charset(), e.name)) return m.InMode("\r\n+CME ERROR: 25\r\n");
    // Measured after decoding, so a UCS2 name of 56 hex digits is 14 characters and just fits the
    // default limit.
    if (static_cast<int>(e.name.size()) > s.textLimit) return m.InMode("\r\n+CME ERROR: 24\r\n");
    // "+4917012345" counts as 10. Characters other than a leading '+' all count, including '*' and
    // pauses.
    const std::size_t digits = e.number.size() - (!e.number.empty() && e.number[0] == '+' ? 1 : 0);
    if (static_cast<int>(digits) > s.numberLimit) return m.InMode("\r\n+CME ERROR: 26\r\n");
    int place = 0;
    // Takes the lowest gap. With the first contents of "SM" that is place 5; when every place is
    // taken the loop ends at size + 1 and the write is refused.
    if (index.empty()) {
        for (place = 1; place <= size && store.count(place) != 0; ++place) {
        }
        if (place > size) return m.InMode("\r\n+CME ERROR: 20\r\n");
    } else {
        if (!AllDigits(index)) return m.Error();
        place = std::stoi(index);
        if (place < 1 || place > size) return m.InMode("\r\n+CME ERROR: 21\r\n");
    }
    // Reached after all checks, so a refused write leaves the storage as it was. An entry already
    // at this place is replaced.
    store[place] = e;
    return m.Ok();
}

} // namespace

// Takes no lock, so a state already in use by a module needs its mutex held around the call.
// Existing contents of the three storages are replaced. "SM" leaves places 5, 7 and 9 empty, so
// places do not run on without gaps.
void FillStorages(State& s) {
    s.storages["SM"] = {
        {1, {"+4917012345", 145, "Alice"}},       {2, {"5551234", 129, "OK"}},
        {3, {"5555678", 129, "ERROR"}},           {4, {"5550000", 129, "BOOKING"}},
        {6, {"5551111", 129, "Dr. \"Who\", Jr"}}, {8, {"*100#", 129, "Balance"}},
        {10, {"0301234,,12#", 129, "Voicemail"}}, {11, {"0301234p5w6", 129, "Zo\xEB"}},
    };
    s.storages["LD"] = {
        {1, {"+4930123456", 145, "BOOKING"}}, {2, {"5551234", 129, "OK"}},       {3, {"123", 129, ""}},
        {4, {"*100#", 129, "Balance"}},       {5, {"5557777", 129, "A, \"B\""}},
    };
    s.storages["ME"] = {};
}

void RemoteHangUp(FakeModule& fm, State& state) {
    {
        // The lock covers the flag and is released before sending: a write can wait on a full pty,
        // and the handlers need this mutex meanwhile. Whoever clears `callUp` sends the "NO
        // CARRIER", so it does not go out twice.
        std::lock_guard<std::mutex> g(state.mutex);
        if (!state.callUp) return;
        state.callUp = false;
    }
    fm.SendUnsolicited(fm.InMode("\r\nNO CARRIER\r\n"));
}

// A state passed in is used with the contents it has, so entries survive when the rules are loaded
// again.
std::shared_ptr<State> AddCallBook(FakeModule& fm, std::shared_ptr<State> state) {
    if (!state) {
        state = std::make_shared<State>();
        FillStorages(*state);
    }
    auto st = state;
    // The other side ends an answered call in its own time.
    fm.SetTicker([st](FakeModule& m) {
        std::lock_guard<std::mutex> g(st->mutex);
        const std::string end = DueEnd(*st);
        return end.empty() ? end : m.InMode(end);
    });
    // A handler under the state's lock; `f` gives the reply in verbose form.
    auto with = [st](auto f) {
        return [st, f](FakeModule& m, const std::string& line) {
            std::lock_guard<std::mutex> g(st->mutex);
            const std::string end = DueEnd(*st);
            return end + f(m, *st, line);
        };
    };
    // An exact rule wins over a prefix rule in FindRule, so one left here would hide the
    // "AT+CPBR=" handler for this range.
    fm.RemoveReply("AT+CPBR=1,2");
    fm.SetHandler("AT#DIALMODE=", with([](FakeModule& m, State&, const std::string&) { return m.Ok(); }),
                  true);
    fm.SetHandler("ATD", with([](FakeModule& m, State& s, const std::string& line) -> std::string {
                      const std::string arg = line.substr(3);
                      if (arg.size() < 2 || arg.back() != ';') return m.Error(); // voice calls only
                      const std::string number = arg.substr(0, arg.size() - 1);
                      // Logged before the outcome is chosen, so busy and failed calls are listed
                      // too.
                      s.dialled.push_back(number);
                      // The last dialled numbers: the newest first.
                      std::map<int, Entry>& ld = s.storages["LD"];
                      std::map<int, Entry> moved;
                      // Shifts into a second map, because moving entries in place would overwrite
                      // the next one. With 10 places, 9 moves to 10 and the old 10 drops out.
                      for (const auto& [place, e] : ld)
                          if (place < s.sizes["LD"]) moved[place + 1] = e;
                      moved[1] = Entry{number, number[0] == '+' ? 145 : 129, ""};
                      ld = moved;
                      switch (s.dial) {
                      case State::Dial::Answer:
                          s.callUp = true;
                          s.callNumber = number;
                          // With the default of -1 this lies in the past, which DueEnd ignores.
                          // With 0 the call ends at the next tick or command.
                          s.endsAt =
                              std::chrono::steady_clock::now() + std::chrono::milliseconds(s.hangUpAfterMs);
                          return m.Ok();
                      case State::Dial::Busy:
                          return m.InMode("\r\nBUSY\r\n");
                      case State::Dial::NoAnswer:
                          return m.InMode("\r\nNO ANSWER\r\n");
                      case State::Dial::NoDialTone:
                          return m.InMode("\r\nNO DIALTONE\r\n");
                      case State::Dial::Error:
                          return m.InMode("\r\n+CME ERROR: 30\r\n");
                      }
                      return m.Error();
                  }),
                  true);
    // With `clcc` off the command fails even during a call; with it on and no call up the list is
    // empty and a plain OK comes back.
    fm.SetHandler("AT+CLCC", with([](FakeModule& m, State& s, const std::string&) -> std::string {
                      if (!s.clcc) return m.Error();
                      if (!s.callUp) return m.Ok();
                      return m.InMode("\r\n+CLCC: 1,0,0,0,0,\"" + s.callNumber + "\"," +
                                      (s.callNumber[0] == '+' ? "145" : "129") + "\r\n\r\nOK\r\n");
                  }));
    // Gives OK without a call as well. As a prefix rule it also takes "ATH0".
    fm.SetHandler("ATH", with([](FakeModule& m, State& s, const std::string&) {
                      s.callUp = false;
                      return m.Ok();
                  }),
                  true);
    fm.SetHandler("AT+CHUP", with([](FakeModule& m, State& s, const std::string&) {
                      s.callUp = false;
                      return m.Ok();
                  }));
    fm.SetHandler("AT+CPBS?", with([](FakeModule& m, State& s, const std::string&) {
                      const std::string& n = s.phonebookStorage;
                      // Used places, then the total: "SM" as first filled gives "\"SM\",8,250".
                      return m.InMode("\r\n+CPBS: \"" + n + "\"," + std::to_string(s.storages[n].size()) +
                                      "," + std::to_string(s.sizes[n]) + "\r\n\r\nOK\r\n");
                  }));
    fm.SetHandler("AT+CPBS=", with([](FakeModule& m, State& s, const std::string& line) {
                      const std::string name = QuotedName(line.substr(8));
                      // `sizes` decides which storages exist. The comparison is by exact case, and
                      // an unquoted argument becomes "", which is refused unless a size is set for
                      // it.
                      if (s.sizes.count(name) == 0) return m.InMode("\r\n+CME ERROR: 3\r\n");
                      s.phonebookStorage = name;
                      return m.Ok();
                  }),
                  true);
    fm.SetHandler("AT+CPMS?", with([](FakeModule& m, State& s, const std::string&) {
                      const std::string n = "\"" + s.messageStorage + "\",0,30";
                      return m.InMode("\r\n+CPMS: " + n + "," + n + "," + n + "\r\n\r\nOK\r\n");
                  }));
    fm.SetHandler("AT+CPMS=", with([](FakeModule& m, State& s, const std::string& line) {
                      // The first quoted name is used, so a command naming three storages sets
                      // just that one.
                      const std::string name = QuotedName(line.substr(8));
                      if (name != "SM" && name != "ME" && name != "MT")
                          return m.InMode("\r\n+CMS ERROR: 302\r\n");
                      s.messageStorage = name;
                      return m.InMode("\r\n+CPMS: 0,30,0,30,0,30\r\n\r\nOK\r\n");
                  }),
                  true);
    // An exact rule, so the test form does not fall to the "AT+CPBR=" prefix handler below.
    fm.SetHandler("AT+CPBR=?", with([](FakeModule& m, State& s, const std::string&) {
                      const std::string lengths = s.lengthsGiven ? "," + std::to_string(s.numberLimit) + "," +
                                                                       std::to_string(s.textLimit)
                                                                 : "";
                      return m.InMode("\r\n+CPBR: (1-" + std::to_string(s.sizes[s.phonebookStorage]) + ")" +
                                      lengths + "\r\n\r\nOK\r\n");
                  }));
    fm.SetHandler("AT+CPBW=?", with([](FakeModule& m, State& s, const std::string&) {
                      const std::string number = s.writeLengthsGiven ? std::to_string(s.numberLimit) : "";
                      const std::string text = s.writeLengthsGiven ? std::to_string(s.textLimit) : "";
                      return m.InMode("\r\n+CPBW: (1-" + std::to_string(s.sizes[s.phonebookStorage]) + ")," +
                                      number + ",(129,145)," + text + "\r\n\r\nOK\r\n");
                  }));
    // Registered without `with` because it pauses between entries: the lines are built under the
    // lock and sent after it, so a test can change the state or hang up during a long listing.
    fm.SetHandler(
        "AT+CPBR=",
        [st](FakeModule& m, const std::string& line) {
            std::vector<std::string> lines;
            std::string end;
            const std::string charset = m.Charset();
            {
                std::lock_guard<std::mutex> g(st->mutex);
                end = DueEnd(*st);
                const std::string arg = line.substr(8);
                const std::size_t comma = arg.find(',');
                const std::string a = arg.substr(0, comma);
                // Without a comma both ends are the same, so "AT+CPBR=5" reads place 5 alone.
                const std::string b = comma == std::string::npos ? a : arg.substr(comma + 1);
                if (!AllDigits(a) || !AllDigits(b)) return m.Error();
                const int first = std::stoi(a), last = std::stoi(b);
                // The map is ordered by place. Empty places are skipped, and a range with nothing
                // in it, or with its ends reversed, gives just the OK.
                for (const auto& [place, e] : st->storages[st->phonebookStorage])
                    if (place >= first && place <= last) lines.push_back(EntryLine(place, e, charset));
            }
            if (!end.empty()) m.SendUnsolicited(end);
            // Entry by entry, a moment apart, as a module reads its SIM: a
            // reader that stops at the letters "OK" loses the rest.
            for (std::size_t i = 0; i < lines.size(); ++i) {
                // In verbose mode a line break opens the listing once; numeric mode has none, as
                // in InMode.
                m.SendUnsolicited(i == 0 && !m.Numeric() ? "\r\n" + lines[i] : lines[i]);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return m.Ok();
        },
        true);
    fm.SetHandler("AT+CPBW=", with([](FakeModule& m, State& s, const std::string& line) {
                      return Write(m, s, line.substr(8));
                  }),
                  true);
    return state;
}

} // namespace callbook
