// Task: a coroutine that the analyzer's procedures are written as, so that a
// refresh reads like its steps ("ask, then read, then ask again") although
// every step waits for a reply that arrives later on the GUI thread.
//
// A Task starts suspended. Another Task runs it with `co_await` (the caller
// goes on when it has finished, with its result); the owner of the outermost
// one starts it with Start() and looks at Done(). Destroying a Task destroys
// its coroutine, and with it every Task it is awaiting. Exceptions are not
// used: an escaping one ends the program.
#pragma once

#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace net {

template <typename T = void> class Task;

namespace detail {

struct PromiseBase {
    std::coroutine_handle<> continuation;

    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <typename P> std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
            const std::coroutine_handle<> next = h.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { std::terminate(); }
};

template <typename T> struct Promise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object() noexcept;
    void return_value(T v) { value = std::move(v); }
};

template <> struct Promise<void> : PromiseBase {
    Task<void> get_return_object() noexcept;
    void return_void() noexcept {}
};

} // namespace detail

template <typename T> class Task {
public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : m_h(h) {}
    Task(Task&& other) noexcept : m_h(std::exchange(other.m_h, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            Reset();
            m_h = std::exchange(other.m_h, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { Reset(); }

    // The owner's start of an outermost task: runs it up to its first wait.
    void Start() {
        if (m_h && !m_h.done()) m_h.resume();
    }
    bool Valid() const { return static_cast<bool>(m_h); }
    bool Done() const { return m_h && m_h.done(); }
    void Reset() {
        if (m_h) std::exchange(m_h, {}).destroy();
    }

    // co_await task: runs it, and goes on with its result when it is done.
    bool await_ready() const noexcept { return !m_h || m_h.done(); }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
        m_h.promise().continuation = caller;
        return m_h;
    }
    T await_resume() {
        if constexpr (!std::is_void_v<T>) return std::move(*m_h.promise().value);
    }

private:
    Handle m_h;
};

namespace detail {

template <typename T> Task<T> Promise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}

inline Task<void> Promise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

} // namespace detail

} // namespace net
