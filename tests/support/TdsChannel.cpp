/*
 * Carries one TDS connection over a socket, first as plain bytes and, between startTls() and
 * endTls(), through a GnuTLS server session. GnuTLS never touches the socket itself: it reads and
 * writes through pull() and push(), which wrap its records in PRELOGIN packets while m_handshaking
 * is set and pass them bare afterwards. Whether a session exists decides which way receive() and
 * send() go. Incoming bytes reach the recorder at the socket, so under TLS it sees ciphertext
 * only.
 */
#include "TdsChannel.h"

#include "LoopbackSocket.h"
#include "TdsMessages.h"

#include <QtEndian>

#include <gnutls/gnutls.h>

#include <array>
#include <cstring>

#include <sys/socket.h>

namespace morvik::test {
namespace {

// The size of a TDS packet header, which the length field inside that header includes.
constexpr qsizetype headerSize = 8;

} // namespace

TdsChannel::TdsChannel(int descriptor, std::function<void(const QByteArray&)> record)
    : m_descriptor(descriptor)
    , m_record(std::move(record))
{
}

TdsChannel::~TdsChannel()
{
    endTls();
}

// Reads from the socket past any TLS session. The recorder is called only once all `size` bytes
// are there.
bool TdsChannel::receiveRaw(char* data, qsizetype size)
{
    if (!receiveAll(m_descriptor, data, size))
        return false;
    m_record(QByteArray(data, size));
    return true;
}

bool TdsChannel::receive(char* data, qsizetype size)
{
    if (!m_session)
        return receiveRaw(data, size);
    auto* session = static_cast<gnutls_session_t>(m_session);
    // One call returns at most one TLS record's worth, so the loop goes on until the request is
    // filled. Interrupted reads are repeated; an orderly close (0) and an error both end it with
    // false.
    while (size > 0) {
        const ssize_t read = gnutls_record_recv(session, data, static_cast<size_t>(size));
        if (read == GNUTLS_E_INTERRUPTED || read == GNUTLS_E_AGAIN)
            continue;
        if (read <= 0)
            return false;
        data += read;
        size -= read;
    }
    return true;
}

bool TdsChannel::send(const char* data, qsizetype size)
{
    if (!m_session)
        return sendAll(m_descriptor, data, size);
    auto* session = static_cast<gnutls_session_t>(m_session);
    while (size > 0) {
        const ssize_t sent = gnutls_record_send(session, data, static_cast<size_t>(size));
        if (sent == GNUTLS_E_INTERRUPTED || sent == GNUTLS_E_AGAIN)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= sent;
    }
    return true;
}

// GnuTLS's source of bytes. As the system's recv does, it may return fewer than asked for, 0 for
// the end of the stream and -1 for an error.
long TdsChannel::pull(void* pointer, void* data, size_t size)
{
    auto* channel = static_cast<TdsChannel*>(pointer);
    const auto wanted = static_cast<qsizetype>(size);
    if (!channel->m_handshaking) {
        // After the handshake the records come straight on the socket.
        const ssize_t read = ::recv(channel->m_descriptor, data, size, 0);
        if (read > 0)
            channel->m_record(QByteArray(static_cast<const char*>(data), read));
        return read;
    }
    // In the handshake each record comes inside the payload of a PRELOGIN packet.
    while (channel->m_packetBody.isEmpty()) {
        std::array<char, headerSize> header{};
        if (!channel->receiveRaw(header.data(), headerSize))
            return 0;
        // The length is big-endian at offset 2 of the header: a value of 100 leaves a body of 92
        // bytes. Less than 8 could not even cover the header.
        const quint16 length = qFromBigEndian<quint16>(header.data() + 2);
        if (length < headerSize)
            return -1;
        QByteArray body(length - headerSize, '\0');
        if (!channel->receiveRaw(body.data(), body.size()))
            return 0;
        channel->m_packetBody = body;
    }
    // GnuTLS asks for pieces that do not match the packets, such as a record's 5-byte header
    // first. From a body of 92 bytes that leaves 87 for the next calls.
    const qsizetype given = std::min(wanted, channel->m_packetBody.size());
    std::memcpy(data, channel->m_packetBody.constData(), static_cast<size_t>(given));
    channel->m_packetBody.remove(0, given);
    return given;
}

// Takes all of the bytes or fails; a partial write is never reported.
long TdsChannel::push(void* pointer, const void* data, size_t size)
{
    auto* channel = static_cast<TdsChannel*>(pointer);
    const auto* bytes = static_cast<const char*>(data);
    if (!channel->m_handshaking)
        return sendAll(channel->m_descriptor, bytes, static_cast<qsizetype>(size))
                   ? static_cast<long>(size)
                   : -1;
    const QByteArray payload(bytes, static_cast<qsizetype>(size));
    return writeMessage(
               [channel](const char* out, qsizetype length) {
                   return sendAll(channel->m_descriptor, out, length);
               },
               tds::PreLogin, payload)
               ? static_cast<long>(size)
               : -1;
}

bool TdsChannel::startTls(const ServerCredentials& credentials)
{
    // A second handshake starts afresh, and the old session and credentials are not leaked.
    endTls();
    gnutls_certificate_credentials_t certificate = nullptr;
    if (gnutls_certificate_allocate_credentials(&certificate) < 0)
        return false;
    // Stored at once, so that endTls() can free it on each failure below.
    m_credentials = certificate;
    const gnutls_datum_t pem{
        reinterpret_cast<unsigned char*>(const_cast<char*>(credentials.certificate.constData())),
        static_cast<unsigned>(credentials.certificate.size())};
    const gnutls_datum_t key{
        reinterpret_cast<unsigned char*>(const_cast<char*>(credentials.key.constData())),
        static_cast<unsigned>(credentials.key.size())};
    gnutls_session_t session = nullptr;
    if (gnutls_certificate_set_x509_key_mem(certificate, &pem, &key, GNUTLS_X509_FMT_PEM) < 0 ||
        gnutls_init(&session, GNUTLS_SERVER) < 0) {
        endTls();
        return false;
    }
    m_session = session;
    // TLS 1.2, as SQL Server negotiates inside PRELOGIN: in 1.3 the client's last handshake
    // message would follow the server's, and FreeTDS sends it only with its next packet.
    gnutls_priority_set_direct(session, "NORMAL:-VERS-TLS1.3", nullptr);
    gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, certificate);
    // pull() and push() get this pointer back, so the channel must not move while the session
    // lives; it cannot be copied either.
    gnutls_transport_set_ptr(session, this);
    gnutls_transport_set_pull_function(
        session, [](gnutls_transport_ptr_t pointer, void* data, size_t size) -> ssize_t {
            return pull(pointer, data, size);
        });
    gnutls_transport_set_push_function(
        session, [](gnutls_transport_ptr_t pointer, const void* data, size_t size) -> ssize_t {
            return push(pointer, data, size);
        });
    m_handshaking = true;
    int result = 0;
    // Errors that are not fatal, such as an interruption or a warning alert, only mean calling
    // again.
    do {
        result = gnutls_handshake(session);
    } while (result < 0 && gnutls_error_is_fatal(result) == 0);
    // From here on records travel bare, so the flag has to fall before the first receive() or
    // send() through the session.
    m_handshaking = false;
    m_packetBody.clear();
    if (result < 0) {
        endTls();
        return false;
    }
    return true;
}

// Sends no closing alert, so the peer can go on in plain traffic on the same socket. Calling it
// again, or without TLS, does nothing.
void TdsChannel::endTls()
{
    // The session refers to the credentials, so it has to go first.
    if (m_session)
        gnutls_deinit(static_cast<gnutls_session_t>(m_session));
    m_session = nullptr;
    if (m_credentials)
        gnutls_certificate_free_credentials(
            static_cast<gnutls_certificate_credentials_t>(m_credentials));
    m_credentials = nullptr;
}

} // namespace morvik::test
