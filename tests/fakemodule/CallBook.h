// The fake module's voice calls and number storages: what the call dialog,
// the SIM phonebook and Disconnect's storage restore talk to.
//
//   "AT#DIALMODE=0"       OK
//   "ATD<number>;"        by `dial`: OK (the call is up), "BUSY", "NO ANSWER",
//                         "NO DIALTONE" (in numeric mode their digits) or an
//                         error result; the number goes to the top of
//                         the last dialled numbers ("LD")
//   "AT+CLCC"             the call while it is up ("+CLCC: 1,0,0,0,0,...")
//   "ATH", "AT+CHUP"      OK, the call is gone
//   "AT+CPBS?" / "=..."   the phonebook storage in use ("ME" at first), set
//   "AT+CPMS?" / "=..."   the message storage in use ("ME" at first), set
//   "AT+CPBR=?"           "+CPBR: (1-<size>),<numberLimit>,<textLimit>" of
//                         the storage in use (without `lengthsGiven` the
//                         range alone)
//   "AT+CPBW=?"           "+CPBW: (1-<size>),<numberLimit>,(129,145),
//                         <textLimit>" (without `writeLengthsGiven` the
//                         lengths left empty)
//   "AT+CPBR=<a>,<b>"     its entries in that range, one by one a moment
//                         apart, then OK
//   "AT+CPBW=<i>,\"<n>\",<t>,\"<name>\""  writes (no index: the first free
//                         place; a name over `textLimit` characters: +CME
//                         ERROR: 24, a number over `numberLimit` digits:
//                         +CME ERROR: 26, a name the character set cannot
//                         carry: +CME ERROR: 25)
//   "AT+CPBW=<i>"         clears the place
//
// Names are kept in Latin-1 and go in and out in the module's character set
// (FakeModule::Charset): "8859-1" as they are, "UCS2" as four hex digits a
// character, "IRA" and "GSM" in 7 bits (a character beyond them is listed
// as '?' and refused in a write).
//
// The SIM phonebook ("SM", 250 places) holds contacts named "OK", "ERROR"
// and "BOOKING", one whose name holds quotes and a comma, one whose number
// holds '*' and '#', and two whose numbers hold the pauses and the wait of
// 27.007 ("0301234,,12#", and "0301234p5w6" named "Zo\xEB" in Latin-1);
// "LD" (10 places) holds a few numbers as well.
// The remote side ends an answered call when a test calls RemoteHangUp
// ("NO CARRIER" at once) or, with `hangUpAfterMs`, once that time has passed
// (the module's own "NO CARRIER", or ahead of the answer to a command that
// comes first).
#pragma once

#include "tests/fakemodule/FakeModule.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace callbook {

struct Entry {
    std::string number;
    int type = 129;
    std::string name;
};

struct State {
    enum class Dial { Answer, Busy, NoAnswer, NoDialTone, Error };

    std::mutex mutex;
    std::string phonebookStorage = "ME";
    std::string messageStorage = "ME";
    std::map<std::string, std::map<int, Entry>> storages; // by storage name, by place
    std::map<std::string, int> sizes{{"SM", 250}, {"LD", 10}, {"ME", 100}};
    int numberLimit = 40; // digits a number may have (a leading '+' not counted)
    int textLimit = 14;   // characters a name may have
    bool lengthsGiven = true;      // in the "AT+CPBR=?" answer
    bool writeLengthsGiven = true; // in the "AT+CPBW=?" answer

    Dial dial = Dial::Answer;
    int hangUpAfterMs = -1; // -1: the remote side never ends the call by itself
    bool clcc = true;       // "AT+CLCC" is known (typed in the terminal)
    bool callUp = false;
    std::string callNumber;
    std::chrono::steady_clock::time_point endsAt;
    std::vector<std::string> dialled; // every number dialled, in order
};

// Changes the state while the module may be reading it on its own thread.
template <class F> void Change(State& state, F change) {
    std::lock_guard<std::mutex> g(state.mutex);
    change(state);
}

// The storages' first contents (see the header comment).
void FillStorages(State& state);
// Loads the rules into `fm` (over its current ones) and returns the state
// they share (`state`, or a new one with FillStorages done).
std::shared_ptr<State> AddCallBook(FakeModule& fm, std::shared_ptr<State> state = nullptr);
// The remote side hangs up now: "NO CARRIER" (its digit "3" in numeric
// mode), and the call is gone.
void RemoteHangUp(FakeModule& fm, State& state);

} // namespace callbook
