#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace morvik::fuzz {

// Makes libFuzzer keep the input that breaks a property: it treats the abort like a crash.
inline void require(bool holds, const char* property)
{
    if (holds)
        return;
    std::fprintf(stderr, "==fuzz== property does not hold: %s\n", property);
    std::abort();
}

// The same, naming the two values that differ.
inline void requireEqual(const std::optional<QString>& actual,
                         const std::optional<QString>& expected, const char* property)
{
    if (actual == expected)
        return;
    const auto shown = [](const std::optional<QString>& value) {
        return value ? u'"' + *value + u'"' : QStringLiteral("nothing");
    };
    std::fprintf(stderr, "==fuzz== got %s, expected %s\n", qUtf8Printable(shown(actual)),
                 qUtf8Printable(shown(expected)));
    require(false, property);
}

inline QByteArray bytesOf(const unsigned char* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

} // namespace morvik::fuzz
