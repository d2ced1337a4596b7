// The network analyzer's reply book: what a cellular module answers about
// its registration, operators, network modes and cells, in one place for
// the fake module and for the parser tests (a reply shape that is wrong here
// would otherwise "pass" both).
//
// Replies are written as the module sends them after the echo of the
// command, in verbose form. `AddNetworkBook` loads them into a FakeModule as
// handlers over one NetworkState, which a test may change at any time: the
// registered technology (2G, 3G, 4G, none), the selection by hand or
// automatic, the current network mode and IoT technology, the shape of the
// 2G table, a cut operator-name table, a silent or slow operator scan.
// Selecting an operator, a mode or an IoT technology changes the state the
// way a module does, so a re-read shows the change.
#pragma once

#include "tests/fakemodule/FakeModule.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace netbook {

// --- replies (after the echo) ------------------------------------------------

inline const std::string kCregHome = "\r\n+CREG: 0,1\r\n\r\nOK\r\n";
// The SIM of the "cellular" profile is of network 310410.
inline const std::string kCopn = "\r\n+COPN: \"00101\",\"Test Network\"\r\n"
                                 "+COPN: \"00102\",\"Other Net\"\r\n"
                                 "+COPN: \"00103\",\"Barred Net\"\r\n"
                                 "+COPN: \"310410\",\"Home SIM Net\"\r\n\r\nOK\r\n";
inline const std::string kCops4G = "\r\n+COPS: 0,0,\"Test Network\",7\r\n\r\nOK\r\n";
inline const std::string kCopsScan =
    "\r\n+COPS: (2,\"Test Network\",\"TestNet\",\"00101\",7),(1,\"Other Net\",,\"00102\",2),"
    "(3,\"Barred Net\",\"BN\",\"00103\",0),(0,\"Unknown Net\",\"UN\",\"00104\"),,(0-4),(0-2)\r\n\r\nOK\r\n";
inline const std::string kWs46Test = "\r\n+WS46: (12,22,25,28,29,30,31)\r\n\r\nOK\r\n";
inline const std::string kIoTTest = "\r\n#WS46: (0-2)\r\n\r\nOK\r\n";

// The serving cell of each technology (AT#MONI with AT#MONI=0 selected).
inline const std::string kMoniServing2G =
    "\r\n#MONI: TestNet BSIC:62 RxQual:0 LAC:D8A0 Id:50F0 ARFCN:1016 PWR:-78dbm TA:0\r\n\r\nOK\r\n";
inline const std::string kMoniServing3G = "\r\n#MONI: TestNet PSC:123 RSCP:-85 LAC:D8A0 Id:50F0 EcIo:-5.5 "
                                          "UARFCN:10588 PWR:-79dbm DRX:64 SCR:1968\r\n\r\nOK\r\n";
inline const std::string kMoniServing4G =
    "\r\n#MONI: TestNet RSRP:-99 RSRQ:-7 TAC:D8A0 Id:0123456 EARFCN:6300 PWR:-68dbm DRX:64\r\n\r\nOK\r\n";

// The 2G cell table (AT#MONI with AT#MONI=7 selected). Most modules end a
// neighbour row with a blank before its CR LF; some end it right after C2.
inline const std::string kMoniTable2G =
    "\r\n#MONI: Cell  BSIC  LAC  CellId  ARFCN    Power  C1  C2  TA  RxQual  PLMN\r\n"
    "#MONI: S 62 D8A0 50F0 1016 -78dbm 30 30 0 0 Test Network\r\n"
    "#MONI: N1 61 D8A0 50F1 1020 -85dbm 22 22 \r\n"
    "#MONI: N2 60 D8A0 50F2 1005 -90dbm 17 17 \r\n\r\nOK\r\n";
inline const std::string kMoniTable2GNoBlank =
    "\r\n#MONI: Cell  BSIC  LAC  CellId  ARFCN    Power  C1  C2  TA  RxQual  PLMN\r\n"
    "#MONI: S 62 D8A0 50F0 1016 -78dbm 30 30 0 0 Test Network\r\n"
    "#MONI: N1 61 D8A0 50F1 1020 -85dbm 22 22\r\n"
    "#MONI: N2 60 D8A0 50F2 1005 -90dbm 17 17\r\n\r\nOK\r\n";
inline const std::string kMoniTable3G =
    "\r\n#MONI: TestNet PSC:123 RSCP:-85 LAC:D8A0 Id:50F0 EcIo:-5.5 "
    "UARFCN:10588 PWR:-79dbm DRX:64 SCR:1968\r\n"
    "#MONI: PSC:124 RSCP:-95 EcIo:-12.0 UARFCN:10588 SCR:1984\r\n"
    "#MONI: PSC:130 RSCP:-101 EcIo:-15.0 UARFCN:10563 SCR:2080\r\n\r\nOK\r\n";

// --- the fake's state ----------------------------------------------------------

struct NetworkState {
    std::mutex mutex;
    int cregStat = 1;
    int act = 7;      // technology registered on: 0 2G, 2 3G, 7 4G (8 CAT M1, 9 NB IoT); -1 none
    int copsMode = 0; // 0 automatic, 1 by hand
    std::string operatorName = "Test Network";
    int moniMode = 0;                  // 0 serving cell, 7 cell table
    std::string moniServing;           // the serving-cell reply when set (else the technology's)
    bool table2GBlank = true;          // neighbour rows end with a blank before CR LF
    bool copnComplete = true;          // false: the name table never ends with OK
    std::string scanReply = kCopsScan; // "" answers nothing
    int scanDelayMs = 0;               // the scan's reply comes this late (the AT+COPS=? handler)
    std::string ws46Test = kWs46Test;
    std::string iotTest = kIoTTest; // "" answers ERROR (no IoT technology)
    int ws46 = 25;
    int iot = 2;
};

// Changes the state while the module may be reading it on its own thread.
template <class F> void Change(NetworkState& state, F change) {
    std::lock_guard<std::mutex> g(state.mutex);
    change(state);
}

// Sends replies later without holding up the fake module's serving thread
// (an operator scan takes a minute on a real module). A test owns it and
// declares it after its FakeModule, so it ends first.
class Later {
public:
    explicit Later(FakeModule& fm) : m_fm(fm) {}
    ~Later() {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_stop = true;
        }
        m_cond.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }
    Later(const Later&) = delete;
    Later& operator=(const Later&) = delete;

    void Send(std::string bytes, int delayMs) {
        std::lock_guard<std::mutex> g(m_mutex);
        m_threads.emplace_back([this, bytes = std::move(bytes), delayMs] {
            std::unique_lock<std::mutex> l(m_mutex);
            if (m_cond.wait_for(l, std::chrono::milliseconds(delayMs), [this] { return m_stop; })) return;
            l.unlock();
            m_fm.SendUnsolicited(bytes);
        });
    }

private:
    FakeModule& m_fm;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

// Loads the analyzer's replies into `fm` (over its current rules). With a
// `later`, a scan whose state has a delay answers that late; without one it
// answers at once.
std::shared_ptr<NetworkState> AddNetworkBook(FakeModule& fm, std::shared_ptr<NetworkState> state = nullptr,
                                             std::weak_ptr<Later> later = {});

} // namespace netbook
