#include "MessageBox.h"

#include <cstdio>

namespace msg {

namespace {

std::mutex g_presenterMutex;
Presenter g_presenter;

} // namespace

int FirstButton(unsigned flags) {
    switch (flags & MB_TYPEMASK) {
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO:
        return IDYES;
    case MB_RETRYCANCEL:
        return IDRETRY;
    default:
        return IDOK;
    }
}

int SafeAnswer(unsigned flags) {
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
        return IDCANCEL;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_YESNO:
        return IDNO;
    default:
        return IDOK;
    }
}

Presenter SetPresenter(Presenter p) {
    std::lock_guard<std::mutex> g(g_presenterMutex);
    Presenter old = std::move(g_presenter);
    g_presenter = std::move(p);
    return old;
}

int Box(const std::string& text, const std::string& caption, unsigned flags) {
    return Box(text, caption, flags, nullptr);
}

int Box(const std::string& text, const std::string& caption, unsigned flags, const void* owner) {
    Presenter p;
    {
        std::lock_guard<std::mutex> g(g_presenterMutex);
        p = g_presenter;
    }
    Request r{text, caption, flags, owner};
    if (p) return p(r);
    std::fprintf(stderr, "%s%s%s\n", caption.c_str(), caption.empty() ? "" : ": ", text.c_str());
    return SafeAnswer(flags);
}

Recorder::Recorder() {
    m_previous = SetPresenter([this](const Request& r) { return Present(r); });
}

Recorder::~Recorder() {
    SetPresenter(std::move(m_previous));
}

int Recorder::Present(const Request& r) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_requests.push_back(r);
    if (!m_answers.empty()) {
        int a = m_answers.front();
        m_answers.erase(m_answers.begin());
        return a;
    }
    return FirstButton(r.flags);
}

void Recorder::QueueAnswer(int answer) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_answers.push_back(answer);
}

std::vector<Request> Recorder::Requests() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_requests;
}

std::vector<std::string> Recorder::Texts() const {
    std::lock_guard<std::mutex> g(m_mutex);
    std::vector<std::string> t;
    for (const auto& r : m_requests)
        t.push_back(r.text);
    return t;
}

size_t Recorder::Count() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_requests.size();
}

void Recorder::Clear() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_requests.clear();
    m_answers.clear();
}

} // namespace msg
