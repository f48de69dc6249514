/*
 * Writes the configuration section FreeTDS reads for an encrypted login and keeps other logins
 * from replacing it meanwhile. The order matters: the file is chosen and put into the environment
 * at start-up, the section text is built and checked for each login, and then a
 * FreeTdsConfiguration locks and writes the file and is kept alive until the driver returns. The
 * chosen path is shared by the whole process and is compared with the environment before each
 * write.
 */
#include "FreeTdsSection.h"

#include "Errors.h"
#include "PrivateFile.h"
#include "UserFileLocations.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

constexpr char environmentVariable[] = "FREETDSCONF";
constexpr char fileName[] = "freetds.conf";
// The lock has a file of its own, so it does not depend on how freetds.conf is replaced. Every
// process must use this same name for the lock to work.
constexpr char lockName[] = "freetds.conf.lock";

// Letters, digits and the characters of host names and IPv4 and IPv6 addresses.
bool isHostText(const QString& text)
{
    for (const QChar character : text) {
        // Explicit ASCII ranges keep out ']' and line breaks, which could end the section's
        // heading or add a line of their own, and make the later toLatin1() lossless.
        const char16_t code = character.unicode();
        const bool allowed = (code >= u'a' && code <= u'z') || (code >= u'A' && code <= u'Z') ||
                             (code >= u'0' && code <= u'9') || code == u'.' || code == u'-' ||
                             code == u'_' || code == u':';
        if (!allowed)
            return false;
    }
    return !text.isEmpty();
}

bool isInstanceText(const QString& text)
{
    for (const QChar character : text) {
        const char16_t code = character.unicode();
        const bool allowed = (code >= u'a' && code <= u'z') || (code >= u'A' && code <= u'Z') ||
                             (code >= u'0' && code <= u'9') || code == u'_' || code == u'$';
        if (!allowed)
            return false;
    }
    return !text.isEmpty();
}

bool isPortText(const QString& text)
{
    bool number = false;
    const uint port = text.toUInt(&number);
    // The length limit turns away zero-padded text: "001433" reads as 1433 but has six characters.
    // "0" and "65536" fail the range.
    return number && port > 0 && port <= 65535 && text.size() <= 5;
}

// The file useFreeTdsConfigurationFile named; written before any other thread runs.
QString& configuredFile()
{
    static QString file;
    return file;
}

} // namespace

QString freeTdsConfigurationFile()
{
    return QFileInfo(userFileLocations().applicationSettingsFile()).absolutePath() + u'/' +
           QString::fromLatin1(fileName);
}

void useFreeTdsConfigurationFile()
{
    // The path is stored rather than worked out again at each login, so the file written stays the
    // one the environment names even if the user's file locations change later.
    configuredFile() = freeTdsConfigurationFile();
    qputenv(environmentVariable, QFile::encodeName(configuredFile()));
}

QByteArray freeTdsSection(const ServerName& server, const DriverSecurity& security)
{
    const QString reason = u"an encrypted login cannot be made to it."_s;
    // isHostText would refuse an empty host too, but with a message about wrong characters.
    if (server.host.isEmpty())
        throw DatabaseError(u"No server name was given: "_s + reason);
    if (!isHostText(server.host))
        throw DatabaseError(u"The server name holds characters that no host name or address "
                            "has: "_s +
                            reason);
    if (!server.port.isEmpty() && !isPortText(server.port))
        throw DatabaseError(u"The port after the server name is not a number from 1 to 65535: "_s +
                            reason);
    if (!server.instance.isEmpty() && !isInstanceText(server.instance))
        throw DatabaseError(u"The instance name holds characters that no instance name has: "_s +
                            reason);
    // Host "db1" with port "1433" gives the heading "[db1]", then the lines "host = db1", "port =
    // 1433" and "encryption = require". The checks above have to come first, because the values
    // are written without any escaping.
    QByteArray text = '[' + server.host.toLatin1() + "]\n";
    text += "\thost = " + server.host.toLatin1() + '\n';
    if (!server.port.isEmpty())
        text += "\tport = " + server.port.toLatin1() + '\n';
    if (!server.instance.isEmpty())
        text += "\tinstance = " + server.instance.toLatin1() + '\n';
    // Written whatever security.encrypt says: the caller asks for a section only when the login is
    // to be encrypted.
    text += "\tencryption = require\n";
    if (security.trustServerCertificate) {
        text += "\tcheck certificate hostname = no\n";
    } else {
        text += "\tca file = " + QFile::encodeName(security.caFile) + '\n';
        text += "\tcheck certificate hostname = yes\n";
    }
    return text;
}

FreeTdsConfiguration::FreeTdsConfiguration(const QByteArray& section,
                                           std::chrono::milliseconds patience)
{
    const QString& file = configuredFile();
    // If the variable named another file, the driver would read that one and the section written
    // here would have no effect. This is tested before anything on disk is touched.
    if (file.isEmpty() || qEnvironmentVariable(environmentVariable) != file)
        throw DatabaseError(u"The driver's configuration file is not set up (%1 does not name "
                            "%2), so an encrypted login cannot be made."_s.arg(
                                QString::fromLatin1(environmentVariable), file));
    OpenFolder folder =
        openPrivateFolder(QFileInfo(file).absolutePath(), FolderCreation::IfMissing);
    if (!folder.descriptor.isOpen())
        throw DatabaseError(u"The driver's configuration file cannot be written: "_s +
                            folder.reason);
    // Opening relative to the folder's descriptor stays in the folder just checked, even if its
    // path is changed meanwhile. O_NOFOLLOW refuses a symbolic link in place of the lock file.
    m_lock = Descriptor(::openat(folder.descriptor.get(), lockName,
                                 O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!m_lock.isOpen())
        throw DatabaseError(u"The driver's configuration file cannot be locked: "_s +
                            systemReason(errno));
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // flock has no timeout, so the lock is tried every 20 ms until the deadline, and at least once
    // even with no patience. Each object opens the file anew, and flock locks belong to the open
    // file, so two logins in one process exclude each other as well.
    while (::flock(m_lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            throw DatabaseError(u"The driver's configuration file cannot be locked: "_s +
                                systemReason(errno));
        if (std::chrono::steady_clock::now() >= deadline)
            throw DatabaseError(u"Another login is still using the driver's configuration "
                                "file."_s);
        QThread::msleep(20);
    }
    // Replaced only once the lock is held, or a login in progress could read this section instead
    // of its own. If this throws, m_lock is already built and is destroyed with the failed object.
    if (const QString reason = replaceFile(folder.descriptor, fileName, section); !reason.isEmpty())
        throw DatabaseError(u"The driver's configuration file cannot be written: "_s + reason);
}

} // namespace morvik
