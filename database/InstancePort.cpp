/*
 * Asks the SQL Server Browser over UDP which TCP port a named instance listens on. One datagram
 * goes to each address the host name resolves to, and a poll loop then waits for the first
 * well-formed answer until a shared deadline. Every failure ends in an empty string, so a caller
 * cannot tell an unknown host from a silent one.
 */
#include "InstancePort.h"

#include "PrivateFolder.h"

#include <QByteArray>
#include <QStringList>

#include <array>
#include <cerrno>
#include <vector>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

constexpr char browserPort[] = "1434";
constexpr char askForInstance = 0x04; // CLNT_UCAST_INST
constexpr char serverResponse = 0x05; // SVR_RESP
// The type byte and a two-byte length. The length is not read, since the datagram's own size gives
// it.
constexpr qsizetype responseHeader = 3;

// The value after "tcp;" in an answer's "Key;Value;" list, or empty.
QString tcpPortOf(const QByteArray& answer)
{
    const QStringList fields = QString::fromLatin1(answer).split(u';');
    // Steps by pairs, so an instance that happens to be called "tcp" is not taken for the key. In
    // "InstanceName;X;tcp;1433;;" the key is field 2 and the port field 3.
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        if (fields.at(i).compare(u"tcp"_s, Qt::CaseInsensitive) == 0)
            return fields.at(i + 1);
    }
    return {};
}

} // namespace

QString instancePort(const QString& host, const QString& instance,
                     std::chrono::milliseconds patience)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.toLatin1().constData(), browserPort, &hints, &found) != 0)
        return {};
    // The question goes to every address of the host at once; the first answer counts.
    const QByteArray question = askForInstance + instance.toLatin1() + '\0';
    std::vector<Descriptor> sockets;
    std::vector<pollfd> waits;
    for (const addrinfo* address = found; address; address = address->ai_next) {
        Descriptor socket(::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC,
                                   address->ai_protocol));
        // An address that cannot be used, such as IPv6 without a route, is passed over and the
        // others still count.
        if (!socket.isOpen() ||
            ::sendto(socket.get(), question.constData(), static_cast<size_t>(question.size()), 0,
                     address->ai_addr, address->ai_addrlen) != question.size())
            continue;
        // The number is taken before the move, which empties the local descriptor. The sockets
        // vector keeps the descriptors open while waits holds only their numbers.
        waits.push_back({socket.get(), POLLIN, 0});
        sockets.push_back(std::move(socket));
    }
    ::freeaddrinfo(found);
    // The patience starts here, so the time spent resolving the name is not part of it.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!waits.empty()) {
        // Worked out anew on each pass, so interruptions and useless answers do not lengthen the
        // wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return {};
        const int ready = ::poll(waits.data(), waits.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return {};
        for (pollfd& wait : waits) {
            if (wait.revents == 0)
                continue;
            std::array<char, 4096> answer{};
            // A socket reported as ready can still have nothing to read; MSG_DONTWAIT keeps that
            // from blocking past the deadline, and EAGAIN below leaves the socket in the wait.
            const ssize_t size = ::recv(wait.fd, answer.data(), answer.size(), MSG_DONTWAIT);
            if (size > responseHeader && answer[0] == serverResponse)
                return tcpPortOf(QByteArray(answer.data() + responseHeader, size - responseHeader));
            if (size < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            wait.fd = -1; // refused or not an answer: poll passes over it from now on
        }
    }
    return {};
}

} // namespace morvik
