#include "DesktopKeyring.h"

#include "Application.h"
#include "DatabaseWorker.h"
#include "Errors.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

const QString secretServiceName = u"org.freedesktop.secrets"_s;
// The entry's names in the keyring, as a keyring manager shows them.
const QString keyringService = QString::fromUtf16(applicationTitle);
const QString keyringEntryName = u"password key"_s;

struct JobResult {
    QKeychain::Error error = QKeychain::OtherError;
    QString errorString;
    QByteArray data;
};

// One job, from its start to its end, on the keyring thread; hands its result to the caller
// waiting on the other end of the promise and then goes.
class KeyringRequest final : public QObject {
public:
    KeyringRequest(std::promise<JobResult> promise, QKeychain::Job* job)
        : m_promise(std::move(promise))
    {
        job->setParent(this);
        job->setAutoDelete(false);
        connect(job, &QKeychain::Job::finished, this, &KeyringRequest::finish);
        job->start();
    }

private:
    void finish(QKeychain::Job* job)
    {
        JobResult result{job->error(), job->errorString(), {}};
        if (const auto* reading = qobject_cast<QKeychain::ReadPasswordJob*>(job))
            result.data = reading->binaryData();
        m_promise.set_value(std::move(result));
        deleteLater();
    }

    std::promise<JobResult> m_promise;
};

// QtKeychain queues every job of the process in one object that answers on the thread of
// the first job, so all jobs run on this one thread, which runs its event loop (and GLib's,
// for libsecret) until the application object goes.
class KeyringThread {
public:
    KeyringThread()
    {
        m_thread.setObjectName(u"keyring"_s);
        m_context.moveToThread(&m_thread);
        m_thread.start();
    }
    KeyringThread(const KeyringThread&) = delete;
    KeyringThread& operator=(const KeyringThread&) = delete;
    ~KeyringThread()
    {
        m_thread.quit();
        m_thread.wait();
    }
    QObject* context() { return &m_context; }

private:
    QThread m_thread;
    QObject m_context;
};

std::mutex keyringThreadMutex;
KeyringThread* keyringThread = nullptr;

void stopKeyringThread()
{
    const std::lock_guard lock(keyringThreadMutex);
    delete keyringThread;
    keyringThread = nullptr;
}

QObject* keyringContext()
{
    const std::lock_guard lock(keyringThreadMutex);
    if (!keyringThread) {
        keyringThread = new KeyringThread;
        qAddPostRoutine(stopKeyringThread);
    }
    return keyringThread->context();
}

// Runs the job that `makeJob` makes on the keyring thread and waits for its end, blocking.
JobResult runJobBlocking(const std::function<QKeychain::Job*()>& makeJob)
{
    std::promise<JobResult> promise;
    std::future<JobResult> future = promise.get_future();
    // The lambda is copied by Qt, the promise cannot be: it travels behind a pointer that the
    // keyring thread takes over.
    auto* handedOver = new std::promise<JobResult>(std::move(promise));
    const bool posted = QMetaObject::invokeMethod(
        keyringContext(),
        [handedOver, makeJob = std::move(makeJob)] {
            const std::unique_ptr<std::promise<JobResult>> owned(handedOver);
            new KeyringRequest(std::move(*owned), makeJob());
        },
        Qt::QueuedConnection);
    if (!posted) {
        delete handedOver;
        return {QKeychain::OtherError, u"the keyring's thread is gone"_s, {}};
    }
    if (future.wait_for(std::chrono::seconds(keyringWaitSeconds)) != std::future_status::ready)
        return {QKeychain::OtherError,
                u"the desktop keyring did not answer within %1 seconds"_s.arg(keyringWaitSeconds),
                {}};
    return future.get();
}

// The blocking wait for one keyring job, on a worker thread. Nothing can stop a keyring's
// prompt from here: a cancelled wait leaves it to end by itself.
class KeyringWait final : public DatabaseJob {
public:
    explicit KeyringWait(std::function<QKeychain::Job*()> makeJob)
        : m_makeJob(std::move(makeJob))
    {
    }
    void run() override { result = runJobBlocking(m_makeJob); }

    JobResult result;

private:
    std::function<QKeychain::Job*()> m_makeJob;
};

// Runs the job as runJobBlocking does, waiting as for the database (see DesktopKeyring.h).
// Throws CancelledError when the operator cancels; the wait's other failures come back as the
// job's.
JobResult runJob(std::function<QKeychain::Job*()> makeJob)
{
    keyringContext(); // the keyring thread is started from here, as before any wait
    try {
        const std::unique_ptr<DatabaseJob> finished =
            runWaiting(std::make_unique<KeyringWait>(std::move(makeJob)),
                       Wait{u"Waiting for the desktop keyring\u2026"_s,
                            std::chrono::seconds(keyringWaitSeconds + 5)});
        return static_cast<KeyringWait&>(*finished).result;
    } catch (const Failure& error) {
        // No answer in time, or too many calls still out: a cancel is no Failure and passes.
        return {QKeychain::OtherError, error.message(), {}};
    }
}

QString reasonOf(const JobResult& result)
{
    if (!result.errorString.isEmpty())
        return result.errorString;
    switch (result.error) {
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return u"access was denied"_s;
    case QKeychain::NoBackendAvailable:
        return u"no keyring service is available"_s;
    default:
        return u"it failed without giving a reason"_s;
    }
}

} // namespace

bool secretServiceAnswers()
{
    if (!QCoreApplication::instance())
        return false;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QDBusConnectionInterface* const names = bus.interface();
    if (!names)
        return false;
    const QDBusReply<bool> registered = names->isServiceRegistered(secretServiceName);
    if (registered.isValid() && registered.value())
        return true;
    const QDBusReply<QStringList> activatable = names->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(secretServiceName);
}

QString keyringLockedReason()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return {};
    QDBusMessage readAlias =
        QDBusMessage::createMethodCall(secretServiceName, u"/org/freedesktop/secrets"_s,
                                       u"org.freedesktop.Secret.Service"_s, u"ReadAlias"_s);
    readAlias << u"default"_s;
    const QDBusReply<QDBusObjectPath> alias = bus.call(readAlias);
    // "/" stands for no default collection: storing creates one.
    if (!alias.isValid() || alias.value().path() == u"/"_s)
        return {};
    QDBusMessage getLocked = QDBusMessage::createMethodCall(
        secretServiceName, alias.value().path(), u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    getLocked << u"org.freedesktop.Secret.Collection"_s << u"Locked"_s;
    const QDBusReply<QDBusVariant> locked = bus.call(getLocked);
    if (locked.isValid() && locked.value().variant().toBool())
        return u"it is locked; unlock it and save again"_s;
    return {};
}

KeyringEntry readKeyringEntry()
{
    const JobResult result = runJob([] {
        auto* job = new QKeychain::ReadPasswordJob(keyringService);
        job->setKey(keyringEntryName);
        return job;
    });
    switch (result.error) {
    case QKeychain::NoError:
        return {KeyringEntry::Outcome::Found, result.data, {}};
    case QKeychain::EntryNotFound:
        return {KeyringEntry::Outcome::Missing, {}, {}};
    default:
        return {KeyringEntry::Outcome::Failed, {}, reasonOf(result)};
    }
}

QString writeKeyringEntry(const QByteArray& data)
{
    const JobResult result = runJob([data] {
        auto* job = new QKeychain::WritePasswordJob(keyringService);
        job->setKey(keyringEntryName);
        job->setBinaryData(data);
        return job;
    });
    if (result.error == QKeychain::NoError)
        return {};
    return reasonOf(result);
}

QString removeKeyringEntry()
{
    const JobResult result = runJob([] {
        auto* job = new QKeychain::DeletePasswordJob(keyringService);
        job->setKey(keyringEntryName);
        return job;
    });
    if (result.error == QKeychain::NoError || result.error == QKeychain::EntryNotFound)
        return {};
    return reasonOf(result);
}

QString keyringServiceName()
{
    return keyringService;
}

} // namespace morvik
