/*
 * Decodes a remote procedure call payload into a statement with its bound values, and builds the
 * rows that answer a lookup by name and password. parseBoundStatement walks the payload front to
 * back through one Reader: headers, procedure, options, then parameters until the end. Reads share
 * one position, so fields must be consumed in wire order even when their value is dropped. A read
 * past the end is remembered by the Reader and checked after each parameter.
 */
#include "TdsUserLookup.h"

#include "TdsResults.h"

#include <QtEndian>

namespace morvik::test::tds {
namespace {

constexpr quint16 spExecuteSql = 10;
constexpr quint16 spExecute = 12;
constexpr quint16 spPrepExec = 13;
// SQL_Latin1_General_CP1_CI_AS
const QByteArray collation("\x09\x04\xD0\x00\x34", 5);

// Reads the little-endian values of one payload, and notes when a read ran past its end.
class Reader {
public:
    explicit Reader(const QByteArray& data)
        : m_data(data)
    {
    }

    bool ok() const { return m_ok; }
    bool atEnd() const { return m_at >= m_data.size(); }

    QByteArray bytes(qsizetype count)
    {
        // A failed read moves the position to the end, so later non-empty reads fail too and the
        // parameter loop stops. With 3 bytes left, a request for 4 returns nothing rather than the
        // 3.
        if (count < 0 || m_at + count > m_data.size()) {
            m_ok = false;
            m_at = m_data.size();
            return {};
        }
        const QByteArray result = m_data.mid(m_at, count);
        m_at += count;
        return result;
    }
    template <typename T> T number()
    {
        const QByteArray raw = bytes(sizeof(T));
        return raw.size() == sizeof(T) ? qFromLittleEndian<T>(raw.constData()) : T{};
    }

private:
    // Held by reference, so the payload must outlive the reader.
    const QByteArray& m_data;
    qsizetype m_at = 0;
    bool m_ok = true;
};

QString fromUcs2(const QByteArray& raw)
{
    return QString(reinterpret_cast<const QChar*>(raw.constData()), raw.size() / 2);
}

// A partially length-prefixed value: chunks after the total length, up to an empty one.
std::optional<QByteArray> readChunked(Reader& in)
{
    // All ones means NULL; any other total is ignored, since the chunks carry their own lengths.
    if (in.number<quint64>() == ~quint64{0})
        return std::nullopt; // NULL
    QByteArray value;
    // Ends on a zero chunk length, and also on a truncated payload, because a failed number()
    // gives 0.
    while (const quint32 chunk = in.number<quint32>())
        value.append(in.bytes(chunk));
    return value;
}

// One parameter value as text, or nothing for NULL; sets `known` to false for a type this
// reader does not know.
std::optional<QString> readValue(Reader& in, bool& known)
{
    const auto type = in.number<quint8>();
    switch (type) {
    case 0x26: { // INTN
        in.number<quint8>();
        const auto length = in.number<quint8>();
        const QByteArray raw = in.bytes(length);
        if (length == 0)
            return std::nullopt;
        qint64 value = 0;
        // The lowest byte comes first, so the value is built from the last byte down. The bytes FE
        // FF give 65534; bit 15 is set, so 65536 is taken off and the result is -2. Eight bytes
        // already fill the sign bit, and a shift by 64 would be undefined.
        for (qsizetype i = raw.size() - 1; i >= 0; --i)
            value = (value << 8) | static_cast<quint8>(raw[i]);
        if (length < 8 && (value & (qint64{1} << (length * 8 - 1))))
            value -= qint64{1} << (length * 8);
        return QString::number(value);
    }
    case 0x38: // INT4
        return QString::number(in.number<qint32>());
    case 0xA7:
    case 0xAF:
    case 0xE7:
    case 0xEF: { // (N)VARCHAR, (N)CHAR
        const bool wide = type == 0xE7 || type == 0xEF;
        const auto maxLength = in.number<quint16>();
        in.bytes(collation.size());
        std::optional<QByteArray> raw;
        // A maximum of 0xFFFF marks a chunked value; otherwise a 16-bit length follows, where
        // 0xFFFF means NULL and leaves raw unset.
        if (maxLength == 0xFFFF) {
            raw = readChunked(in);
        } else if (const auto length = in.number<quint16>(); length != 0xFFFF) {
            raw = in.bytes(length);
        }
        if (!raw)
            return std::nullopt;
        // Narrow text comes in the collation's code page 1252, which agrees with Latin-1
        // outside 0x80 to 0x9F.
        return wide ? fromUcs2(*raw) : QString::fromLatin1(*raw);
    }
    case 0x23:
    case 0x63: { // TEXT, NTEXT
        in.number<quint32>();
        in.bytes(collation.size());
        const auto length = in.number<qint32>();
        if (length < 0)
            return std::nullopt;
        const QByteArray raw = in.bytes(length);
        return type == 0x63 ? fromUcs2(raw) : QString::fromLatin1(raw);
    }
    default:
        // The size of an unknown type cannot be told, so nothing after it could be read and the
        // caller gives up on the payload.
        known = false;
        return std::nullopt;
    }
}

} // namespace

std::optional<BoundStatement> parseBoundStatement(const QByteArray& payload)
{
    Reader in(payload);
    // The length counts its own four bytes: 22 leaves 18 to skip. A length below 4 makes the count
    // negative, which fails the reader.
    in.bytes(qsizetype{in.number<quint32>()} - 4); // the headers
    // The procedure by its number, or by its name (FreeTDS names sp_execute).
    quint16 procedure = in.number<quint16>();
    // 0xFFFF says that a number follows; any other value is the name's length in characters, two
    // bytes each.
    if (procedure == 0xFFFF) {
        procedure = in.number<quint16>();
    } else {
        const QString name = fromUcs2(in.bytes(qsizetype{procedure} * 2));
        procedure = name == u"sp_execute"      ? spExecute
                    : name == u"sp_prepexec"   ? spPrepExec
                    : name == u"sp_executesql" ? spExecuteSql
                                               : 0;
    }
    if (procedure != spExecuteSql && procedure != spPrepExec && procedure != spExecute)
        return std::nullopt;
    in.number<quint16>(); // options

    QList<std::optional<QString>> parameters;
    while (!in.atEnd()) {
        in.bytes(qsizetype{in.number<quint8>()} * 2); // name
        in.number<quint8>();                          // status
        bool known = true;
        parameters.append(readValue(in, known));
        if (!known || !in.ok())
            return std::nullopt;
    }
    BoundStatement statement;
    // sp_prepexec: handle, parameter list, text; sp_executesql: text, parameter list;
    // sp_execute: handle.
    qsizetype firstValue = 2;
    if (procedure == spExecute) {
        statement.call = Call::Execute;
        firstValue = 1;
        if (parameters.isEmpty())
            return std::nullopt;
        statement.handle = parameters.first().value_or(QString()).toInt();
    } else {
        statement.call = procedure == spPrepExec ? Call::PrepareExec : Call::ExecuteSql;
        const qsizetype text = procedure == spPrepExec ? 2 : 0;
        firstValue = procedure == spPrepExec ? 3 : 2;
        // Given five parameters, sp_prepexec has its text at index 2 and its values at 3 and 4.
        // This check also keeps at(text) in range.
        if (parameters.size() < firstValue)
            return std::nullopt;
        statement.text = parameters.at(text).value_or(QString());
    }
    for (qsizetype i = firstValue; i < parameters.size(); ++i)
        statement.values.append(parameters.at(i).value_or(QString()));
    return statement;
}

QByteArray userLookupAnswer(const BoundStatement& statement, const QList<UserRow>& users,
                            qint32 handle)
{
    using Type = ResultColumn::Type;
    Result result;
    result.columns = {{QStringLiteral("user_id"), Type::Integer},
                      {QStringLiteral("user_name"), Type::Text},
                      {QStringLiteral("user_password"), Type::Text}};
    for (const UserRow& user : users) {
        // A missing value reads as an empty string, and a null string equals an empty one. The
        // comparison is case-sensitive.
        if (statement.values.value(0) == user.name && statement.values.value(1) == user.password)
            result.rows.append({QString::number(user.id), user.name, user.password});
    }
    return resultAnswer(result, statement.call, handle);
}

} // namespace morvik::test::tds
