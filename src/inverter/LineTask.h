#pragma once

#include "inverter/LinkResult.h"
#include "inverter/ReplyFrame.h"

#include <chrono>
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {

// What a query asks of the line: one exchange (a command written, its reply read), or a pause
// between two attempts.
struct LineRequest {
    enum class Kind { Exchange, Pause };
    Kind kind = Kind::Exchange;
    std::string command; // framed with its CRC and CR when written
    // The reply's length, which its read's time-outs are reckoned from; none: a reply of any
    // length, read until the line is quiet.
    std::optional<std::size_t> expectedLength;
    // Discard what waits in the port's queues before the command is written.
    bool purgeFirst = false;
    std::chrono::milliseconds pause{0};
};

// How an exchange went: what became of the write and of the read, the bytes read and the
// first valid frame among them. Moving keeps the frame's view into the bytes; a copy would not.
struct LineExchange {
    // Both start as done with nothing moved, as for a pause; a path that gives up on a write
    // says so with a failure (a write that was never made would otherwise count as sent empty).
    LinkResult write;
    LinkResult read;
    std::vector<std::uint8_t> bytes;
    std::optional<ReplyFrame> frame;

    LineExchange() = default;
    LineExchange(LineExchange&&) noexcept = default;
    LineExchange& operator=(LineExchange&&) noexcept = default;
    LineExchange(const LineExchange&) = delete;
    LineExchange& operator=(const LineExchange&) = delete;

    // The command went out, at least in part.
    [[nodiscard]] bool Sent() const { return write.Moved(); }
    // A valid frame that is no refusal.
    [[nodiscard]] bool Answered() const { return frame && !frame->Refused(); }
};

// Carries out one request on the line and says how it went. Blocks its caller for as long as
// the exchange takes.
using LineExecutor = std::function<LineExchange(const LineRequest&)>;

namespace line_task_detail {

// What every task's promise keeps: whom to resume when it is done, and, in the outermost task
// of a chain of awaited tasks, where the chain waits for the line.
struct PromiseBase {
    std::coroutine_handle<> continuation;
    PromiseBase* root = this;
    // Set while the chain waits for the line: the request, where its outcome goes, and the
    // coroutine to resume with it.
    const LineRequest* pending = nullptr;
    LineExchange* outcome = nullptr;
    std::coroutine_handle<> waiting;
    std::exception_ptr failure;

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <typename Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> done) const noexcept
        {
            const auto next = done.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() const noexcept {}
    };
    std::suspend_always initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }
    void unhandled_exception() noexcept { failure = std::current_exception(); }
};

template <typename T>
struct Promise : PromiseBase {
    std::optional<T> value;
    template <typename U>
    void return_value(U&& result) { value.emplace(std::forward<U>(result)); }
    T take()
    {
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*value);
    }
};

template <>
struct Promise<void> : PromiseBase {
    void return_void() const noexcept {}
    void take() const
    {
        if (failure)
            std::rethrow_exception(failure);
    }
};

} // namespace line_task_detail

// A query that talks to the line: a coroutine that, at each `co_await Ask(...)`, waits
// for the line to carry out the request, and goes on with its outcome. Whoever drives the
// task decides where the line's work runs: RunHere does it on the calling thread; the
// acquisition thread does it itself and resumes the task on the core thread, so the core
// never waits for the line. A task may await other tasks; their requests are the chain's.
//
// Thread ownership: the task's code runs on the thread that starts and resumes it; a driver
// hands a task between threads only while it waits for the line.
template <typename T = void>
class [[nodiscard]] LineTask {
public:
    struct promise_type : line_task_detail::Promise<T> {
        LineTask get_return_object() { return LineTask(std::coroutine_handle<promise_type>::from_promise(*this)); }
    };

    LineTask() = default;
    LineTask(LineTask&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    LineTask& operator=(LineTask&& other) noexcept
    {
        if (this != &other) {
            destroy();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    LineTask(const LineTask&) = delete;
    LineTask& operator=(const LineTask&) = delete;
    ~LineTask() { destroy(); }

    // Runs the task until it first waits for the line; the request it waits for, or null when
    // it is done.
    const LineRequest* Start()
    {
        m_handle.resume();
        return pending();
    }
    // Goes on with the outcome of the request it waited for; as Start.
    const LineRequest* Resume(LineExchange outcome)
    {
        auto& root = m_handle.promise();
        *root.outcome = std::move(outcome);
        const auto waiting = std::exchange(root.waiting, {});
        root.pending = nullptr;
        waiting.resume();
        return pending();
    }
    [[nodiscard]] bool Done() const { return !m_handle || m_handle.done(); }
    // The result of a task that is done; what it threw is thrown here.
    T Result() { return m_handle.promise().take(); }

    // Awaiting a task from another task: the awaited one runs as part of the awaiting chain.
    struct Awaiter {
        std::coroutine_handle<promise_type> child;
        bool await_ready() const noexcept { return false; }
        template <typename Parent>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Parent> parent) noexcept
        {
            child.promise().continuation = parent;
            child.promise().root = parent.promise().root;
            return child;
        }
        T await_resume() { return child.promise().take(); }
    };
    Awaiter operator co_await() && noexcept { return Awaiter{m_handle}; }

private:
    explicit LineTask(std::coroutine_handle<promise_type> handle) : m_handle(handle) {}
    const LineRequest* pending() const { return m_handle.done() ? nullptr : m_handle.promise().pending; }
    void destroy()
    {
        if (m_handle)
            m_handle.destroy();
    }

    std::coroutine_handle<promise_type> m_handle;
};

// `co_await Ask(request)` inside a LineTask: the chain waits until the line has carried
// out the request, and gets its outcome.
struct AskLine {
    LineRequest request;
    LineExchange outcome;

    bool await_ready() const noexcept { return false; }
    template <typename Promise>
    void await_suspend(std::coroutine_handle<Promise> self) noexcept
    {
        auto& root = *self.promise().root;
        root.pending = &request;
        root.outcome = &outcome;
        root.waiting = self;
    }
    LineExchange await_resume() noexcept { return std::move(outcome); }
};

// The request of one exchange, and of a pause.
[[nodiscard]] inline LineRequest ExchangeRequest(std::string command, std::optional<std::size_t> expectedLength,
                                                 bool purgeFirst)
{
    LineRequest request;
    request.command = std::move(command);
    request.expectedLength = expectedLength;
    request.purgeFirst = purgeFirst;
    return request;
}
[[nodiscard]] inline LineRequest PauseRequest(std::chrono::milliseconds pause)
{
    LineRequest request;
    request.kind = LineRequest::Kind::Pause;
    request.pause = pause;
    return request;
}

// `co_await Ask(request)`: the awaitable for a request. (Write it so, not as a braced
// temporary inside the co_await: GCC 12 destroys such a temporary twice.)
[[nodiscard]] inline AskLine Ask(LineRequest request)
{
    return AskLine{std::move(request), {}};
}

// Drives a task to its end on the calling thread, carrying out its requests with `execute`.
template <typename T>
T RunHere(LineTask<T> task, const LineExecutor& execute)
{
    for (const LineRequest* request = task.Start(); request != nullptr;)
        request = task.Resume(execute(*request));
    return task.Result();
}

} // namespace quorvane
