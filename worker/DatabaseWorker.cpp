#include "DatabaseWorker.h"

#include "Errors.h"
#include "WaitIndicator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A call that returns this soon is waited for without an event loop: nothing could be painted
// or typed in that time anyway.
constexpr milliseconds quietWait{5};
constexpr milliseconds progressDelay{400};
// Handing a job over and its end back through a sleeping thread costs tens of microseconds,
// as much as a short query itself. So an idle worker watches for the next job for a moment,
// which in a run of queries comes a few microseconds later, and the waiter watches for the
// end for a while before it sleeps (it would sit blocked for the quiet wait anyway) - but only
// once the worker has taken the job up: a worker that had to be woken may be waiting for the
// waiter's own processor, which a watching waiter would keep from it.
constexpr std::chrono::microseconds waiterSpin{2000};
constexpr std::chrono::microseconds pickUpSpin{20};
constexpr std::chrono::microseconds idleSpin{200};
// How long an alerted worker watches for the job it was told of; the reading and composing
// that comes before a login takes a few hundred microseconds.
constexpr std::chrono::microseconds alertSpin{2000};

// True once `done()` holds, false when it did not within `limit`.
template <class Condition> bool spinFor(std::chrono::microseconds limit, Condition done)
{
    const Clock::time_point end = Clock::now() + limit;
    do {
        for (int i = 0; i < 64; ++i) {
            if (done())
                return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    } while (Clock::now() < end);
    return done();
}

class Worker;

// The worker threads. Neither the pool nor its workers are ever destroyed: abandoned work may
// still be running on them while the process ends.
class Pool {
public:
    Worker& take();
    void giveBack(Worker& worker);
    // Makes sure a worker is idle, starting one when none is.
    void keepOneIdle();
    // Alerts the idle worker that take() would hand out; none when none is idle.
    void alertIdle();

    void abandoned();
    // Abandoned jobs whose run() has not returned yet.
    int abandonedRunning();
    // After an abandoned job's run() has returned: false when the process is ending, and the
    // job must be left alone.
    bool mayFinishAbandoned();
    void abandonedFinished();
    bool endAbandoned(milliseconds grace);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::vector<Worker*> m_idle;
    int m_abandonedRunning = 0;
    bool m_ending = false;
};

Pool& pool()
{
    static Pool& instance = *new Pool;
    return instance;
}

// One worker thread, running one job at a time.
class Worker {
public:
    Worker()
        : m_thread([this] { work(); })
    {
        m_thread.detach();
    }

    void start(std::unique_ptr<DatabaseJob> job)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_job = std::move(job);
            m_failure = nullptr;
            m_begun = false;
            m_state = State::Running; // last: a watching worker takes the job up at once
        }
        // Outside the lock, so that a woken worker does not wait for it.
        m_changed.notify_all();
    }

    // True when the job has finished by `deadline`.
    bool waitUntil(Clock::time_point deadline)
    {
        const auto spin = std::chrono::duration_cast<std::chrono::microseconds>(
            std::min<Clock::duration>(waiterSpin, deadline - Clock::now()));
        if (spinFor(pickUpSpin, [this] { return m_begun.load(); }) &&
            spinFor(spin, [this] { return m_state == State::Finished; }))
            return true;
        std::unique_lock lock(m_mutex);
        return m_changed.wait_until(lock, deadline, [this] { return m_state == State::Finished; });
    }

    // Has the worker, if idle, watch for a job for a while.
    void alert()
    {
        {
            const std::lock_guard lock(m_mutex);
            if (m_state != State::Idle)
                return;
            m_alerted = true;
        }
        m_changed.notify_all();
    }

    // The loop to quit once the job has finished; nullptr for none. True when the job has
    // finished already.
    bool setWaiter(QEventLoop* loop)
    {
        const std::lock_guard lock(m_mutex);
        m_waiter = loop;
        return m_state == State::Finished;
    }

    // Once finished: the job back, or what its run() threw.
    std::unique_ptr<DatabaseJob> collect()
    {
        std::unique_lock lock(m_mutex);
        std::unique_ptr<DatabaseJob> job = std::move(m_job);
        const std::exception_ptr failure = std::exchange(m_failure, nullptr);
        m_state = State::Idle;
        lock.unlock();
        pool().giveBack(*this);
        if (failure)
            std::rethrow_exception(failure);
        return job;
    }

    // Gives the running job up: its cancel() runs on a thread of its own, and this worker
    // destroys the job once run() has returned. False when the job finished meanwhile; it is
    // then to be collected.
    bool abandon()
    {
        const std::lock_guard lock(m_mutex);
        if (m_state == State::Finished)
            return false;
        m_state = State::Abandoned;
        m_waiter = nullptr;
        pool().abandoned();
        m_canceller = std::thread([job = m_job.get()] { job->cancel(); });
        return true;
    }

private:
    enum class State { Idle, Running, Finished, Abandoned };

    void work()
    {
        const auto running = [this] {
            return m_state == State::Running;
        };
        for (;;) {
            // The job was handed over before the state said so: seen running, it is there to
            // take without the lock, which start() may still hold for a moment.
            for (bool taken = spinFor(idleSpin, running); !taken;) {
                {
                    std::unique_lock lock(m_mutex);
                    m_changed.wait(lock, [&] { return running() || m_alerted; });
                    m_alerted = false;
                }
                taken = spinFor(alertSpin, running);
            }
            DatabaseJob& job = *m_job;
            m_begun = true;
            std::exception_ptr failure;
            try {
                job.run();
            } catch (...) {
                failure = std::current_exception();
            }
            std::unique_lock lock(m_mutex);
            if (m_state == State::Abandoned) {
                lock.unlock();
                finishAbandoned();
                continue;
            }
            m_failure = std::move(failure);
            if (m_waiter)
                QMetaObject::invokeMethod(m_waiter, &QEventLoop::quit, Qt::QueuedConnection);
            m_state = State::Finished; // last: a watching waiter collects at once
            lock.unlock();
            m_changed.notify_all();
        }
    }

    void finishAbandoned()
    {
        // The canceller borrows the job: it goes only after the cancel has returned.
        if (m_canceller.joinable())
            m_canceller.join();
        if (!pool().mayFinishAbandoned()) {
            // The process is ending; it takes this thread and the job along.
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [] { return false; });
        }
        std::unique_ptr<DatabaseJob> job;
        {
            const std::lock_guard lock(m_mutex);
            job = std::move(m_job);
            m_state = State::Idle;
        }
        job.reset(); // releases the connection or statement it owned
        pool().abandonedFinished();
        pool().giveBack(*this);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Changed under the mutex only; read without it while spinning.
    std::atomic<State> m_state = State::Idle;
    std::atomic<bool> m_begun = false; // the worker has taken the running job up
    bool m_alerted = false;            // told a job is coming; under the mutex
    std::unique_ptr<DatabaseJob> m_job;
    std::exception_ptr m_failure;
    QEventLoop* m_waiter = nullptr;
    std::thread m_canceller;
    std::thread m_thread; // last: it starts using the members above at once
};

Worker& Pool::take()
{
    const std::lock_guard lock(m_mutex);
    if (!m_idle.empty()) {
        Worker& worker = *m_idle.back();
        m_idle.pop_back();
        return worker;
    }
    m_workers.push_back(std::make_unique<Worker>());
    return *m_workers.back();
}

void Pool::keepOneIdle()
{
    const std::lock_guard lock(m_mutex);
    if (m_idle.empty()) {
        m_workers.push_back(std::make_unique<Worker>());
        m_idle.push_back(m_workers.back().get());
    }
}

void Pool::alertIdle()
{
    Worker* next = nullptr; // the one take() hands out next
    {
        const std::lock_guard lock(m_mutex);
        if (m_idle.empty())
            return;
        next = m_idle.back();
    }
    // Outside the pool's lock: a worker's lock is never taken inside it (abandon() takes them
    // the other way round). A worker is never destroyed; one taken meanwhile ignores the alert.
    next->alert();
}

void Pool::giveBack(Worker& worker)
{
    const std::lock_guard lock(m_mutex);
    m_idle.push_back(&worker);
}

void Pool::abandoned()
{
    const std::lock_guard lock(m_mutex);
    ++m_abandonedRunning;
}

int Pool::abandonedRunning()
{
    const std::lock_guard lock(m_mutex);
    return m_abandonedRunning;
}

bool Pool::mayFinishAbandoned()
{
    const std::lock_guard lock(m_mutex);
    return !m_ending;
}

void Pool::abandonedFinished()
{
    const std::lock_guard lock(m_mutex);
    --m_abandonedRunning;
    m_changed.notify_all();
}

bool Pool::endAbandoned(milliseconds grace)
{
    std::unique_lock lock(m_mutex);
    const bool none = m_changed.wait_for(lock, grace, [this] { return m_abandonedRunning == 0; });
    m_ending = true;
    return none;
}

// Whether this thread can wait in a nested event loop: the application's thread, and not
// inside another wait (that one's loop and progress box are still in charge).
bool waitingInEventLoop = false;

bool canWaitInEventLoop()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread() && !waitingInEventLoop;
}

int millisecondsUntil(Clock::time_point moment)
{
    const auto left = std::chrono::ceil<milliseconds>(moment - Clock::now()).count();
    return int(std::clamp<decltype(left)>(left, 0, std::numeric_limits<int>::max()));
}

// Gives the job up after `error`: thrown, unless the job finished meanwhile.
template <class Error> std::unique_ptr<DatabaseJob> giveUp(Worker& worker, const Error& error)
{
    if (!worker.abandon())
        return worker.collect();
    throw error;
}

std::unique_ptr<DatabaseJob> waitInEventLoop(Worker& worker, const Wait& wait,
                                             Clock::time_point started)
{
    waitingInEventLoop = true;
    const struct Reset {
        ~Reset() { waitingInEventLoop = false; }
    } reset;

    enum class Ending { None, Cancelled, NoAnswer };
    Ending ending = Ending::None;
    QEventLoop loop;
    WaitIndicator& indicator = waitIndicator();

    QTimer progress;
    progress.setSingleShot(true);
    progress.setTimerType(Qt::PreciseTimer);
    QObject::connect(&progress, &QTimer::timeout, &loop,
                     [&indicator] { indicator.showProgress(); });
    QTimer bound;
    bound.setSingleShot(true);
    bound.setTimerType(Qt::PreciseTimer);
    QObject::connect(&bound, &QTimer::timeout, &loop, [&] {
        ending = Ending::NoAnswer;
        loop.quit();
    });

    indicator.begin(wait.text, [&] {
        if (ending == Ending::None)
            ending = Ending::Cancelled;
        loop.quit();
    });
    progress.start(millisecondsUntil(started + progressDelay));
    bound.start(millisecondsUntil(started + wait.bound));
    if (!worker.setWaiter(&loop))
        loop.exec();
    worker.setWaiter(nullptr);
    progress.stop();
    bound.stop();
    indicator.end();

    // A loop that ended for none of these reasons was told to by the application's end.
    if (ending == Ending::NoAnswer)
        return giveUp(worker, NoAnswerError(wait.bound));
    if (ending == Ending::None && worker.setWaiter(nullptr))
        return worker.collect();
    return giveUp(worker, CancelledError());
}

} // namespace

std::unique_ptr<DatabaseJob> runWaiting(std::unique_ptr<DatabaseJob> job, const Wait& wait)
{
    const Clock::time_point started = Clock::now();
    if (const int abandoned = pool().abandonedRunning(); abandoned >= maxAbandonedJobs)
        throw tooManyAbandonedError(abandoned);
    Worker& worker = pool().take();
    worker.start(std::move(job));
    if (worker.waitUntil(started + std::min<Clock::duration>(quietWait, wait.bound)))
        return worker.collect();
    if (canWaitInEventLoop())
        return waitInEventLoop(worker, wait, started);
    if (worker.waitUntil(started + wait.bound))
        return worker.collect();
    return giveUp(worker, NoAnswerError(wait.bound));
}

Failure tooManyAbandonedError(int abandoned)
{
    return Failure(u"%1 earlier requests to the database have not returned yet; try again once "
                   "the server answers them."_s.arg(abandoned));
}

void alertWorker()
{
    pool().alertIdle();
}

void startWorkerAhead()
{
    pool().keepOneIdle();
}

bool endAbandonedWork(milliseconds grace)
{
    return pool().endAbandoned(grace);
}

} // namespace morvik
