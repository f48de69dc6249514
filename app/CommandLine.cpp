/*
 * Answers the command line before a window exists, and creates the QApplication with its start-up
 * messages under control. Both entry points parse the raw arguments with a Parser of their own:
 * answerCommandLine to decide whether the program ends at once, startApplication to learn which
 * platforms are asked for. While the QApplication is constructed, holdMessage collects Qt's
 * messages in heldMessages; afterwards showHeldMessages restores the former handler and replays
 * them.
 */
#include "CommandLine.h"

#include <QCommandLineParser>
#include <QList>
#include <QProcessEnvironment>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

constexpr char programName[] = "morvik";

// The options QGuiApplication and QApplication take for themselves (with the X11 names of the
// xcb platform), which the application object removes from the arguments it keeps.
const QStringList qtOptionsWithValue = {u"platform"_s,      u"platformpluginpath"_s,
                                        u"platformtheme"_s, u"plugin"_s,
                                        u"qmljsdebugger"_s, u"qwindowgeometry"_s,
                                        u"qwindowicon"_s,   u"qwindowtitle"_s,
                                        u"session"_s,       u"display"_s,
                                        u"geometry"_s,      u"title"_s,
                                        u"icon"_s,          u"name"_s,
                                        u"style"_s,         u"stylesheet"_s};
// Kept apart from the options with a value because those also consume the next argument: with
// -sync in the other list, the word after it would be swallowed.
const QStringList qtFlags = {u"reverse"_s, u"widgetcount"_s, u"sync"_s, u"nograb"_s, u"dograb"_s};

// Flushes on every call, since holdMessage ends the process with std::_Exit right after printing,
// which need not write out buffered output.
void print(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

QString versionText()
{
    return QString::fromLatin1(programName) + u' ' + QStringLiteral(MORVIK_VERSION) + u'\n';
}

struct Parser {
    QCommandLineParser parser;
    QCommandLineOption help{{u"h"_s, u"help"_s}, u"Displays this help and exits."_s};
    QCommandLineOption version{{u"v"_s, u"version"_s}, u"Displays the version and exits."_s};

    Parser()
    {
        // Qt's options are words after a single dash.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.setApplicationDescription(
            u"Connects to the Stock_Management database on SQL Server through the ODBC\n"
            "driver \"SQL Server\" and logs a user in; morvik(1) tells more. Qt's own\n"
            "options (-platform, -style, -display, ...) are accepted as well."_s);
        parser.addOption(help);
        parser.addOption(version);
        // Registered so that parse() does not reject them as unknown. The value name makes each
        // option take a value; without it, xcb in "-platform xcb" would count as a positional
        // argument and end the program with status 2.
        for (const QString& name : qtOptionsWithValue) {
            QCommandLineOption option(name, QString(), u"value"_s);
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        }
        for (const QString& name : qtFlags) {
            QCommandLineOption option(name);
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        }
    }

    QString usage() const
    {
        // The text names the program as it is called, whatever the path it was started by.
        QString text = parser.helpText();
        // Everything up to the first line break is Qt's own usage line, which is replaced; the
        // rest, line break included, is kept.
        const qsizetype end = text.indexOf(u'\n');
        return u"Usage: "_s + QString::fromLatin1(programName) + u" [options]"_s + text.mid(end);
    }
};

QStringList argumentList(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // parse() takes the first element as the program's name, so the list must not be empty even
    // when argc is 0.
    if (arguments.isEmpty())
        arguments.append(QString::fromLatin1(programName));
    return arguments;
}

// The platforms the arguments or QT_QPA_PLATFORM name, first choice first; empty for Qt's
// default.
QStringList platformChoice(int argc, char** argv)
{
    Parser parsed;
    QString platform;
    if (parsed.parser.parse(argumentList(argc, argv)))
        platform = parsed.parser.value(u"platform"_s);
    if (platform.isEmpty())
        platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    // Each choice loses what follows its first colon: "wayland;xcb:a=1" gives wayland and xcb.
    QStringList names;
    for (const QString& choice : platform.split(u';', Qt::SkipEmptyParts))
        names.append(choice.section(u':', 0, 0).trimmed());
    return names;
}

bool needsDisplay(const QString& platform)
{
    return platform == u"xcb"_s || platform.startsWith(u"wayland"_s);
}

QString displayNames()
{
    const auto describe = [](const char* variable) {
        const QString value = qEnvironmentVariable(variable);
        return QString::fromLatin1(variable) +
               (value.isEmpty() ? u" unset"_s : u"=\""_s + value + u'"');
    };
    return describe("DISPLAY") + u", "_s + describe("WAYLAND_DISPLAY");
}

// What Qt says while the application object opens the display, held back until it is known
// whether that worked.
struct HeldMessage {
    QtMsgType type;
    // A copy of the bytes, because the message context holds just a pointer that need not outlive
    // the handler's call.
    QByteArray category;
    QString text;
};
QList<HeldMessage> heldMessages;
QtMessageHandler shownMessages = nullptr;

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        // Qt would abort the process here: no platform could be opened.
        print(stderr, QString::fromLatin1(programName) + u": the display could not be opened ("_s +
                          displayNames() + u"), so Morvik cannot show its windows.\n"_s);
        // Leaves without running exit handlers or static destructors, as the QApplication is still
        // under construction; the held messages are dropped.
        std::_Exit(1);
    }
    heldMessages.append({type, QByteArray(context.category), text});
}

void showHeldMessages()
{
    // Restored before the replay, so that a message raised meanwhile is shown and not appended to
    // the list being walked.
    qInstallMessageHandler(shownMessages);
    for (const HeldMessage& held : std::as_const(heldMessages)) {
        const QMessageLogContext context(nullptr, 0, nullptr, held.category.constData());
        shownMessages(held.type, context, held.text);
    }
    heldMessages.clear();
}

} // namespace

// The order of the checks decides mixed input: parse errors come first, then stray arguments, then
// help, then version. So "--help extra" returns 2, and "-v -h" prints the help.
std::optional<int> answerCommandLine(int argc, char** argv)
{
    Parser parsed;
    if (!parsed.parser.parse(argumentList(argc, argv))) {
        print(stderr, QString::fromLatin1(programName) + u": "_s + parsed.parser.errorText() +
                          u"\n\n"_s + parsed.usage());
        return 2;
    }
    if (!parsed.parser.positionalArguments().isEmpty()) {
        print(stderr, QString::fromLatin1(programName) + u": unexpected argument \""_s +
                          parsed.parser.positionalArguments().constFirst() + u"\"\n\n"_s +
                          parsed.usage());
        return 2;
    }
    if (parsed.parser.isSet(parsed.help)) {
        print(stdout, parsed.usage());
        return 0;
    }
    if (parsed.parser.isSet(parsed.version)) {
        print(stdout, versionText());
        return 0;
    }
    return std::nullopt;
}

std::unique_ptr<QApplication> startApplication(int& argc, char** argv)
{
    // Read before the QApplication is made, because that takes Qt's options out of argv.
    const QStringList platforms = platformChoice(argc, argv);
    // One choice that works without a display is enough to go on: "xcb;offscreen" skips the check
    // below, while "wayland;xcb" does not.
    const bool displayNeeded =
        platforms.isEmpty() || std::all_of(platforms.cbegin(), platforms.cend(), needsDisplay);
    if (displayNeeded && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        print(stderr, QString::fromLatin1(programName) +
                          u": there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so "
                          "Morvik cannot show its windows; start it in a desktop session.\n"_s);
        std::exit(1);
    }
    shownMessages = qInstallMessageHandler(holdMessage);
    auto application = std::make_unique<QApplication>(argc, argv);
    showHeldMessages();
    return application;
}

} // namespace morvik
