// The program-wide lock on AT exchanges and the scoped guard that takes it.
//
// An operation that writes commands and waits for their answers holds
// `g_csATExchange` from before its first write until its last answer came,
// so that one operation has the module at a time (the port's one reader
// reads meanwhile, as always, and hands the answers over). The lock is recursive: an exchange that holds it may call another
// exchange that takes it too, and must release it as often as it took it.
//
// Rules: never wait for the GUI thread while holding this lock (no blocking
// queued calls, no modal boxes from a worker), and the GUI thread never takes
// or waits for it: what the windows ask of the module runs on the exchange
// worker. In a debug build a GUI thread that takes `g_csATExchange` ends the
// program at once with a message (the main window tells which thread is the
// GUI thread while it lives).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {
// The calling thread runs the windows (on: while a main window lives on it;
// calls nest).
void MarkGuiThread(bool on);
bool OnGuiThread();
// Ends the program with a message: the GUI thread was about to wait for the
// exchange lock.
[[noreturn]] void GuiThreadTookExchangeLock();
} // namespace plat

class CCriticalSection {
public:
    CCriticalSection() = default;
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    // Every wait for the lock takes a place in one line: when the lock comes
    // free it goes to the first urgent waiter (a call's hang-up), else to the
    // waiter that came first. The holder may take it again at once.
    void Lock();
    // Takes it when it is free and nobody waits in line (or this thread holds it).
    bool TryLock();
    // Waits at most `ms` for the lock; true when taken. The place in line
    // goes with the wait: a waiter that must watch a flag meanwhile uses
    // LockUnless, which keeps its place between its looks.
    bool TryLockFor(int ms, bool urgent = false);
    // Waits for the lock until it is taken (true) or `stop` says stop
    // (false: the place in line is given up, nothing is held). `stop` is
    // asked at once and then every `sliceMs` while the waiter keeps its
    // place: nobody who came later takes the lock in between (an urgent
    // waiter stays ahead of every plain one).
    bool LockUnless(const std::function<bool()>& stop, bool urgent = false, int sliceMs = 10);
    void Unlock();
    // Waits in line now (tests).
    int Waiting() const;

private:
    struct Place {
        std::uint64_t ticket;
        bool urgent;
    };
    void CheckNotGuiThread() const;
    // Recursive by hand on a plain mutex and condition variable (rather than
    // a recursive timed mutex), so that every way of taking it, the timed
    // wait included, is a wait that thread checkers see. With m_state held:
    std::uint64_t Enter(bool urgent);
    void Leave(std::uint64_t ticket);
    // The lock is taken for `me` when this thread holds it, or it is free and
    // `ticket` is first in line (it then leaves the line).
    bool TakeIfFirst(std::thread::id me, std::uint64_t ticket);
    mutable std::mutex m_state;
    std::condition_variable m_freed;
    std::thread::id m_owner;
    int m_depth = 0;
    std::uint64_t m_nextTicket = 0;
    std::vector<Place> m_line; // in the order they came
};

// Scoped guard: constructed unlocked on a lock (or locked at once when asked),
// Lock() waits without limit, Unlock() releases early, and the destructor
// releases what this guard still holds.
class CSingleLock {
public:
    explicit CSingleLock(CCriticalSection* cs, bool lockNow = false) : m_pCs(cs) {
        if (lockNow) Lock();
    }
    ~CSingleLock() {
        if (m_bLocked) Unlock();
    }
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

    void Lock() {
        if (m_pCs != nullptr && !m_bLocked) {
            m_pCs->Lock();
            m_bLocked = true;
        }
    }
    void Unlock() {
        if (m_pCs != nullptr && m_bLocked) {
            m_bLocked = false;
            m_pCs->Unlock();
        }
    }
    bool IsLocked() const { return m_bLocked; }

private:
    CCriticalSection* m_pCs;
    bool m_bLocked = false;
};

// The one lock on AT exchanges of the whole process.
extern CCriticalSection g_csATExchange;
