#include "ConnectionString.h"

#include <QTest>

using namespace Qt::StringLiterals;

class ConnectionStringTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void composes_data();
    void composes();
    void masksOnlyThePasswordEntry_data();
    void masksOnlyThePasswordEntry();
};

void ConnectionStringTest::composes_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << u"DBHOST"_s << u"sa"_s << u"secret"_s
                           << u"Driver={SQL Server};Server=DBHOST;Database=Stock_Management;"
                              "Uid=sa;Pwd=secret;"_s;
    QTest::newRow("empty values") << QString() << QString() << QString()
                                  << u"Driver={SQL Server};Server=;Database=Stock_Management;"
                                     "Uid=;Pwd=;"_s;
    QTest::newRow("spaces kept") << u" host "_s << u" user"_s << u"pass word "_s
                                 << u"Driver={SQL Server};Server= host ;Database=Stock_Management;"
                                    "Uid= user;Pwd=pass word ;"_s;
    QTest::newRow("equals and quotes kept") << u"a=b"_s << u"o'brien"_s << u"\"x\""_s
                                            << u"Driver={SQL Server};Server=a=b;Database=Stock_"
                                               "Management;Uid=o'brien;Pwd=\"x\";"_s;
    QTest::newRow("semicolon cannot add an entry")
        << u"host;Database=other"_s << u"sa"_s << u"p;Uid=admin"_s
        << u"Driver={SQL Server};Server={host;Database=other};Database=Stock_Management;"
           "Uid=sa;Pwd={p;Uid=admin};"_s;
    QTest::newRow("braces quoted, closing brace doubled")
        << u"{host}"_s << u"a}b"_s << u"{"_s
        << u"Driver={SQL Server};Server={{host}}};Database=Stock_Management;"
           "Uid={a}}b};Pwd={{};"_s;
}

void ConnectionStringTest::composes()
{
    QFETCH(QString, server);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    QCOMPARE(morvik::composeConnectionString({server, user, password}), expected);
}

void ConnectionStringTest::masksOnlyThePasswordEntry_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");

    // Messages that hold the password only as a word of their own stay as they are: masking
    // there would show where, and so what, the password is.
    const QString refused = u"FATAL: password authentication failed for user \"sa\""_s;
    QTest::newRow("one-letter password") << refused << u"e"_s << refused;
    QTest::newRow("password equal to the user name") << refused << u"sa"_s << refused;
    const QString unreachable =
        u"connection to server at \"DBHOST\", port 1433 failed: Connection refused"_s;
    QTest::newRow("password equal to the server name") << unreachable << u"DBHOST"_s << unreachable;
    QTest::newRow("no password") << refused << QString() << refused;

    const QString echoed = u"Invalid connection string \"Driver={SQL Server};Server=DBHOST;"
                           "Database=Stock_Management;Uid=sa;Pwd="_s;
    QTest::newRow("entry echoed") << echoed + u"DBHOST;\""_s << u"DBHOST"_s
                                  << echoed + u"********;\""_s;
    QTest::newRow("entry at the end, keyword in any case")
        << u"refused: PWD=s3cret"_s << u"s3cret"_s << u"refused: PWD=********"_s;
    QTest::newRow("every entry") << u"pwd=e;x pwd=e;"_s << u"e"_s
                                 << u"pwd=********;x pwd=********;"_s;
    QTest::newRow("brace-quoted entry")
        << u"Uid=sa;Pwd={p;Uid=a}}b};"_s << u"p;Uid=a}b"_s << u"Uid=sa;Pwd=********;"_s;
    QTest::newRow("quoted password unquoted in the text")
        << u"Pwd=p;Uid=a}b;"_s << u"p;Uid=a}b"_s << u"Pwd=p;Uid=a}b;"_s;
    QTest::newRow("value of another case") << u"Pwd=SECRET;"_s << u"secret"_s << u"Pwd=SECRET;"_s;
    QTest::newRow("value longer than the password")
        << u"Pwd=secrets;"_s << u"secret"_s << u"Pwd=secrets;"_s;
    QTest::newRow("empty password's entry")
        << u"Pwd=;Pwd=x;"_s << QString() << u"Pwd=********;Pwd=x;"_s;
}

void ConnectionStringTest::masksOnlyThePasswordEntry()
{
    QFETCH(QString, text);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    QCOMPARE(morvik::withoutPasswordEntry(text, password), expected);
}

QTEST_APPLESS_MAIN(ConnectionStringTest)
#include "tst_connectionstring.moc"
