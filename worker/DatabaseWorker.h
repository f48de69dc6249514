#pragma once

#include "Errors.h"

#include <QString>

#include <chrono>
#include <exception>
#include <memory>
#include <utility>

namespace morvik {

// A piece of database work for a worker thread, together with what it works on: from the
// moment it is handed over until it comes back, the job alone owns its connection or statement,
// and a job that is abandoned takes them along.
class DatabaseJob {
public:
    virtual ~DatabaseJob() = default;
    // The work, on a worker thread. What it throws reaches the waiting caller.
    virtual void run() = 0;
    // Asks the driver to stop what run() is doing, when the wait for it is given up. Called on
    // a thread of its own while run() may still be running, so it touches only what is safe to
    // use from two threads at once (SQLCancel). The default does nothing.
    virtual void cancel() noexcept {}
};

// What a caller shows while it waits for a job, and how long it waits at most.
struct Wait {
    QString text;               // the progress box's text
    std::chrono::seconds bound; // a job still running then is abandoned
};

// The most abandoned jobs that may still be inside the driver when a new job comes; while
// that many are, runWaiting refuses new jobs. Each one holds a thread and, for a login, a
// half-made connection to the server, until its driver call returns (a login that ignores its
// timeout may take minutes). 16 leaves an operator room for many Cancel-and-retry rounds on a
// server that hangs, and the odd call abandoned at its bound meanwhile, while keeping what
// hangs around to 16 threads and 16 server sessions instead of one more per retry.
inline constexpr int maxAbandonedJobs = 16;

// Runs `job` on a worker thread and waits for it. On the user-interface thread the wait goes
// on in a nested event loop: windows keep painting and resizing and the accessibility bus is
// answered, while keyboard and mouse input to the application's windows is held back and
// dropped; after 400 ms waitIndicator() shows its progress box, which takes input. Elsewhere
// the caller just blocks. Returns the job once run() has returned, and throws what run()
// threw. Throws CancelledError when the operator cancelled (or the application's event loops
// were told to end), and NoAnswerError when run() had not returned within the
// bound; in both cases the job's cancel() is called and the job is abandoned: it finishes in
// the background and is destroyed there, with everything it owns. While maxAbandonedJobs
// abandoned jobs have not returned, throws tooManyAbandonedError() at once, with `job` unrun.
std::unique_ptr<DatabaseJob> runWaiting(std::unique_ptr<DatabaseJob> job, const Wait& wait);

// The refusal of a wait while `abandoned` jobs given up earlier are still inside the driver:
// "N earlier requests to the database have not returned yet; try again once the server
// answers them."
Failure tooManyAbandonedError(int abandoned);

namespace detail {

template <class State, class Work, class Cancel> class StateJob final : public DatabaseJob {
public:
    StateJob(State state, Work work, Cancel cancel)
        : m_state(std::move(state))
        , m_work(std::move(work))
        , m_cancel(std::move(cancel))
    {
    }
    void run() override
    {
        try {
            m_work(m_state);
        } catch (...) {
            m_failure = std::current_exception(); // thrown once the state is back
        }
    }
    void cancel() noexcept override { m_cancel(m_state); }
    // Moves the state to `to`, then throws what the work threw, if anything.
    void giveBack(State& to)
    {
        to = std::move(m_state);
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    State m_state;
    Work m_work;
    Cancel m_cancel;
    std::exception_ptr m_failure;
};

} // namespace detail

// The same for work given as functions: `work(state)` runs on the worker thread, `cancel(state)`
// as DatabaseJob::cancel (it may touch only what `work` does not change). `state` moves into the
// job; once `work` has returned or thrown it is moved back, and what `work` threw is thrown.
// Abandoned, the job keeps it: `state` is left as a moved-from object, and CancelledError or
// NoAnswerError is thrown as above.
template <class State, class Work, class Cancel>
void runWaiting(State& state, Work work, Cancel cancel, const Wait& wait)
{
    using Job = detail::StateJob<State, Work, Cancel>;
    const std::unique_ptr<DatabaseJob> finished = runWaiting(
        std::make_unique<Job>(std::move(state), std::move(work), std::move(cancel)), wait);
    static_cast<Job&>(*finished).giveBack(state);
}

// Starts a worker thread now unless one is idle, so that the next job does not wait for a
// thread to start (about a millisecond, most of it in the new thread's first memory). For
// screens that will talk to the database, as they load. Throws std::system_error when no
// thread can be started.
void startWorkerAhead();

// Tells the idle worker that a job is coming: it watches for it for two milliseconds instead of
// sleeping, so that the job does not wait for a sleeping thread to be woken (0.1-0.4 ms on a
// virtual machine's idle processor). For a caller that still has to read what the job needs.
// Does nothing when no worker is idle; never fails.
void alertWorker();

// For the end of the application: gives abandoned jobs up to `grace` to finish, then lets the
// process end without them. A job whose driver call returns later is left as it stands, so
// nothing it owns is released while the process goes. True when no job was left. Never fails.
bool endAbandonedWork(std::chrono::milliseconds grace);

} // namespace morvik
