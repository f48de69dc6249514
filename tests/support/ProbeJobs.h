#pragma once

#include "DatabaseWorker.h"
#include "Errors.h"
#include "StalledDriver.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace morvik::test {

// What a test learns of a job that may outlive the test function, abandoned in the background:
// test and job both hold it.
struct JobProbe {
    std::atomic<bool> ran{false};
    std::atomic<bool> cancelCalled{false};
    std::atomic<bool> destroyed{false};
};

// Waits for `duration` on the worker thread, or until cancel() when `honoursCancel`, then
// throws `failure` when one is given. `result` is what the caller reads afterwards.
class SleepingJob final : public DatabaseJob {
public:
    SleepingJob(std::shared_ptr<JobProbe> probe, std::chrono::milliseconds duration,
                bool honoursCancel = true)
        : m_probe(std::move(probe))
        , m_duration(duration)
        , m_honoursCancel(honoursCancel)
    {
    }
    ~SleepingJob() override { m_probe->destroyed = true; }

    void run() override
    {
        m_probe->ran = true;
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, m_duration, [this] { return m_cancelled; });
        if (failure)
            throw *failure;
        result = 42;
    }
    void cancel() noexcept override
    {
        m_probe->cancelCalled = true;
        if (!m_honoursCancel)
            return;
        const std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_changed.notify_all();
    }

    std::unique_ptr<DatabaseError> failure;
    int result = 0;

private:
    std::shared_ptr<JobProbe> m_probe;
    std::chrono::milliseconds m_duration;
    bool m_honoursCancel;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_cancelled = false;
};

// Work inside the stalled ODBC driver: a login to `server` with `loginTimeout`, and then, when
// `statement` is not empty, that statement with `queryTimeout`. Its cancel is SQLCancel.
class DriverJob final : public DatabaseJob {
public:
    DriverJob(std::shared_ptr<JobProbe> probe, QString server, int loginTimeout,
              QString statement = {}, int queryTimeout = 0)
        : m_probe(std::move(probe))
        , m_server(std::move(server))
        , m_loginTimeout(loginTimeout)
        , m_statement(std::move(statement))
        , m_queryTimeout(queryTimeout)
    {
    }
    ~DriverJob() override
    {
        m_session.reset();
        m_probe->destroyed = true;
    }

    void run() override
    {
        m_probe->ran = true;
        m_session->connect(stalledDriverConnectionString(m_server), m_loginTimeout);
        if (!m_statement.isEmpty())
            m_session->execute(m_statement, m_queryTimeout);
    }
    void cancel() noexcept override
    {
        m_probe->cancelCalled = true;
        m_session->cancel();
    }

private:
    std::shared_ptr<JobProbe> m_probe;
    std::unique_ptr<OdbcSession> m_session = std::make_unique<OdbcSession>();
    QString m_server;
    int m_loginTimeout;
    QString m_statement;
    int m_queryTimeout;
};

} // namespace morvik::test
