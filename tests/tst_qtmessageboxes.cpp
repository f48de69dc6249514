/*
 * Brings up real message boxes and inspects them from inside. show() is expected to return only
 * after the box is closed, so a zero-delay timer is queued first; it fires while the box is up,
 * copies out what is displayed and presses Ok. One test compares the box with the request, the
 * other lays the secondary text out again at the label's width to see whether commands are broken
 * across lines.
 */
#include "DriverAdvice.h"
#include "QtMessageBoxes.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

using namespace Qt::StringLiterals;
using morvik::MessageBoxRequest;
using morvik::MessageIcon;

class QtMessageBoxesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsAModalBoxAsRequested_data();
    void showsAModalBoxAsRequested();
    void commandsOfTheAdviceStayWhole();
};

void QtMessageBoxesTest::showsAModalBoxAsRequested_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<MessageIcon>("icon");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("expectedIcon");

    QTest::newRow("plain, application title")
        << u"Connect to successfuly"_s << MessageIcon::None << u"Morvik"_s << QString()
        << int(QMessageBox::NoIcon);
    QTest::newRow("critical") << u"Enter the user name"_s << MessageIcon::Critical << u"Morvik"_s
                              << QString() << int(QMessageBox::Critical);
    QTest::newRow("own caption") << u"Invalid Password, try again!"_s << MessageIcon::None
                                 << u"Login"_s << QString() << int(QMessageBox::NoIcon);
    // The tags, quotes and ampersand must reach the reader literally. If the text were taken as
    // markup, the bold tags would vanish and the comparison with the detail would fail.
    QTest::newRow("driver's reason as plain secondary text")
        << u"Connect to fail"_s << MessageIcon::None << u"Morvik"_s
        << u"<b>password</b> authentication failed for user \"o'brien\" & co"_s
        << int(QMessageBox::NoIcon);
}

void QtMessageBoxesTest::showsAModalBoxAsRequested()
{
    QFETCH(QString, text);
    QFETCH(MessageIcon, icon);
    QFETCH(QString, caption);
    QFETCH(QString, detail);
    QFETCH(int, expectedIcon);

    // Inspects the box while it is up, then presses its only button.
    QMessageBox* seen = nullptr;
    QString seenTitle, seenText, seenDetail;
    // No icon of QMessageBox has the value -1, so an icon that was never read cannot match.
    int seenIcon = -1;
    qsizetype buttons = 0;
    bool modal = false;
    Qt::TextFormat format = Qt::AutoText;
    QTimer::singleShot(0, [&] {
        seen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!seen)
            return;
        // The values are copied out now because the box may be gone once show() returns; seen
        // itself is only tested against null after that.
        modal = seen->isModal();
        seenTitle = seen->windowTitle();
        seenText = seen->text();
        // What the reader sees of the secondary text, markup or not.
        QTextDocument shown;
        shown.setHtml(seen->informativeText());
        seenDetail = shown.toPlainText();
        seenIcon = int(seen->icon());
        format = seen->textFormat();
        buttons = seen->buttons().size();
        seen->button(QMessageBox::Ok)->click();
    });

    morvik::QtMessageBoxes boxes;
    boxes.show(MessageBoxRequest{text, icon, caption, detail});

    QVERIFY2(seen, "no modal message box came up");
    QVERIFY(modal);
    QCOMPARE(seenTitle, caption);
    QCOMPARE(seenText, text);
    QCOMPARE(seenDetail, detail);
    QCOMPARE(seenIcon, expectedIcon);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(buttons, 1);
    QVERIFY(!QGuiApplication::overrideCursor()); // the arrow over the box is gone again
}

// The lines the box's secondary text is laid out in, as the label wraps them at its width.
QStringList shownLines(const QLabel& label)
{
    // Rebuilds the layout with the label's own font and width and no margin; a difference in any
    // of these could move the line breaks.
    QTextDocument document;
    document.setDefaultFont(label.font());
    document.setDocumentMargin(0);
    document.setHtml(label.text());
    document.setTextWidth(label.contentsRect().width());
    document.documentLayout(); // lays the text out
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // Trimming drops the space at which a line was wrapped. A command broken in two gives
            // two shorter entries, so the full command is then missing from the list.
            lines.append(block.text().mid(line.textStart(), line.textLength()).trimmed());
        }
    }
    return lines;
}

void QtMessageBoxesTest::commandsOfTheAdviceStayWhole()
{
    const QString advice = morvik::driverNotLoadedAdvice();
    // The commands stand on lines of their own, the sentence's words around them.
    QStringList commands;
    for (const QString& line : advice.split(u'\n'))
        if (line.startsWith(u"scripts/"_s) || line.startsWith(u"sudo "_s))
            commands.append(line);
    // Without this the loop at the end could pass with nothing to check.
    QVERIFY2(commands.size() >= 2, qPrintable(advice));

    QStringList lines;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Qt itself gives the label of the secondary text this object name. If it is not found,
        // lines stays empty and the test fails after the box is closed.
        if (const auto* label = box->findChild<QLabel*>(u"qt_msgbox_informativelabel"_s))
            lines = shownLines(*label);
        box->button(QMessageBox::Ok)->click();
    });
    morvik::QtMessageBoxes boxes;
    boxes.show(MessageBoxRequest{u"Connect to fail"_s, MessageIcon::None, u"Morvik"_s,
                                 u"[unixODBC][Driver Manager]Can't open lib 'SQL Server' : file "
                                 "not found\n"_s +
                                     advice});

    QVERIFY2(!lines.isEmpty(), "no secondary text in the box");
    // Looks for an entry equal to the whole command, not for a part of one. The driver's message
    // ahead of the advice may wrap freely.
    for (const QString& command : std::as_const(commands))
        QVERIFY2(lines.contains(command),
                 qPrintable(command + u" shown as: "_s + lines.join(u'|')));
}

// Message boxes are widgets and need the QApplication that this macro creates.
QTEST_MAIN(QtMessageBoxesTest)
#include "tst_qtmessageboxes.moc"
