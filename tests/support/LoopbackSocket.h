#pragma once

#include <QString>
#include <QtGlobal>

namespace morvik::test {

// A socket bound to a loopback address ("127.0.0.1" or "::1"), owned for its life.
class LoopbackSocket {
public:
    enum class Kind { Stream, Datagram };

    // Binds to `address` and `port` (0: a free port the system picks); a stream socket also
    // listens. Throws std::runtime_error with the system's reason when that fails, for
    // instance when the port is taken.
    LoopbackSocket(Kind kind, const QString& address, quint16 port);
    ~LoopbackSocket();
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    int descriptor() const { return m_descriptor; }
    quint16 port() const { return m_port; }

private:
    int m_descriptor = -1;
    quint16 m_port = 0;
};

// Writes all of `size` bytes; false when the peer went away or the write failed.
bool sendAll(int descriptor, const char* data, qsizetype size);
// Reads exactly `size` bytes; false at the end of the stream or on a failure.
bool receiveAll(int descriptor, char* data, qsizetype size);
// Takes the next client of the listening stream socket `listening`, with Nagle's algorithm off
// as SQL Server has it: a reply written in several pieces (a TLS record each, say) then goes
// out at once instead of waiting for the client's delayed acknowledgement (40 ms a round).
// Gives -1, with errno set, when there is none or it cannot be taken.
int acceptClient(int listening);
// Waits until `descriptor` can be read: true then; false once `wakeUp` (the read end of a
// pipe that a server's owner writes to when it stops) can be read, or when waiting fails.
bool waitUntilReadable(int descriptor, int wakeUp);

} // namespace morvik::test
