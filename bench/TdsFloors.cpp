/*
 * Reads a query's result from the TDS result server in two ways that do without the application's
 * code, and returns how many bytes came. One sends the batch over a plain socket and walks the
 * packet headers without looking at the tokens inside. The other logs in through DB-Library and
 * adds up the length of every value. The two counts differ for the same query, since the first
 * includes the tokens and length fields around the values.
 */
#include "TdsFloors.h"

#include "LoopbackSocket.h"
#include "TdsMessages.h"

#include <QByteArray>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sybdb.h>
#include <sybfront.h>

namespace morvik::bench {
namespace {

// The length in a packet's header counts these eight bytes too.
constexpr std::size_t headerSize = 8;
constexpr unsigned char endOfMessage = 0x01;

// Closes a descriptor when it goes.
class Descriptor {
public:
    explicit Descriptor(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    // A negative value means that socket() failed, so there is nothing to close.
    ~Descriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    // A copy would close the same descriptor a second time, by when the number could belong to
    // another file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

// Call this straight after the failing call, before anything else can change errno.
[[noreturn]] void systemFailure(const char* what)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// INT_CANCEL makes the failing DB-Library call return its error to the caller, so dblibFetch sees
// it in its own checks and throws.
int ignoreError(DBPROCESS*, int, int, int, char*, char*)
{
    return INT_CANCEL;
}

int ignoreMessage(DBPROCESS*, DBINT, int, int, char*, char*, char*, int)
{
    return 0;
}

} // namespace

// Works without a login only for a text that the server holds a result for, so the query has to
// come from tdsQuery unchanged.
std::size_t bareTdsRead(quint16 port, const QString& query)
{
    const Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        systemFailure("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        systemFailure("connect");
    // An SQL batch: the length of its headers (none but the length itself), then the text.
    QByteArray payload("\x04\0\0\0", 4);
    // size() counts UTF-16 units of two bytes each: "SELECT 1" adds 16 bytes.
    payload.append(reinterpret_cast<const char*>(query.utf16()), query.size() * 2);
    if (!test::tds::writeMessage(socket.get(), test::tds::SqlBatch, payload))
        throw std::runtime_error("the result server went away");

    // The packets, read in large pieces: each header says how long its packet is and whether
    // it is the last.
    std::vector<unsigned char> buffer(1 << 20);
    // These outlive a single recv, because a read can end anywhere, even inside a header. At each
    // point either bodyLeft is above zero or the next byte belongs to a header.
    std::array<unsigned char, headerSize> header{};
    std::size_t headerHave = 0;
    std::size_t bodyLeft = 0;
    bool last = false;
    std::size_t bytes = 0;
    for (;;) {
        // Zero means that the server closed the connection and a negative value an error. Either
        // is a failure here, since a complete stream returns from inside the loop.
        const ssize_t got = ::recv(socket.get(), buffer.data(), buffer.size(), 0);
        if (got <= 0)
            throw std::runtime_error("the result stream ended early");
        std::size_t at = 0;
        const auto size = static_cast<std::size_t>(got);
        while (at < size) {
            if (bodyLeft > 0) {
                // Takes what is left of the body or of the buffer, whichever is less, so one
                // packet can span several reads and one read can hold many packets.
                const std::size_t take = std::min(bodyLeft, size - at);
                bodyLeft -= take;
                bytes += take;
                at += take;
                if (bodyLeft == 0 && last)
                    return bytes;
                continue;
            }
            // If a read ends three bytes into a header, headerHave stays at 3 and the next read
            // supplies the other five.
            const std::size_t take = std::min(headerSize - headerHave, size - at);
            std::memcpy(header.data() + headerHave, buffer.data() + at, take);
            headerHave += take;
            at += take;
            if (headerHave == headerSize) {
                headerHave = 0;
                last = (header[1] & endOfMessage) != 0;
                // The length comes high byte first: 0x10 0x00 is 4096, which leaves a body of 4088
                // bytes.
                const std::size_t length = (std::size_t{header[2]} << 8) | header[3];
                // Without this test the unsigned subtraction below would wrap round to a huge
                // body.
                if (length < headerSize)
                    throw std::runtime_error("a packet shorter than its header");
                bodyLeft = length - headerSize;
                // A last packet without a body has to end the read here, or the loop would wait
                // for bytes that do not come.
                if (bodyLeft == 0 && last)
                    return bytes;
            }
        }
    }
}

// Changes state of the whole process: the DB-Library set-up, its handlers and TDSPORT. Each side
// runs in a process of its own, so none of this reaches another side.
std::size_t dblibFetch(quint16 port, const QString& query, const QString& user,
                       const QString& password)
{
    if (dbinit() == FAIL)
        throw std::runtime_error("dbinit failed");
    // The handlers go in before dbopen, so that they cover a failed login as well.
    dberrhandle(ignoreError);
    dbmsghandle(ignoreMessage);
    // The port of a server named by its address comes from TDSPORT.
    ::setenv("TDSPORT", QByteArray::number(port).constData(), 1);
    LOGINREC* login = dblogin();
    DBSETLUSER(login, user.toUtf8().constData());
    DBSETLPWD(login, password.toUtf8().constData());
    DBSETLCHARSET(login, "UTF-8");
    DBSETLDBNAME(login, "Stock_Management");
    dbsetlversion(login, DBVERSION_74);
    DBPROCESS* process = dbopen(login, "127.0.0.1");
    // The login record is needed only by dbopen. Freeing it before the test covers both outcomes.
    dbloginfree(login);
    if (!process)
        throw std::runtime_error("dbopen failed");
    std::size_t bytes = 0;
    const QByteArray text = query.toUtf8();
    // dbcmd only stores the text; dbsqlexec sends it and waits for the server's response.
    if (dbcmd(process, text.constData()) == FAIL || dbsqlexec(process) == FAIL) {
        dbclose(process);
        throw std::runtime_error("the query failed");
    }
    RETCODE result = SUCCEED;
    // Each SUCCEED stands for one result set, whose rows are read to the end before the next is
    // asked for.
    while ((result = dbresults(process)) == SUCCEED) {
        const int columns = dbnumcols(process);
        while (dbnextrow(process) != NO_MORE_ROWS) {
            // DB-Library counts columns from 1.
            for (int c = 1; c <= columns; ++c) {
                // dbdata gives a null pointer for an SQL NULL, which adds nothing to the count.
                if (dbdata(process, c))
                    bytes += static_cast<std::size_t>(dbdatlen(process, c));
            }
        }
    }
    dbclose(process);
    dbexit();
    return bytes;
}

} // namespace morvik::bench
