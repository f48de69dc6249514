/*
 * Keeps one password in the application settings, protected on writing and recovered on reading.
 */
#include "InitialPassword.h"

#include "ApplicationSettingsFile.h"
#include "PasswordProtection.h"

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

const QString initialPasswordKey = u"Login/InitialPassword"_s;

} // namespace

QString readInitialPassword()
{
    const QVariant stored = readApplicationSetting(initialPasswordKey);
    if (!stored.isValid())
        return {};
    return recoverPassword(stored.toString());
}

void writeInitialPassword(const QString& password)
{
    // A default QVariant is invalid, the same state that readInitialPassword takes for an absent
    // setting.
    writeApplicationSetting(initialPasswordKey,
                            password.isEmpty() ? QVariant() : QVariant(protectPassword(password)));
}

} // namespace morvik
