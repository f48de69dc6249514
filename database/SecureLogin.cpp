/*
 * Prepares the TLS settings of a login and opens the connection under them, explaining failures.
 * loginSecurity turns the settings and driver configuration into a LoginSecurity, or nothing when
 * encryption is not asked for; openConnection takes that result and opens plainly when it is
 * empty. If the driver cannot establish an encrypted connection, a separate TLS diagnosis supplies
 * the reason put before the driver's message.
 */
#include "SecureLogin.h"

#include "Connection.h"
#include "Errors.h"
#include "FreeTdsSection.h"
#include "TlsDiagnosis.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

// SQL Server's port when neither the server name nor the configuration names another.
constexpr char16_t defaultPort[] = u"1433";
// The driver's SQLSTATE for a connection it could not establish.
constexpr char16_t notEstablished[] = u"08001";

// The first entry named Port in any letter case wins.
QString plainServerPort(const DriverConfiguration& driver)
{
    for (const auto& [name, value] : driver.plainServerEntries) {
        if (name.compare(u"Port"_s, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QString::fromUtf16(defaultPort);
}

} // namespace

std::optional<LoginSecurity> loginSecurity(const ConnectionSettings& settings,
                                           const DriverConfiguration& driver)
{
    if (!driver.security || !driver.security->encrypt)
        return std::nullopt;
    LoginSecurity login{splitServerName(settings.server), *driver.security, {}};
    login.section = freeTdsSection(login.server, login.security);
    // Filled in after the section was built, so the section is made from the server name as given,
    // while the later diagnosis has a port to use. A named instance gets no default port.
    if (login.server.port.isEmpty() && login.server.instance.isEmpty())
        login.server.port = plainServerPort(driver);
    if (!login.security.trustServerCertificate) {
        // Opened only to find out early whether it can be read; the content is not used here.
        QFile trusted(login.security.caFile);
        if (!trusted.open(QIODevice::ReadOnly))
            throw DatabaseError(u"The file of trusted certificates %1 (CAFile in the [Security] "
                                "section of Morvik.ini) cannot be read: %2"_s.arg(
                                    login.security.caFile, trusted.errorString()));
    }
    return login;
}

void openConnection(Connection& connection, const std::optional<LoginSecurity>& security,
                    std::chrono::milliseconds patience)
{
    if (!security) {
        connection.Open();
        return;
    }
    try {
        // Must stay alive while Open runs, hence the named local; it is gone before the diagnosis
        // in the handler starts.
        const FreeTdsConfiguration configuration(security->section, patience);
        connection.Open();
    } catch (const DatabaseError& error) {
        if (error.sqlState() != QString::fromUtf16(notEstablished))
            throw;
        // The diagnosis takes the shorter of the two limits: a patience of 15 s gives it 5 s, one
        // of 2 s gives it 2 s.
        const TlsFailure failure =
            diagnoseTls(security->server, security->security,
                        std::min<std::chrono::milliseconds>(patience, std::chrono::seconds(5)));
        QString reason = tlsFailureText(failure);
        if (failure == TlsFailure::NotTrusted || failure == TlsFailure::Expired ||
            failure == TlsFailure::OtherHostName)
            reason += u' ' + trustAdvice();
        // Native code and SQLSTATE are passed on, so callers that test them see the driver's
        // values.
        throw DatabaseError(reason + u'\n' + error.message(), error.nativeCode(), error.sqlState());
    }
}

} // namespace morvik
