// How the command line writes what it reports: text that shows every byte it cannot print
// plainly, and JSON strings that keep a name's bytes even when they are not UTF-8.
#pragma once

#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

namespace cli {

// The length of the well-formed UTF-8 sequence that starts at `at`, or 0 when the byte there
// does not start one (overlong forms, surrogates and values past U+10FFFF are not well formed).
size_t Utf8SequenceAt(std::string_view bytes, size_t at);
bool IsUtf8(std::string_view bytes);
// Appends the character of the well-formed sequence of `length` bytes at `at`.
void AppendDecoded(QString& out, std::string_view bytes, size_t at, size_t length);

// For a terminal or a log: bytes 00-1F and 7F, and the C1 controls U+0080-U+009F (C2 80 to
// C2 9F), are written as the text "\x1b" (two lower-case hex digits per byte, so a C1 control
// becomes "\xc2\x9b"). Every other byte, valid UTF-8 or not, stays as it is; so does "\".
//   "a\x1b[31mb" -> "a\\x1b[31mb"
std::string ShowBytes(std::string_view bytes);

// For a JSON string: valid UTF-8 is kept and each byte of an ill-formed sequence becomes the
// text "\xNN".   "caf\xe9" -> "caf\\xe9"
std::string Utf8Text(std::string_view bytes);
QString JsonText(std::string_view bytes);

// Sets `key` to JsonText(name) and, only when the name is not valid UTF-8, `key`+"Base64" to
// its bytes in base64, so that a reader can always get the exact name back.
void PutName(QJsonObject& object, const QString& key, std::string_view name);

// The name between double quotes, for a sentence: "x" -> "\"x\"".
std::string Quote(std::string_view name);

// The object as indented JSON text. U+FEFF is written as the escape "\ufeff": some readers
// (QJsonDocument among them) drop the character when it starts a string.
std::string JsonBytes(const QJsonObject& object);

// "trimora-cli: " + ShowBytes(message) + a line break, on standard error.
void Say(std::string_view message);
// Writes all of `bytes` to standard output and flushes it; false when that failed.
bool WriteOut(std::string_view bytes);

}  // namespace cli
