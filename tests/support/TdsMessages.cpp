/*
 * Frames, builds and takes apart messages of the tabular data stream. readMessage strips the
 * packet headers and joins the bodies into one payload, and writeMessage cuts a payload into
 * packets again; both reach the connection through a callback, which the descriptor overloads
 * supply. Between the two, the parsers turn login and batch payloads into Qt values, and the
 * builders return token streams ready for writeMessage. Packet headers and the PRELOGIN table are
 * big-endian, while token lengths and LOGIN7 offsets are little-endian. The functions share no
 * mutable state.
 */
#include "TdsMessages.h"

#include "LoopbackSocket.h"

#include <QtEndian>

#include <array>

namespace morvik::test::tds {
namespace {

constexpr qsizetype headerSize = 8;
// The limit includes the header, so a full packet carries 4096 - 8 = 4088 payload bytes.
constexpr qsizetype maxPacketSize = 4096;
constexpr quint8 endOfMessage = 0x01;

enum Token : quint8 {
    ErrorToken = 0xAA,
    LoginAckToken = 0xAD,
    EnvChangeToken = 0xE3,
    DoneToken = 0xFD,
};

void appendBig32(QByteArray& out, quint32 value)
{
    // The shift is signed so that the loop can end at -8, after the lowest byte; 0x74000004 goes
    // out as 74 00 00 04.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>((value >> shift) & 0xFF));
}

// A text with a one-byte character count (B_VARCHAR).
void appendShortText(QByteArray& out, const QString& text)
{
    // The count is in UTF-16 units, not bytes, and has to fit one byte, so a text may have at most
    // 255 of them; "master" gives 06 and then 12 bytes.
    out.append(static_cast<char>(text.size()));
    out.append(ucs2(text));
}

// A text with a two-byte character count (US_VARCHAR).
void appendText(QByteArray& out, const QString& text)
{
    appendLittle16(out, static_cast<quint16>(text.size()));
    out.append(ucs2(text));
}

// A token with a two-byte length ahead of its body.
void appendToken(QByteArray& out, quint8 token, const QByteArray& body)
{
    out.append(static_cast<char>(token));
    // Unlike the text counts, this length is in bytes, and the body has to stay within 65,535 of
    // them.
    appendLittle16(out, static_cast<quint16>(body.size()));
    out.append(body);
}

// DONE has a fixed size of 13 bytes and no length field, which is why it does not go through
// appendToken.
QByteArray done(quint16 status)
{
    QByteArray out;
    out.append(static_cast<char>(DoneToken));
    appendLittle16(out, status);
    appendLittle16(out, 0);          // current command
    out.append(QByteArray(8, '\0')); // row count
    return out;
}

// The caller makes sure that two bytes exist at `at`; parseLogin7 does so by checking the
// payload's size before it reads the offset table.
quint16 little16(const QByteArray& data, qsizetype at)
{
    return qFromLittleEndian<quint16>(data.constData() + at);
}

} // namespace

void appendLittle16(QByteArray& out, quint16 value)
{
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>(value >> 8));
}

void appendLittle32(QByteArray& out, quint32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.append(static_cast<char>((value >> shift) & 0xFF));
}

QByteArray ucs2(const QString& text)
{
    // Copies the UTF-16 units as they lie in memory, which is the stream's order on a
    // little-endian host. A character outside the basic plane counts as two units and takes four
    // bytes.
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

std::optional<Message> readMessage(int descriptor)
{
    // The lambda converts to Receive and not to int, so this picks the other overload instead of
    // calling itself.
    return readMessage(
        [descriptor](char* data, qsizetype size) { return receiveAll(descriptor, data, size); });
}

std::optional<Message> readMessage(const Receive& receive)
{
    Message message;
    for (;;) {
        std::array<char, headerSize> header{};
        if (!receive(header.data(), headerSize))
            return std::nullopt;
        // The length field counts the header too: a value of 32 means that 24 body bytes follow.
        const quint16 length = qFromBigEndian<quint16>(header.data() + 2);
        // A smaller length would give the body a negative size. Exactly 8 is accepted, and
        // `receive` is then asked for 0 bytes and has to report success.
        if (length < headerSize)
            return std::nullopt;
        QByteArray body(length - headerSize, '\0');
        if (!receive(body.data(), body.size()))
            return std::nullopt;
        message.type = static_cast<quint8>(header[0]);
        message.payload.append(body);
        // The status byte is tested as a bit mask, so other flags in it do not matter. If the
        // stream breaks off before this bit shows up, the bodies gathered so far are dropped.
        if (header[1] & endOfMessage)
            return message;
    }
}

bool writeMessage(int descriptor, quint8 type, const QByteArray& payload)
{
    return writeMessage(
        [descriptor](const char* data, qsizetype size) { return sendAll(descriptor, data, size); },
        type, payload);
}

bool writeMessage(const Send& send, quint8 type, const QByteArray& payload)
{
    qsizetype at = 0;
    quint8 packetNumber = 1;
    // The loop body runs at least once, so an empty payload still goes out as a lone header marked
    // as the last. A payload of 10,000 bytes becomes packets with 4088, 4088 and 1824 bytes, whose
    // length fields say 4096, 4096 and 1832.
    do {
        const qsizetype chunk = std::min(payload.size() - at, maxPacketSize - headerSize);
        const bool last = at + chunk == payload.size();
        QByteArray packet;
        packet.append(static_cast<char>(type));
        packet.append(static_cast<char>(last ? endOfMessage : 0));
        const auto length = static_cast<quint16>(headerSize + chunk);
        packet.append(static_cast<char>(length >> 8));
        packet.append(static_cast<char>(length & 0xFF));
        packet.append(QByteArray(2, '\0')); // server process id
        // The number starts at 1 for each message and wraps from 255 to 0.
        packet.append(static_cast<char>(packetNumber++));
        packet.append('\0'); // window
        packet.append(payload.mid(at, chunk));
        if (!send(packet.constData(), packet.size()))
            return false;
        at += chunk;
    } while (at < payload.size());
    return true;
}

QByteArray preLoginReply(quint8 encryption)
{
    // Option table (token, offset, length; big-endian), then the option data.
    struct Option {
        quint8 token;
        QByteArray data;
    };
    const std::array options{
        Option{0x00, QByteArray("\x0F\x00\x07\xD0\x00\x00", 6)}, // version 15.0.2000
        Option{0x01, QByteArray(1, static_cast<char>(encryption))},
        Option{0x02, QByteArray(1, '\0')}, // instance: accepted
        Option{0x03, QByteArray()},        // thread id: none
        Option{0x04, QByteArray(1, '\0')}, // MARS off
    };
    // Five entries of 5 bytes and the terminator make 26, and offsets count from the start of the
    // payload. So the version lies at 26, the encryption byte at 32 and the instance at 33, and
    // the empty thread id shares offset 34 with MARS.
    const auto tableSize = static_cast<quint16>(options.size() * 5 + 1);
    QByteArray table;
    QByteArray data;
    for (const Option& option : options) {
        const auto offset = static_cast<quint16>(tableSize + data.size());
        table.append(static_cast<char>(option.token));
        table.append(static_cast<char>(offset >> 8));
        table.append(static_cast<char>(offset & 0xFF));
        table.append(static_cast<char>(option.data.size() >> 8));
        table.append(static_cast<char>(option.data.size() & 0xFF));
        data.append(option.data);
    }
    table.append('\xFF');
    return table + data;
}

std::optional<quint8> preLoginEncryption(const QByteArray& payload)
{
    constexpr quint8 encryptionOption = 0x01;
    constexpr quint8 terminator = 0xFF;
    // Stops when fewer than 5 bytes remain, so a table without a terminator ends the search
    // instead of reading past the payload. In a payload laid out as preLoginReply does it, the
    // second entry reads 01 00 20 00 01, and the result is the byte at offset 32.
    for (qsizetype entry = 0; entry + 5 <= payload.size(); entry += 5) {
        const auto token = static_cast<quint8>(payload.at(entry));
        if (token == terminator)
            return std::nullopt;
        const quint16 offset = qFromBigEndian<quint16>(payload.constData() + entry + 1);
        const quint16 length = qFromBigEndian<quint16>(payload.constData() + entry + 3);
        if (token == encryptionOption) {
            if (length < 1 || offset >= payload.size())
                return std::nullopt;
            return static_cast<quint8>(payload.at(offset));
        }
    }
    return std::nullopt;
}

QByteArray obfuscatedPassword(const QString& password)
{
    QByteArray bytes = ucs2(password);
    // The letter "a" is 61 00: the swap turns 0x61 into 0x16 and the XOR into 0xB3, and the zero
    // byte becomes 0xA5. The cast to quint8 drops the bits that the left shift moves above the
    // byte.
    for (char& byte : bytes) {
        const auto value = static_cast<quint8>(byte);
        byte = static_cast<char>(static_cast<quint8>(((value << 4) | (value >> 4)) ^ 0xA5));
    }
    return bytes;
}

std::optional<LoginRecord> parseLogin7(const QByteArray& payload)
{
    constexpr qsizetype offsetTable = 36;
    // Nine entries of two 16-bit numbers put the table's end at byte 72. Once that size is
    // checked, the version at byte 4 and each table entry can be read without further tests.
    constexpr qsizetype offsetTableEnd = offsetTable + 9 * 4;
    if (payload.size() < offsetTableEnd)
        return std::nullopt;
    // The lambda below returns just a text, so it reports a bad entry through this flag, which is
    // tested once after the fields are read.
    bool inside = true;
    // Field `index` of the offset table: offset and length in characters.
    const auto field = [&](int index, bool obfuscated) {
        // Entry 2, the password, starts at 36 + 2 * 4 = 44, with its offset at 44 and its length
        // at 46.
        const qsizetype entry = offsetTable + index * 4;
        const qsizetype offset = little16(payload, entry);
        const qsizetype bytes = qsizetype{little16(payload, entry + 2)} * 2;
        if (offset + bytes > payload.size()) {
            inside = false;
            return QString();
        }
        QByteArray raw = payload.mid(offset, bytes);
        if (obfuscated) {
            // Each byte had its nibbles swapped and was then XORed with 0xA5.
            for (char& byte : raw) {
                const auto value = static_cast<quint8>(static_cast<quint8>(byte) ^ 0xA5);
                byte = static_cast<char>(static_cast<quint8>((value << 4) | (value >> 4)));
            }
        }
        return QString(reinterpret_cast<const QChar*>(raw.constData()), raw.size() / 2);
    };
    LoginRecord record;
    record.tdsVersion = qFromLittleEndian<quint32>(payload.constData() + 4);
    record.hostName = field(0, false);
    record.userName = field(1, false);
    record.password = field(2, true);
    record.appName = field(3, false);
    record.serverName = field(4, false);
    record.language = field(7, false);
    record.database = field(8, false);
    if (!inside)
        return std::nullopt;
    return record;
}

QString batchText(const QByteArray& payload)
{
    if (payload.size() < 4)
        return {};
    // The count includes its own four bytes, so with a value of 22 the SQL text starts at byte 22
    // of the payload.
    const quint32 headers = qFromLittleEndian<quint32>(payload.constData());
    if (headers > static_cast<quint32>(payload.size()))
        return {};
    const QByteArray text = payload.mid(headers);
    return QString(reinterpret_cast<const QChar*>(text.constData()), text.size() / 2);
}

QByteArray loginAcknowledgement(const QString& database, quint32 tdsVersion)
{
    QByteArray out;
    QByteArray change;
    change.append('\x01'); // database
    appendShortText(change, database);
    appendShortText(change, QStringLiteral("master"));
    appendToken(out, EnvChangeToken, change);

    // The server's collation, SQL_Latin1_General_CP1_CI_AS: code page 1252 for VARCHAR data.
    QByteArray collation;
    collation.append('\x07');
    // The 05 counts the collation bytes that follow. They need an explicit length because one of
    // them is zero, and the zero after them is the empty old value.
    collation.append('\x05');
    collation.append(QByteArray("\x09\x04\xD0\x00\x34", 5));
    collation.append('\0');
    appendToken(out, EnvChangeToken, collation);

    QByteArray acknowledgement;
    acknowledgement.append('\x01'); // T-SQL
    // LOGIN7 carries the version little-endian, LOGINACK big-endian.
    appendBig32(acknowledgement, tdsVersion);
    appendShortText(acknowledgement, QStringLiteral("Microsoft SQL Server"));
    acknowledgement.append(QByteArray("\x0F\x00\x07\xD0", 4));
    appendToken(out, LoginAckToken, acknowledgement);

    out.append(done(0x0000));
    return out;
}

// Gives the ERROR token without a DONE, so that resultAnswer can put it between the rows and its
// own closing token; errorAnswer adds the DONE for an answer that is nothing but the error.
QByteArray errorToken(quint32 number, const QString& message, quint8 severity)
{
    QByteArray body;
    appendLittle32(body, number);
    body.append('\x01'); // state
    body.append(static_cast<char>(severity));
    appendText(body, message);
    appendShortText(body, QStringLiteral("MORVIKTEST"));
    appendShortText(body, QString());
    appendLittle32(body, 1); // line
    QByteArray out;
    appendToken(out, ErrorToken, body);
    return out;
}

QByteArray errorAnswer(quint32 number, const QString& message, quint8 severity)
{
    return errorToken(number, message, severity) + done(0x0002);
}

QByteArray doneAnswer()
{
    return done(0x0000);
}

QByteArray attentionAnswer()
{
    return done(0x0020);
}

} // namespace morvik::test::tds
