#pragma once

#include <QByteArrayView>
#include <QVariantMap>

#include <optional>

namespace morvik {

// Every key of an INI file's text and its value, read by the rules QSettings' IniFormat reads a
// file by on this system, so that a file QSettings wrote (or an administrator wrote for it)
// reads the same:
// - Lines end at an unquoted line end; a backslash before a line end continues the line, and
//   a quoted value may span lines. A ';' outside quotes starts a comment, as does a line
//   starting with it. A leading UTF-8 byte order mark is skipped.
// - "[section]" starts a section; keys before the first one, and those of [General], have no
//   prefix ("[%General]" stands for a section named "general"). A section may come more than
//   once; a key given twice keeps its last value. Keys and section names are UTF-8 with
//   %XX / %UXXXX escapes, and a backslash in them stands for '/'. Keys are case sensitive.
// - A value is trimmed of spaces and tabs, may be quoted ("…", keeping its spaces), knows the
//   escapes \a \b \f \n \r \t \v \" \? \' \\, \x followed by hex digits and \ followed by octal
//   digits (any other escaped character is dropped), and becomes a QStringList when an unquoted
//   comma splits it. "@@" at its start stands for "@", "@Invalid()" for no value and
//   "@ByteArray(…)" for bytes; Qt's other typed forms (@Variant, @Rect, …) stay text, since no
//   setting of this application is of such a type.
// - A line without '=' is skipped.
// Unlike a QSettings, this reads the text it is given and keeps nothing: QSettings keeps the
// files it has read by name and, for reading, takes a file of the same size as unchanged, so
// an edit that keeps the size, or another file under a name read before, gave the old values.
// Returns nullopt for a section line without its ']', which makes QSettings refuse the whole
// file. Never throws.
std::optional<QVariantMap> parseIniSettings(QByteArrayView text);

} // namespace morvik
