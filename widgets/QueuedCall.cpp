
#include "widgets/QueuedCall.h"
#include <mutex>

namespace {

// Recursive: a call dropped on the posting thread (a copy made while it is
// handed over) takes it again.
std::recursive_mutex& HandOver() {
    static std::recursive_mutex m;
    return m;
}

// The call as the event queue holds it: whoever runs or drops it takes the
// hand-over mutex first.
class Handed {
public:
    explicit Handed(std::function<void()> call) : m_call(std::move(call)) {}
    Handed(const Handed&) = default;
    Handed(Handed&&) = default;
    Handed& operator=(const Handed&) = delete;
    Handed& operator=(Handed&&) = delete;
    ~Handed() {
        std::lock_guard<std::recursive_mutex> g(HandOver());
        m_call = nullptr;
    }
    void operator()() {
        { std::lock_guard<std::recursive_mutex> g(HandOver()); }
        if (m_call) m_call();
    }

private:
    std::function<void()> m_call;
};

} // namespace

void PostToGui(QObject* target, std::function<void()> call) {
    if (target == nullptr) return;
    std::lock_guard<std::recursive_mutex> g(HandOver());
    QMetaObject::invokeMethod(target, Handed(std::move(call)), Qt::QueuedConnection);
}
