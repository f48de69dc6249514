/*
 * Finds out why an encrypted login was refused by repeating its opening steps on a connection of
 * its own and stopping before any login is sent. The path runs from a port lookup for a named
 * instance, through a TCP connection and a PRELOGIN exchange, to a GnuTLS handshake whose records
 * are wrapped in the same packets. Each stage needs the one before it, and the first that fails or
 * gives a reason ends the diagnosis. A step that breaks down yields Unknown, so a broken
 * connection is not mistaken for a certificate problem. Packet reads share one deadline, kept with
 * the socket.
 */
#include "TlsDiagnosis.h"

#include "InstancePort.h"
#include "PrivateFolder.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

using Clock = std::chrono::steady_clock;

// The length field of a packet counts these 8 bytes too, so an empty packet has length 8.
constexpr qsizetype headerSize = 8;
// Header included, which leaves 4088 bytes of payload per packet.
constexpr qsizetype largestPacket = 4096;
constexpr quint8 preLoginType = 0x12;
// A bit in the header's second byte; it is tested with a mask, so other bits set beside it do no
// harm.
constexpr quint8 endOfMessage = 0x01;
constexpr quint8 encryptionOption = 0x01;
constexpr quint8 encryptOn = 0x01;
// The one answer that ends the diagnosis as CannotEncrypt; with other values it goes on.
constexpr quint8 encryptNotSupported = 0x02;

// One TCP connection for the diagnosis, closed when it goes.
struct Socket {
    Descriptor descriptor;
    // A point in time rather than a duration: a reply arriving in many small pieces cannot extend
    // the wait.
    Clock::time_point deadline;

    // A send may take only part of the data, so this repeats with the rest. MSG_NOSIGNAL turns a
    // connection closed by the peer into an error return instead of a SIGPIPE that would end the
    // program.
    bool sendAll(const char* data, qsizetype size) const
    {
        while (size > 0) {
            const ssize_t sent =
                ::send(descriptor.get(), data, static_cast<size_t>(size), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return false;
            data += sent;
            size -= sent;
        }
        return true;
    }

    // Fills exactly `size` bytes or fails. The socket is non-blocking, so each recv comes after a
    // wait for data; a result of 0 means the peer has closed its side, and the bytes still missing
    // will not come.
    bool receiveAll(char* data, qsizetype size) const
    {
        while (size > 0) {
            if (!waitReadable())
                return false;
            const ssize_t received = ::recv(descriptor.get(), data, static_cast<size_t>(size), 0);
            if (received < 0 && errno == EINTR)
                continue;
            if (received <= 0)
                return false;
            data += received;
            size -= received;
        }
        return true;
    }

    bool waitReadable() const
    {
        // The time left is worked out anew on each pass, so a wait interrupted by a signal resumes
        // with the remainder and not the full span. Less than a whole millisecond counts as time
        // up.
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd wait{descriptor.get(), POLLIN, 0};
            const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            return ready > 0;
        }
    }

    // One packet of `type`; false when the peer went away.
    bool sendPacket(quint8 type, const char* data, qsizetype size) const
    {
        quint8 number = 1;
        // Runs at least once, so empty data still sends a header that ends the message. With 5000
        // bytes, the first packet carries 4088 (length 4096, flag clear) and the second 912
        // (length 920, flag set), because only there does the chunk equal what is left.
        do {
            const qsizetype chunk = std::min(size, largestPacket - headerSize);
            std::array<char, headerSize> header{};
            header[0] = static_cast<char>(type);
            header[1] = static_cast<char>(chunk == size ? endOfMessage : 0);
            qToBigEndian(static_cast<quint16>(headerSize + chunk), header.data() + 2);
            header[6] = static_cast<char>(number++);
            if (!sendAll(header.data(), headerSize) || !sendAll(data, chunk))
                return false;
            data += chunk;
            size -= chunk;
        } while (size > 0);
        return true;
    }

    // The payload of one packet, and whether it ends its message; nothing when the stream
    // ends, breaks off or the time is up.
    std::optional<std::pair<QByteArray, bool>> receivePacket() const
    {
        std::array<char, headerSize> header{};
        if (!receiveAll(header.data(), headerSize))
            return std::nullopt;
        const quint16 length = qFromBigEndian<quint16>(header.data() + 2);
        // A length below the header's own size would make the body size negative.
        if (length < headerSize)
            return std::nullopt;
        QByteArray body(length - headerSize, '\0');
        if (!receiveAll(body.data(), body.size()))
            return std::nullopt;
        return std::pair{body, (header[1] & endOfMessage) != 0};
    }
};

// Tries the resolved addresses in order and keeps the first that connects. When none does, or the
// name does not resolve, the returned socket's descriptor is not open, which the caller must
// check.
Socket connectTo(const ServerName& server, Clock::time_point deadline)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray host = server.host.toLatin1();
    const QByteArray port = server.port.toLatin1();
    if (::getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0)
        return {};
    Socket socket{{}, deadline};
    for (const addrinfo* address = found; address; address = address->ai_next) {
        Descriptor candidate(::socket(address->ai_family,
                                      address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                                      address->ai_protocol));
        if (!candidate.isOpen())
            continue;
        // A non-blocking connect normally reports EINPROGRESS and finishes later. Poll then shows
        // the socket writable after a failure as well as a success, so SO_ERROR has to tell which
        // it was.
        if (::connect(candidate.get(), address->ai_addr, address->ai_addrlen) != 0) {
            if (errno != EINPROGRESS)
                continue;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd wait{candidate.get(), POLLOUT, 0};
            int error = 0;
            socklen_t errorSize = sizeof error;
            if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0 ||
                ::getsockopt(candidate.get(), SOL_SOCKET, SO_ERROR, &error, &errorSize) != 0 ||
                error != 0)
                continue;
        }
        socket.descriptor = std::move(candidate);
        break;
    }
    ::freeaddrinfo(found);
    return socket;
}

// PRELOGIN asking for encryption throughout: version, encryption, instance (the default),
// thread id, MARS off.
QByteArray preLogin()
{
    const std::array<std::pair<quint8, QByteArray>, 5> options{{
        {0x00, QByteArray(6, '\0')},
        {encryptionOption, QByteArray(1, static_cast<char>(encryptOn))},
        {0x02, QByteArray(1, '\0')},
        {0x03, QByteArray(4, '\0')},
        {0x04, QByteArray(1, '\0')},
    }};
    // Five entries of 5 bytes (token, offset, length) and the terminator make 26. Offsets count
    // from the start of the payload, so the first value lies at 26, the encryption byte after its
    // 6 bytes at 32, and the whole payload is 39 bytes long.
    const qsizetype tableSize = qsizetype{options.size()} * 5 + 1;
    QByteArray table;
    QByteArray data;
    for (const auto& [token, value] : options) {
        table.append(static_cast<char>(token));
        const auto offset = static_cast<quint16>(tableSize + data.size());
        table.append(static_cast<char>(offset >> 8));
        table.append(static_cast<char>(offset & 0xFF));
        table.append(static_cast<char>(value.size() >> 8));
        table.append(static_cast<char>(value.size() & 0xFF));
        data.append(value);
    }
    table.append('\xFF');
    return table + data;
}

// Walks the reply's option table, laid out as in preLogin(), up to the terminator or the last
// complete entry. The offset comes from the server and is checked against the payload before it is
// used; nothing is returned when the option is absent.
std::optional<quint8> encryptionAnswer(const QByteArray& payload)
{
    for (qsizetype entry = 0; entry + 5 <= payload.size(); entry += 5) {
        const auto token = static_cast<quint8>(payload.at(entry));
        if (token == 0xFF)
            break;
        const quint16 offset = qFromBigEndian<quint16>(payload.constData() + entry + 1);
        const quint16 length = qFromBigEndian<quint16>(payload.constData() + entry + 3);
        if (token == encryptionOption && length >= 1 && offset < payload.size())
            return static_cast<quint8>(payload.at(offset));
    }
    return std::nullopt;
}

// The handshake's records travel inside PRELOGIN packets.
struct Handshake {
    // Only referred to, so the socket must outlive the handshake.
    const Socket& socket;
    QByteArray received; // what is left of the packet being read
};

// GnuTLS reads records in sizes that need not match the packets. If a packet brings 100 bytes and
// 5 are asked for, the other 95 stay in `received` for the next call. Packets without payload are
// skipped, since returning 0 would mean end of stream.
ssize_t pull(gnutls_transport_ptr_t pointer, void* data, size_t size)
{
    auto* handshake = static_cast<Handshake*>(pointer);
    while (handshake->received.isEmpty()) {
        const auto packet = handshake->socket.receivePacket();
        if (!packet) {
            // A fatal error for GnuTLS. EAGAIN would be reported as retryable, and the handshake
            // loop would keep calling after the deadline.
            errno = ECONNRESET;
            return -1;
        }
        handshake->received = packet->first;
    }
    const auto given = std::min(static_cast<qsizetype>(size), handshake->received.size());
    std::memcpy(data, handshake->received.constData(), static_cast<size_t>(given));
    handshake->received.remove(0, given);
    return given;
}

// Sends each write as a complete message of its own, split into packets when it is large, and
// reports all of it as taken or none.
ssize_t push(gnutls_transport_ptr_t pointer, const void* data, size_t size)
{
    const auto* handshake = static_cast<Handshake*>(pointer);
    if (!handshake->socket.sendPacket(preLoginType, static_cast<const char*>(data),
                                      static_cast<qsizetype>(size))) {
        errno = ECONNRESET;
        return -1;
    }
    return static_cast<ssize_t>(size);
}

struct SessionDeleter {
    void operator()(gnutls_session_t session) const { gnutls_deinit(session); }
};
struct CredentialsDeleter {
    void operator()(gnutls_certificate_credentials_t credentials) const
    {
        gnutls_certificate_free_credentials(credentials);
    }
};

// Runs the handshake and checks the certificate as the driver does: chain, validity, host.
TlsFailure checkCertificate(const Socket& socket, const ServerName& server,
                            const DriverSecurity& security)
{
    gnutls_certificate_credentials_t rawCredentials = nullptr;
    if (gnutls_certificate_allocate_credentials(&rawCredentials) < 0)
        return TlsFailure::Unknown;
    // Declared before the session, so it is destroyed after it: the session refers to these
    // credentials and must go first.
    const std::unique_ptr<std::remove_pointer_t<gnutls_certificate_credentials_t>,
                          CredentialsDeleter>
        credentials(rawCredentials);
    // The result is the number of certificates loaded; zero is refused too, as every server would
    // then look untrusted.
    if (gnutls_certificate_set_x509_trust_file(rawCredentials,
                                               QFile::encodeName(security.caFile).constData(),
                                               GNUTLS_X509_FMT_PEM) <= 0)
        return TlsFailure::Unknown;
    gnutls_session_t rawSession = nullptr;
    if (gnutls_init(&rawSession, GNUTLS_CLIENT) < 0)
        return TlsFailure::Unknown;
    const std::unique_ptr<std::remove_pointer_t<gnutls_session_t>, SessionDeleter> session(
        rawSession);
    Handshake handshake{socket, {}};
    if (gnutls_set_default_priority(rawSession) < 0 ||
        gnutls_credentials_set(rawSession, GNUTLS_CRD_CERTIFICATE, rawCredentials) < 0)
        return TlsFailure::Unknown;
    // GnuTLS keeps just this pointer, so `handshake` must stay in place while the session
    // exchanges data.
    gnutls_transport_set_ptr(rawSession, &handshake);
    gnutls_transport_set_pull_function(rawSession, pull);
    gnutls_transport_set_push_function(rawSession, push);
    int result = 0;
    // Non-fatal results, such as a warning alert, mean the handshake can be continued by calling
    // it again.
    do {
        result = gnutls_handshake(rawSession);
    } while (result < 0 && gnutls_error_is_fatal(result) == 0);
    if (result < 0)
        return TlsFailure::Unknown;
    unsigned status = 0;
    const QByteArray host = server.host.toLatin1();
    // A negative result means that the check could not be made. The verdict on the certificate is
    // in `status`, where several bits can be set at once.
    if (gnutls_certificate_verify_peers3(rawSession, host.constData(), &status) < 0)
        return TlsFailure::Unknown;
    // The order decides which reason is named: a certificate that is both expired and from an
    // unknown signer is reported as NotTrusted.
    if (status & (GNUTLS_CERT_SIGNER_NOT_FOUND | GNUTLS_CERT_SIGNER_NOT_CA))
        return TlsFailure::NotTrusted;
    if (status & GNUTLS_CERT_EXPIRED)
        return TlsFailure::Expired;
    if (status & GNUTLS_CERT_UNEXPECTED_OWNER)
        return TlsFailure::OtherHostName;
    return TlsFailure::Unknown; // verified, or refused for a reason of another kind
}

} // namespace

TlsFailure diagnoseTls(const ServerName& server, const DriverSecurity& security,
                       std::chrono::milliseconds patience)
{
    // The clock starts before the port lookup, so time spent there is taken from the later steps:
    // of 5 seconds with 2 used, 3 remain.
    const auto deadline = Clock::now() + patience;
    ServerName target = server;
    if (!server.instance.isEmpty())
        target.port = instancePort(server.host, server.instance, patience);
    if (target.port.isEmpty())
        return TlsFailure::Unknown;
    const Socket socket = connectTo(target, deadline);
    if (!socket.descriptor.isOpen())
        return TlsFailure::Unknown;
    const QByteArray question = preLogin();
    if (!socket.sendPacket(preLoginType, question.constData(), question.size()))
        return TlsFailure::Unknown;
    QByteArray answer;
    for (;;) {
        const auto packet = socket.receivePacket();
        if (!packet)
            return TlsFailure::Unknown;
        // Offsets in the option table count from the start of the whole message, so its packets
        // are joined before it is read.
        answer += packet->first;
        if (packet->second)
            break;
    }
    const auto encryption = encryptionAnswer(answer);
    if (!encryption)
        return TlsFailure::Unknown;
    if (*encryption == encryptNotSupported)
        return TlsFailure::CannotEncrypt;
    // Without verification the certificate cannot be the reason for the refusal, so no handshake
    // is run.
    if (!security.verifies())
        return TlsFailure::Unknown;
    return checkCertificate(socket, server, security);
}

QString tlsFailureText(TlsFailure failure)
{
    switch (failure) {
    case TlsFailure::CannotEncrypt:
        return u"The server cannot encrypt the connection."_s;
    case TlsFailure::NotTrusted:
        return u"The server's certificate is not trusted."_s;
    case TlsFailure::Expired:
        return u"The server's certificate has expired."_s;
    case TlsFailure::OtherHostName:
        return u"The server's certificate is for another host name."_s;
    case TlsFailure::Unknown:
        break;
    }
    return u"The connection could not be encrypted and verified."_s;
}

} // namespace morvik
