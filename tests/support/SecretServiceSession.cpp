/*
 * Locks and unlocks the default keyring collection over the session D-Bus. Both functions first
 * ask for the collection's path through defaultCollection(), then send their request with call(),
 * which blocks for the reply. Unlocking also opens a session, whose path goes into the Secret that
 * carries the password. The message of an error reply becomes the returned reason.
 */
#include "SecretServiceSession.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QList>

using namespace Qt::StringLiterals;

namespace {

// A secret as the Secret Service carries it: (oayays).
struct Secret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

// The order of the fields gives the signature: o, ay, ay, s. Without the structure around them
// they would go out as four separate arguments.
QDBusArgument& operator<<(QDBusArgument& argument, const Secret& secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

// qDBusRegisterMetaType() needs this direction too, though a Secret is only sent here.
const QDBusArgument& operator>>(const QDBusArgument& argument, Secret& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

} // namespace

// The macro specialises a template of the global namespace, so it has to stand outside
// morvik::test.
Q_DECLARE_METATYPE(Secret)

namespace morvik::test {
namespace {

const QString serviceName = u"org.freedesktop.secrets"_s;
const QString servicePath = u"/org/freedesktop/secrets"_s;

// Calls the Secret Service without introspecting it first.
QDBusMessage call(const QString& interfaceName, const QString& method,
                  const QVariantList& arguments)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(serviceName, servicePath, interfaceName, method);
    message.setArguments(arguments);
    // A failed call does not throw: it comes back as a message of type ErrorMessage, which the
    // callers check.
    return QDBusConnection::sessionBus().call(message);
}

QString defaultCollection(QString& reason)
{
    const QDBusReply<QDBusObjectPath> alias =
        call(u"org.freedesktop.Secret.Service"_s, u"ReadAlias"_s, {u"default"_s});
    if (!alias.isValid()) {
        reason = alias.error().message();
        return {};
    }
    return alias.value().path();
}

} // namespace

QString lockKeyring()
{
    QString reason;
    const QString collection = defaultCollection(reason);
    if (collection.isEmpty())
        return reason.isEmpty() ? u"there is no default collection"_s : reason;
    const QDBusMessage reply =
        call(u"org.freedesktop.Secret.Service"_s, u"Lock"_s,
             {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)})});
    if (reply.type() == QDBusMessage::ErrorMessage)
        return reply.errorMessage();
    return {};
}

QString unlockKeyring()
{
    // Has to come before the password is sent, as QtDBus marshals only the custom types it knows;
    // repeating it does no harm.
    qDBusRegisterMetaType<Secret>();
    QString reason;
    const QString collection = defaultCollection(reason);
    if (collection.isEmpty())
        return reason.isEmpty() ? u"there is no default collection"_s : reason;

    // The session the secret travels in belongs to this connection, which the unlock uses too.
    const QDBusMessage opened = call(u"org.freedesktop.Secret.Service"_s, u"OpenSession"_s,
                                     {u"plain"_s, QVariant::fromValue(QDBusVariant(QString()))});
    if (opened.type() == QDBusMessage::ErrorMessage || opened.arguments().size() != 2)
        return opened.errorMessage();
    const auto session = opened.arguments().at(1).value<QDBusObjectPath>();

    // The plain algorithm encrypts nothing and has no parameters, so those stay empty and the
    // value is the password's own bytes.
    const Secret password{session, {}, qgetenv("MORVIK_TEST_KEYRING_PASSWORD"), u"text/plain"_s};
    const QDBusMessage unlocked =
        call(u"org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"_s,
             u"UnlockWithMasterPassword"_s,
             {QVariant::fromValue(QDBusObjectPath(collection)), QVariant::fromValue(password)});
    if (unlocked.type() == QDBusMessage::ErrorMessage)
        return unlocked.errorMessage();
    return {};
}

} // namespace morvik::test
