/*
 * Holds the application's INI reading to QSettings' own and checks that it never answers from
 * earlier contents. Each text of the first table is read by QSettings and by parseIniSettings,
 * which must agree on whether it is well formed, on the keys, and on the values with their types;
 * so no row states an expected result. The second test reads the user's and the system-wide file
 * in either order, then again after rewriting both. It must point XDG_CONFIG_DIRS at its temporary
 * folder before the first read.
 */
#include "ApplicationSettingsFile.h"
#include "FileBytes.h"
#include "IniSettings.h"
#include "TemporaryUserFiles.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;
using morvik::parseIniSettings;
using morvik::test::TemporaryUserFiles;
using morvik::test::writeFileBytes;

class IniSettingsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsAsQSettingsReads_data();
    void readsAsQSettingsReads();

    void rewrittenFileIsReadAfresh_data();
    void rewrittenFileIsReadAfresh();
};

void IniSettingsTest::readsAsQSettingsReads_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("plain values") << "[Timeouts]\nLogin=15\nQuery=30\n"_ba;
    // [General] adds no prefix and [%General] stands for a section really called General, so the
    // keys are a, b and General/c.
    QTest::newRow("keys before any section and in General")
        << "a=1\n[General]\nb=2\n[%General]\nc=3\n"_ba;
    QTest::newRow("CRLF line ends, no last line end") << "[S]\r\nk=v\r\nl=w"_ba;
    QTest::newRow("spaces around names and values")
        << "  [ S ]  \n  key  =  value with spaces  \n\tt\t=\tv\t\n"_ba;
    QTest::newRow("quotes keep spaces and commas") << "[S]\nk=\"  a, b  \"\nl=x\"  y\"  \n"_ba;
    // A line is cut at its first '=', so entry is the list of TDS_Version=7.4 and x.
    QTest::newRow("unquoted commas make lists")
        << "[S]\nk=a, b ,c\none=,\nquoted=\"a\" , \" b \"\nentry=TDS_Version=7.4,x\n"_ba;
    QTest::newRow("escapes")
        << "[S]\nk=tab\\there\\nnew \\\"q\\\" back\\\\slash \\x41\\101\\q \\?\\'\\a\\v\n"_ba;
    QTest::newRow("escapes running into the end") << "[S]\na=x\\\nb=y\\x\nc=z\\x4\nd=w \\101"_ba;
    QTest::newRow("comments") << "; top\n[S] ; after a section\nk=v ; trailing\n#l=m\n;n=o\n"_ba;
    QTest::newRow("a continued line") << "[S]\nk=first \\\n second\nl=a\\\r\nb\n"_ba;
    QTest::newRow("a quoted value over lines") << "[S]\nk=\"one\ntwo\"\nl=3\n"_ba;
    QTest::newRow("escaped names")
        << "[Sec%20tion]\nk%3Dx=1\nback\\slash=2\n%U00e9=3\n%zz=4\n%=5\na%+1=6\nb% 1=7\n"_ba;
    // The later line wins within S, while names differing in case stay apart: S/a ends as 3 beside
    // an s/a of 5.
    QTest::newRow("sections and keys given twice")
        << "[S]\na=1\n[T]\nb=2\n[S]\na=3\nc=4\n[s]\na=5\n"_ba;
    QTest::newRow("a key that a section also gives") << "S\\a=top\n[S]\na=section\n"_ba;
    // A leading @ marks a typed value: @@at is the string @at, and @ByteArray(bytes) is a
    // QByteArray.
    QTest::newRow("typed forms")
        << "[S]\na=@@at\nb=@Invalid()\nc=@ByteArray(bytes)\nd=@String(s)\ne=@@x, y\nf=@other\n"_ba;
    // The literal is split after \x98 because d and e are hex digits and would be taken into the
    // escape.
    QTest::newRow("UTF-8 after a byte order mark") << "\xef\xbb\xbf[S]\nname=J\xc3\xbcrgen \xc3\x98"
                                                      "deg\xc3\xa5rd\n"_ba;
    QTest::newRow("lines without '='") << "[S]\njust words\nk=v\n[T]\n"_ba;
    QTest::newRow("empty values") << "[S]\nk=\nl=\"\"\nm= \n"_ba;
    QTest::newRow("case of keys") << "[S]\nKey=1\nkey=2\n"_ba;
    QTest::newRow("a section without its ']'") << "[S\nk=v\n"_ba;
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("the system-wide file as the README shows it")
        << "; Morvik's system-wide setting file\n[ConnectionString]\nQuoting=SingleBrace\n"
           "[Entries]\nTDS_Version=7.4\nClientCharset=UTF-8\n[PlainServerEntries]\nPort=1433\n"
           "[Security]\nEncrypt=strict\nCAFile=/etc/ssl/certs/ca-certificates.crt\n"
           "[Timeouts]\nLoginSeconds=15\n"_ba;
}

// The same text read both ways; QSettings reads a file of a name of its own, which it has not
// read before.
void IniSettingsTest::readsAsQSettingsReads()
{
    QFETCH(QByteArray, text);

    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"settings.ini"_s);
    writeFileBytes(path, text);
    const QSettings settings(path, QSettings::IniFormat);
    const std::optional<QVariantMap> read = parseIniSettings(text);
    // QSettings decides what counts as malformed, and parseIniSettings must then return no map. An
    // empty text is not malformed and has to give an empty map instead.
    if (settings.status() != QSettings::NoError) {
        QVERIFY(!read);
        return;
    }
    QVERIFY(read);
    QStringList keys = settings.allKeys();
    // QVariantMap::keys() is in ascending order, so the other list is sorted to match. Comparing
    // the keys first also serves the loop: value() gives an invalid QVariant for a missing key,
    // which would equal a stored @Invalid().
    keys.sort();
    QCOMPARE(read->keys(), keys);
    for (const QString& key : keys) {
        const QVariant expected = settings.value(key);
        const QVariant actual = read->value(key);
        QCOMPARE(actual.metaType(), expected.metaType());
        QCOMPARE(actual, expected);
    }
}

void IniSettingsTest::rewrittenFileIsReadAfresh_data()
{
    QTest::addColumn<bool>("systemFileFirst");

    QTest::newRow("the system-wide file, then the user's") << true;
    QTest::newRow("the user's file, then the system-wide one") << false;
}

// Every read takes the file as it is now: neither a file rewritten with other values of the
// same length nor the other of the two files, of that length too, gives the values read before.
void IniSettingsTest::rewrittenFileIsReadAfresh()
{
    QFETCH(bool, systemFileFirst);

    const TemporaryUserFiles files;
    // The application's own save makes the private folder and the file.
    files.writeApplicationSetting(u"T/k"_s, u"U"_s);
    const QTemporaryDir system;
    QVERIFY(system.isValid());
    const QString systemFile = system.filePath(u"Morvik/Morvik.ini"_s);
    // The four texts this test writes are 8 bytes long each, so a reader that went by size alone
    // would miss a change.
    writeFileBytes(systemFile, "[T]\nk=S\n"_ba, QFile::ReadOwner | QFile::WriteOwner);
    writeFileBytes(files.applicationSettingsFile(), "[T]\nk=U\n"_ba,
                   QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray before = qgetenv("XDG_CONFIG_DIRS");
    // In place before the variable changes, so the old value comes back however the test ends; the
    // next row runs in the same process.
    const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_DIRS", before); });
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(system.path()));

    const auto readBoth = [&](const QString& systemValue, const QString& userValue) {
        if (systemFileFirst) {
            QCOMPARE(morvik::readSystemSettings().value(u"T/k"_s), systemValue);
            QCOMPARE(morvik::readApplicationSetting(u"T/k"_s), userValue);
        } else {
            QCOMPARE(morvik::readApplicationSetting(u"T/k"_s), userValue);
            QCOMPARE(morvik::readSystemSettings().value(u"T/k"_s), systemValue);
        }
    };
    readBoth(u"S"_s, u"U"_s);
    readBoth(u"S"_s, u"U"_s);
    // Both letters change, U to V and S to R, so a stale value from either file shows.
    writeFileBytes(files.applicationSettingsFile(), "[T]\nk=V\n"_ba);
    writeFileBytes(systemFile, "[T]\nk=R\n"_ba);
    readBoth(u"R"_s, u"V"_s);
}

QTEST_GUILESS_MAIN(IniSettingsTest)
#include "tst_inisettings.moc"
