#pragma once

#include "TestCertificates.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>

namespace morvik::test {

// One client's connection as a TDS test server reads and writes it: plain, or through TLS
// whose handshake came inside PRELOGIN packets as MS-TDS carries it. Every byte read off the
// socket is handed to `record` as it arrives, before any decryption, so that a test can look
// at what crossed the wire. Not copyable; the socket stays its owner's.
class TdsChannel {
public:
    TdsChannel(int descriptor, std::function<void(const QByteArray&)> record);
    ~TdsChannel();
    TdsChannel(const TdsChannel&) = delete;
    TdsChannel& operator=(const TdsChannel&) = delete;

    // Reads exactly `size` bytes; false at the end of the stream or on a failure.
    bool receive(char* data, qsizetype size);
    // Writes all of `size` bytes; false when the peer went away or TLS failed.
    bool send(const char* data, qsizetype size);

    // Runs the server's side of a TLS handshake carried in PRELOGIN packets, presenting
    // `credentials`; from then on the traffic goes through TLS. False when the handshake
    // fails (the client refused the certificate, or went away).
    bool startTls(const ServerCredentials& credentials);
    // Back to plain traffic, as after a login that alone was encrypted.
    void endTls();
    bool usesTls() const { return m_session != nullptr; }

private:
    static long pull(void* channel, void* data, size_t size);
    static long push(void* channel, const void* data, size_t size);
    bool receiveRaw(char* data, qsizetype size);

    int m_descriptor;
    std::function<void(const QByteArray&)> m_record;
    void* m_session = nullptr;     // gnutls_session_t
    void* m_credentials = nullptr; // gnutls_certificate_credentials_t
    bool m_handshaking = false;
    QByteArray m_packetBody; // what is left of the PRELOGIN packet being read in the handshake
};

} // namespace morvik::test
