/*
 * Thin wrappers over the system's socket calls for test servers. A LoopbackSocket binds and, for a
 * stream, listens; a server then waits with waitUntilReadable(), takes a client with
 * acceptClient() and exchanges whole blocks through sendAll() and receiveAll(). The descriptor
 * acceptClient() returns belongs to its caller, who has to close it.
 */
#include "LoopbackSocket.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace morvik::test {

LoopbackSocket::LoopbackSocket(Kind kind, const QString& address, quint16 port)
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    const QByteArray text = address.toLatin1();
    // inet_pton gives 1 only for a well-formed address of the family asked for, so the text itself
    // picks IPv4 or IPv6.
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        ::inet_pton(AF_INET, text.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
    } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
               ::inet_pton(AF_INET6, text.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
    } else {
        throw std::runtime_error("not an address: " + text.toStdString());
    }
    const std::string where = text.toStdString() + " port " + std::to_string(port);

    const int type = kind == Kind::Stream ? SOCK_STREAM : SOCK_DGRAM;
    m_descriptor = ::socket(storage.ss_family, type | SOCK_CLOEXEC, 0);
    if (m_descriptor < 0)
        throw std::runtime_error("cannot open a socket: " + std::string(std::strerror(errno)));
    const int on = 1;
    auto* generic = reinterpret_cast<sockaddr*>(&storage);
    // The order matters: SO_REUSEADDR counts only if set before bind. getsockname comes last and
    // overwrites `storage` with the bound address, which is where the real port comes from when
    // `port` was 0.
    if (::setsockopt(m_descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(m_descriptor, generic, length) != 0 ||
        (kind == Kind::Stream && ::listen(m_descriptor, 16) != 0) ||
        ::getsockname(m_descriptor, generic, &length) != 0) {
        // Copied before close, which may change errno. The close is needed here because the
        // destructor does not run when a constructor throws.
        const std::string reason = std::strerror(errno);
        ::close(m_descriptor);
        throw std::runtime_error("cannot bind " + where + ": " + reason);
    }
    m_port =
        ntohs(storage.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                           : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
}

LoopbackSocket::~LoopbackSocket()
{
    ::close(m_descriptor);
}

bool sendAll(int descriptor, const char* data, qsizetype size)
{
    while (size > 0) {
        // The system may take only part: of 10 bytes it sends 4, then `data` moves on by 4 and 6
        // remain. MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that would
        // end the process.
        const ssize_t sent = ::send(descriptor, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= sent;
    }
    return true;
}

bool receiveAll(int descriptor, char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t received = ::recv(descriptor, data, static_cast<size_t>(size), 0);
        if (received < 0 && errno == EINTR)
            continue;
        // 0 is the peer's orderly end. Bytes received before it are already in `data`, but the
        // caller is not told how many.
        if (received <= 0)
            return false;
        data += received;
        size -= received;
    }
    return true;
}

int acceptClient(int listening)
{
    const int client = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return -1;
    const int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return client;
}

bool waitUntilReadable(int descriptor, int wakeUp)
{
    for (;;) {
        pollfd waits[2] = {{descriptor, POLLIN, 0}, {wakeUp, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // The wake-up wins when both are ready, so a busy client cannot hold up a stop. A hang-up
        // on `descriptor` also gives true; the read that follows then reports the end.
        return waits[1].revents == 0;
    }
}

} // namespace morvik::test
