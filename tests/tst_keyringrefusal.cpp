// Runs inside tests/support/private-keyring startable: the session bus starts a Secret Service
// on demand, but it has no keyring to store into and no way to ask the user for one.

#include "DesktopKeyring.h"
#include "Errors.h"
#include "KeyStore.h"
#include "PasswordProtection.h"
#include "SettingsFile.h"
#include "TemporaryUserFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;
using morvik::DatabaseError;
using morvik::test::TemporaryUserFiles;

class KeyringRefusalTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_files.emplace();
        // The key store is chosen as the application chooses it, not the fixture's key file.
        morvik::installKeyStore(nullptr);
    }
    void cleanup() { m_files.reset(); }

    void refusingKeyringFailsTheSaveWithoutAKeyFile();

private:
    std::optional<TemporaryUserFiles> m_files;
};

void KeyringRefusalTest::refusingKeyringFailsTheSaveWithoutAKeyFile()
{
    // A service that the bus can start counts as one that answers.
    QVERIFY(morvik::secretServiceAnswers());
    const QByteArray plainFile = "server\r\nuser\r\nplain password\r\n"_ba;
    m_files->writeSettingsBytes(plainFile);

    try {
        morvik::writeSettingsFile({u"server"_s, u"user"_s, u"new password"_s});
        QFAIL("a save the keyring refused was reported as a success");
    } catch (const morvik::FileError& error) {
        QVERIFY2(error.message().contains(u"desktop keyring: "_s), qPrintable(error.message()));
        QVERIFY2(!error.message().contains(u"new password"_s), qPrintable(error.message()));
    }
    QCOMPARE(m_files->settingsBytes(), plainFile);
    QVERIFY(!QFileInfo::exists(m_files->keyFile()));
    QVERIFY(!QFileInfo::exists(QFileInfo(m_files->keyFile()).path()) ||
            QDir(QFileInfo(m_files->keyFile()).path()).isEmpty());
    const std::optional<morvik::ConnectionSettings> read = morvik::readSettingsFile();
    QVERIFY(read);
    QCOMPARE(read->password, u"plain password"_s);
}

QTEST_GUILESS_MAIN(KeyringRefusalTest)
#include "tst_keyringrefusal.moc"
