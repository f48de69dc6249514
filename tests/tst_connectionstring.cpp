#include "ConnectionString.h"

#include <QTest>

using namespace Qt::StringLiterals;

class ConnectionStringTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void composes_data();
    void composes();
    void masksSecret();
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

void ConnectionStringTest::masksSecret()
{
    QCOMPARE(morvik::withoutSecret(u"login s3cret refused: s3cret"_s, u"s3cret"_s),
             u"login ******** refused: ********"_s);
    QCOMPARE(morvik::withoutSecret(u"refused"_s, QString()), u"refused"_s);
}

QTEST_APPLESS_MAIN(ConnectionStringTest)
#include "tst_connectionstring.moc"
