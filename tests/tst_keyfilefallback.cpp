// Runs inside tests/support/private-keyring no-secret-service or no-bus: a session in which
// no Secret Service answers, so the key lives in its file.

#include "DesktopKeyring.h"
#include "KeyStore.h"
#include "PasswordProtection.h"
#include "TemporaryUserFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <optional>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using morvik::test::TemporaryUserFiles;

class KeyFileFallbackTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_files.emplace();
        // The key store is chosen as the application chooses it, not the fixture's key file.
        morvik::installKeyStore(nullptr);
    }
    void cleanup() { m_files.reset(); }

    void keyIsKeptInItsFile();

private:
    std::optional<TemporaryUserFiles> m_files;
};

void KeyFileFallbackTest::keyIsKeptInItsFile()
{
    QVERIFY(!morvik::secretServiceAnswers());
    const QString line = morvik::protectPassword(u"secret"_s);
    const QString keyFile = m_files->keyFile();
    QVERIFY(QFileInfo(keyFile).isFile());
    struct stat status {};
    QCOMPARE(::stat(QFile::encodeName(keyFile).constData(), &status), 0);
    QCOMPARE(status.st_mode & 07777, 0600u);
    QCOMPARE(QFileInfo(keyFile).size(), 32);
    QCOMPARE(morvik::recoverPassword(line), u"secret"_s);

    // The file's key is the one used: a line sealed under it opens only while it is there.
    QVERIFY(QFile::remove(keyFile));
    QCOMPARE(morvik::recoverPassword(line), line);
}

QTEST_GUILESS_MAIN(KeyFileFallbackTest)
#include "tst_keyfilefallback.moc"
