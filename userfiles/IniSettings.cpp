#include "IniSettings.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantList>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

bool isLineSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int octalValue(char c)
{
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

// One logical line of the text: where it starts, how long it is, and where its first unquoted
// '=' stands (-1 for none), both counted in the whole text.
struct IniLine {
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype equals = -1;
};

// The next line from `position` on, past blank lines and comment lines; false at the end.
bool nextLine(QByteArrayView text, qsizetype& position, IniLine& line)
{
    qsizetype start = position;
    while (start < text.size() && isLineSpace(text[start]))
        ++start;
    qsizetype equals = -1;
    bool quoted = false;
    qsizetype i = start;
    bool ended = false;
    while (i < text.size() && !ended) {
        const char c = text[i++];
        switch (c) {
        case '=':
            if (!quoted && equals < 0)
                equals = i - 1;
            break;
        case '\n':
        case '\r':
            if (i == start + 1)
                ++start; // a line end where the line would begin
            else if (!quoted)
                ended = true;
            break;
        case '\\':
            // The next character is taken as it is; an escaped line end may be two characters.
            if (i < text.size()) {
                const char escaped = text[i++];
                if (i < text.size() &&
                    ((escaped == '\n' && text[i] == '\r') || (escaped == '\r' && text[i] == '\n')))
                    ++i;
            }
            break;
        case '"':
            quoted = !quoted;
            break;
        case ';':
            if (i == start + 1) {
                // A comment line: the line starts after it.
                while (i < text.size() && text[i] != '\n' && text[i] != '\r')
                    ++i;
                while (i < text.size() && isLineSpace(text[i]))
                    ++i;
                start = i;
            } else if (!quoted) {
                ended = true; // the rest is a comment, read as a line of its own
            }
            break;
        default:
            break;
        }
    }
    if (ended)
        --i; // the line end or ';' is not the line's
    position = i;
    line = {start, i - start, equals};
    return line.length > 0;
}

// A key or section name: UTF-8 with %XX and %UXXXX escapes; a backslash stands for '/'.
QString unescapedKey(QByteArrayView key)
{
    const QString decoded = QString::fromUtf8(key);
    QString result;
    result.reserve(decoded.size());
    for (qsizetype i = 0; i < decoded.size();) {
        const QChar c = decoded[i];
        if (c == u'\\') {
            result += u'/';
            ++i;
            continue;
        }
        if (c != u'%' || i == decoded.size() - 1) {
            result += c;
            ++i;
            continue;
        }
        qsizetype first = i + 1;
        qsizetype digits = 2;
        if (decoded[first] == u'U') {
            ++first;
            digits = 4;
        }
        // Read as QString reads a hexadecimal number (a sign or spaces included), as QSettings
        // reads it.
        bool valid = first + digits <= decoded.size();
        const char16_t value =
            valid ? QStringView(decoded).sliced(first, digits).toUShort(&valid, 16) : 0;
        if (!valid) {
            result += u'%';
            ++i;
            continue;
        }
        result += QChar(value);
        i = first + digits;
    }
    return result;
}

// A value's text and, when an unquoted comma splits it, its list. True for a list.
bool unescapedValue(QByteArrayView value, QString& text, QStringList& list)
{
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false; // the current item had quotes: its spaces stay
    qsizetype i = 0;
    qsizetype chopLimit = 0; // characters before this came from escapes and stay
    const auto skipBlanks = [&] {
        while (i < value.size() && isBlank(value[i]))
            ++i;
        chopLimit = text.size();
    };
    const auto chopBlanks = [&] {
        while (text.size() > chopLimit && isBlank(char(text.back().unicode())))
            text.chop(1);
    };
    // An escape running into the end of the value ends it as it stands, unchopped.
    bool endedInEscape = false;
    const auto finishNumeric = [&](int base) {
        char16_t number = 0;
        while (i < value.size()) {
            const int digit = base == 16 ? hexValue(value[i]) : octalValue(value[i]);
            if (digit < 0)
                break;
            number = static_cast<char16_t>(number * base + digit);
            ++i;
        }
        return number;
    };

    skipBlanks();
    while (i < value.size()) {
        const char c = value[i];
        if (c == '\\') {
            ++i;
            if (i >= value.size()) {
                endedInEscape = true;
                break;
            }
            const char escaped = value[i++];
            static constexpr char codes[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                                {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                                {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
            bool coded = false;
            for (const auto& code : codes) {
                if (escaped == code[0]) {
                    text += QLatin1Char(code[1]);
                    coded = true;
                    break;
                }
            }
            if (!coded && escaped == 'x') {
                if (i >= value.size()) {
                    endedInEscape = true;
                    break;
                }
                if (hexValue(value[i]) >= 0) {
                    const char16_t number = finishNumeric(16);
                    text += QChar(number);
                    if (i >= value.size()) {
                        endedInEscape = true;
                        break;
                    }
                }
            } else if (!coded && octalValue(escaped) >= 0) {
                --i;
                const char16_t number = finishNumeric(8);
                text += QChar(number);
                if (i >= value.size()) {
                    endedInEscape = true;
                    break;
                }
            } else if (!coded && (escaped == '\n' || escaped == '\r')) {
                if (i < value.size() && (value[i] == '\n' || value[i] == '\r') &&
                    value[i] != escaped)
                    ++i;
            }
            // Any other escaped character is dropped.
            chopLimit = text.size();
            continue;
        }
        if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks();
            continue;
        }
        if (c == ',' && !inQuotes) {
            if (!quoted)
                chopBlanks();
            isList = true;
            list.append(text);
            text.clear();
            quoted = false;
            ++i;
            skipBlanks();
            continue;
        }
        qsizetype end = i + 1;
        while (end < value.size() && value[end] != '\\' && value[end] != '"' && value[end] != ',')
            ++end;
        text += QString::fromUtf8(value.sliced(i, end - i));
        i = end;
    }
    if (!quoted && !endedInEscape)
        chopBlanks();
    if (isList)
        list.append(text);
    return isList;
}

QVariant textValue(const QString& text)
{
    if (!text.startsWith(u'@'))
        return text;
    if (text.endsWith(u')')) {
        if (text.startsWith("@ByteArray("_L1))
            return QStringView(text).sliced(11).chopped(1).toLatin1();
        if (text.startsWith("@String("_L1))
            return QStringView(text).sliced(8).chopped(1).toString();
        if (text == "@Invalid()"_L1)
            return {};
    }
    if (text.startsWith("@@"_L1))
        return text.sliced(1);
    return text;
}

QVariant listValue(const QStringList& items)
{
    QStringList texts = items;
    for (QString& item : texts) {
        if (!item.startsWith(u'@'))
            continue;
        if (item.size() >= 2 && item[1] == u'@') {
            item.remove(0, 1);
            continue;
        }
        // An item of another type: every item becomes a value of its own.
        QVariantList values;
        for (const QString& original : items)
            values.append(textValue(original));
        return values;
    }
    return texts;
}

void readSection(const QString& prefix, QByteArrayView body, QVariantMap& values)
{
    qsizetype position = 0;
    IniLine line;
    while (nextLine(body, position, line)) {
        if (line.equals < 0)
            continue;
        const QByteArrayView text = body.sliced(line.start, line.length);
        const qsizetype equals = line.equals - line.start;
        QString value;
        QStringList list;
        const bool isList = unescapedValue(text.sliced(equals + 1), value, list);
        values.insert(prefix + unescapedKey(text.first(equals).trimmed()),
                      isList ? listValue(list) : textValue(value));
    }
}

} // namespace

std::optional<QVariantMap> parseIniSettings(QByteArrayView text)
{
    if (text.startsWith("\xef\xbb\xbf"))
        text = text.sliced(3);

    // The text of each section, a section given more than once in the order of its parts.
    QMap<QString, QByteArray> sections;
    QString section;
    qsizetype sectionStart = 0;
    bool wellFormed = true;
    const auto endSection = [&](qsizetype end) {
        QByteArray& body = sections[section];
        if (!body.isEmpty())
            body.append('\n');
        body += text.sliced(sectionStart, end - sectionStart);
    };
    qsizetype position = 0;
    IniLine line;
    while (nextLine(text, position, line)) {
        const QByteArrayView header = text.sliced(line.start, line.length);
        if (!header.startsWith('['))
            continue;
        endSection(line.start);
        qsizetype close = header.indexOf(']');
        if (close < 0) {
            wellFormed = false;
            close = header.size();
        }
        const QByteArray name = header.sliced(1, close - 1).trimmed().toByteArray();
        const QByteArray lower = name.toLower();
        if (lower == "general") {
            section.clear();
        } else {
            section =
                lower == "%general" ? QString::fromLatin1(name.sliced(1)) : unescapedKey(name);
            section += u'/';
        }
        sectionStart = position;
    }
    endSection(text.size());
    if (!wellFormed)
        return std::nullopt;

    QVariantMap values;
    for (auto part = sections.cbegin(); part != sections.cend(); ++part)
        readSection(part.key(), part.value(), values);
    return values;
}

} // namespace morvik
