// The one funnel for message boxes.
//
// Every box the program shows goes through msg::Box. The GUI installs a
// presenter that shows a real dialog; tests install a Recorder, which keeps
// every request and answers from a script instead of blocking. Without any
// presenter the text goes to stderr and the refusing choice is the answer.
//
// msg::Box may be called from any thread. A presenter must not block a
// non-GUI caller on the GUI thread (see ExchangeLock.h): the GUI presenter
// shows such boxes without waiting and answers with the safe choice.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace msg {

// Button sets (low four bits of the flags).
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_TYPEMASK = 0xF;
// Icons.
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_ICONMASK = 0xF0;
// The default button (the one Enter presses): the first, or the second of
// the set (No of Yes/No, Cancel of OK/Cancel).
constexpr unsigned MB_DEFBUTTON1 = 0x000;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_DEFMASK = 0xF00;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

struct Request {
    std::string text;
    std::string caption;
    unsigned flags = MB_OK;
    // The window that asked (a widget, as an opaque pointer): the box comes
    // up over it while it is shown. Null: the presenter chooses.
    const void* owner = nullptr;
};

using Presenter = std::function<int(const Request&)>;

// Shows a box and returns the button pressed.
int Box(const std::string& text, const std::string& caption = "", unsigned flags = MB_OK);
// The same over the window `owner` (see Request::owner).
int Box(const std::string& text, const std::string& caption, unsigned flags, const void* owner);

// The answer a box gets when nobody can be asked: OK for a plain box, and the
// refusing choice (Cancel / No) for anything that asks a question.
int SafeAnswer(unsigned flags);
// The first button of the set (OK, Abort, Yes, Retry).
int FirstButton(unsigned flags);

// Installs a presenter and returns the one it replaces (empty = stderr).
Presenter SetPresenter(Presenter p);

// Records every box while it lives; restores the previous presenter after.
class Recorder {
public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Answers given in order to the next boxes; after they run out, each box
    // gets its first button.
    void QueueAnswer(int answer);
    std::vector<Request> Requests() const;
    std::vector<std::string> Texts() const;
    size_t Count() const;
    void Clear();

private:
    int Present(const Request& r);
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::vector<int> m_answers;
    Presenter m_previous;
};

} // namespace msg
