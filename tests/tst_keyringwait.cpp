// Runs inside tests/support/private-keyring no-secret-service: a session bus of its own, on
// which this test answers as the Secret Service but never replies, as a keyring does that
// shows its own prompt (a new keyring's password, on first use) and waits for it.

#include "DatabaseForm.h"
#include "DesktopKeyring.h"
#include "EventQueue.h"
#include "KeyStore.h"
#include "RecordingMessageBoxes.h"
#include "TemporarySystemFolder.h"
#include "TemporaryUserFiles.h"
#include "WaitIndicator.h"
#include "WaitProgressBox.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Takes every call to the Secret Service's objects and answers none of them.
class SilentSecretService final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        ++calls;
        message.setDelayedReply(true); // and never sent
        return true;
    }
    int calls = 0;
};

} // namespace

class KeyringWaitTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cancelledKeyringWaitFailsTheSave();

private:
    SilentSecretService m_service;
    morvik::WaitProgressBox m_box;
};

void KeyringWaitTest::initTestCase()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY2(bus.isConnected(), "needs tests/support/private-keyring no-secret-service");
    QVERIFY(bus.registerVirtualObject(u"/org/freedesktop/secrets"_s, &m_service,
                                      QDBusConnection::SubPath));
    QVERIFY(bus.registerService(u"org.freedesktop.secrets"_s));
    QVERIFY(morvik::secretServiceAnswers());
    morvik::installWaitIndicator(&m_box);
}

void KeyringWaitTest::cancelledKeyringWaitFailsTheSave()
{
    const morvik::test::TemporaryUserFiles files;
    morvik::installKeyStore(nullptr); // the keyring, as the application chooses it
    files.writeSettingsBytes("old server\r\nold user\r\nold password\r\n"_ba);
    const morvik::test::TemporarySystemFolder systemFolder;
    morvik::test::RecordingMessageBoxes boxes;
    morvik::DatabaseForm form([] { QFAIL("the login was shown"); });
    form.Show();
    boxes.shown.clear(); // the detection's message
    form.txtservername()->setText(u"server"_s);
    form.txtusername()->setText(u"user"_s);
    form.txtpassword()->setText(u"typed-password"_s);

    QString boxText;
    int ticks = 0;
    QElapsedTimer clock;
    QTimer alive; // the user-interface thread goes on running while the keyring waits
    QObject::connect(&alive, &QTimer::timeout, &alive, [&] { ++ticks; });
    alive.start(20);
    QTimer::singleShot(700, &alive, [&] {
        QDialog* box = m_box.box();
        if (!box)
            return;
        boxText = box->findChild<QLabel*>()->text();
        QTest::mouseClick(box->findChild<QPushButton*>(), Qt::LeftButton);
    });
    clock.start();
    form.btntest()->click();
    const qint64 elapsed = clock.elapsed();
    alive.stop();

    QVERIFY(m_service.calls > 0);
    QCOMPARE(boxText, u"Waiting for the desktop keyring\u2026"_s);
    QVERIFY2(elapsed < 1500, qPrintable(u"the Test returned after %1 ms"_s.arg(elapsed)));
    QVERIFY2(ticks >= 20, qPrintable(u"%1 timer ticks during the wait"_s.arg(ticks)));
    QCOMPARE(boxes.texts(), QStringList{u"The connection settings could not be saved."_s});
    QCOMPARE(boxes.shown.first().detail, u"Cancelled by the operator."_s);
    // Nothing was written, nothing tested.
    QCOMPARE(files.settingsBytes(), "old server\r\nold user\r\nold password\r\n"_ba);
    QVERIFY(!QFileInfo::exists(files.keyFile()));
    QCOMPARE(form.objDatabase(), nullptr);
    QVERIFY(form.isLoaded());
    form.Unload();
    morvik::test::processQueuedEvents();
}

QTEST_MAIN(KeyringWaitTest)
#include "tst_keyringwait.moc"
