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
#include <mutex>
#include <thread>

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

    void Lock();
    bool TryLock();
    // Waits at most `ms` for the lock; true when taken. A waiter that must
    // also watch a flag (a stop) waits in such slices instead of spinning.
    // An `urgent` waiter (a call's hang-up) gets the lock before the others
    // that wait for it meanwhile.
    bool TryLockFor(int ms, bool urgent = false);
    void Unlock();

private:
    void CheckNotGuiThread() const;
    // Recursive by hand on a plain mutex and condition variable (rather than
    // a recursive timed mutex), so that every way of taking it, the timed
    // wait included, is a wait that thread checkers see.
    bool TakeIfFree(std::thread::id me, bool urgent);
    std::mutex m_state;
    std::condition_variable m_freed;
    std::thread::id m_owner;
    int m_depth = 0;
    int m_urgent = 0; // urgent waiters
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
