// The close box of a window that the wait's modal progress box blocks, on a real X server:
// the window manager's close request (WM_DELETE_WINDOW) to the setup window, while the Test
// waits inside the driver, cancels the Test, closes the window and so ends the application.
// Qt drops such a request to a blocked window before any widget sees it, which a test that
// sends a close event to the widget cannot show. Runs under xvfb-run (tests/CMakeLists.txt).

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{0};
}

// What a window manager sends when the close box of `window` is pressed (ICCCM 4.2.8.1).
bool sendDeleteWindow(xcb_window_t window)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(connection, "WM_PROTOCOLS");
    event.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // Checked: the reply comes once the server has handled the request.
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                           reinterpret_cast<const char*>(&event)));
    const bool sent = event.type != 0 && event.data.data32[0] != 0 && !error;
    std::free(error);
    xcb_disconnect(connection);
    return sent;
}

} // namespace

class WindowManagerCloseTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void closeBoxDuringTheWaitEndsTheApplication();
};

void WindowManagerCloseTest::closeBoxDuringTheWaitEndsTheApplication()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "needs an X server");
    QProcess application;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    // libxkbcommon-x11, under Qt's xcb platform, gives strndup names that end at their length
    // and not at a NUL, as strndup allows; AddressSanitizer's strict string checks read on.
    if (const QString options = environment.value(u"ASAN_OPTIONS"_s); !options.isEmpty())
        environment.insert(
            u"ASAN_OPTIONS"_s,
            QString(options).replace(u"strict_string_checks=1"_s, u"strict_string_checks=0"_s));
    application.setProcessEnvironment(environment);
    application.start(QStringLiteral(MORVIK_STUCK_AT_EXIT), {u"--close-from-outside"_s});
    QVERIFY2(application.waitForStarted(), qPrintable(application.errorString()));

    // The box comes up 400 ms into the Test's wait; the driver's login lasts ten minutes.
    QByteArray firstLine;
    QElapsedTimer clock;
    clock.start();
    while (!application.canReadLine() && clock.elapsed() < 15'000)
        application.waitForReadyRead(100);
    firstLine = application.readLine().trimmed();
    QVERIFY2(firstLine.startsWith("waiting window "),
             qPrintable(QString::fromLocal8Bit(firstLine + application.readAllStandardError())));
    bool isNumber = false;
    const auto window = static_cast<xcb_window_t>(firstLine.mid(15).toULong(&isNumber));
    QVERIFY(isNumber && window != 0);

    QVERIFY(sendDeleteWindow(window));
    QElapsedTimer ending;
    ending.start();
    const bool ended = application.waitForFinished(5000);
    const qint64 after = ending.elapsed();
    if (!ended) {
        application.kill();
        application.waitForFinished();
    }
    const QString errors = QString::fromLocal8Bit(application.readAllStandardError());
    QVERIFY2(ended, qPrintable(u"the close box did not end the application: "_s + errors));
    QCOMPARE(application.exitStatus(), QProcess::NormalExit);
    QVERIFY2(application.exitCode() == 0, qPrintable(errors));
    // The close cancelled the Test, which showed nothing, then closed the window.
    QCOMPARE(QString::fromLocal8Bit(application.readAllStandardOutput()),
             u"Test returned\nended\nleft behind\n"_s);
    QVERIFY2(after < 1000, qPrintable(u"ended %1 ms after the close request"_s.arg(after)));
}

QTEST_GUILESS_MAIN(WindowManagerCloseTest)
#include "tst_windowmanagerclose.moc"
