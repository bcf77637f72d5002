/*
 * Turns raw bytes into text that is safe to print or to put in JSON. Utf8SequenceAt checks one
 * UTF-8 sequence, and IsUtf8, Utf8Text and JsonText walk a string with it. ShowBytes escapes
 * control bytes for the terminal. JsonText replaces ill-formed bytes with \xNN escapes and then
 * decodes the rest. PutName adds a Base64 copy of a name that is not valid UTF-8. Say writes
 * prefixed lines to standard error, and WriteOut writes to standard output and reports whether it
 * succeeded.
 */
#include "cli/Output.h"

#include <QByteArray>
#include <QJsonDocument>

#include <cstdio>

namespace cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendHex(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// Returns the length (1 to 4) of the well-formed sequence at `at`, or 0 when it is ill-formed or
// cut short; `at` must lie inside `s`. For example, E0 80 80 gives 0 because after E0 the second
// byte must be A0-BF, which refuses the overlong form. ED A0 80 gives 0 because it would encode a
// surrogate.
size_t Utf8SequenceAt(std::string_view s, size_t at) {
  const size_t left = s.size() - at;
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[at + i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  // The second byte's range depends on the first; every later byte is 80-BF.
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  // clang-format off
  if (c >= 0xC2 && c <= 0xDF) length = 2;
  else if (c == 0xE0) length = 3, low = 0xA0;
  else if (c == 0xED) length = 3, high = 0x9F;
  else if (c >= 0xE1 && c <= 0xEF) length = 3;
  else if (c == 0xF0) length = 4, low = 0x90;
  else if (c == 0xF4) length = 4, high = 0x8F;
  else if (c >= 0xF1 && c <= 0xF3) length = 4;
  else return 0;
  // clang-format on
  if (left < length || b(1) < low || b(1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (!Continuation(b(i))) return 0;
  return length;
}

bool IsUtf8(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = Utf8SequenceAt(bytes, at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

// Control bytes below 0x20, DEL and the C1 controls (encoded as C2 80 to C2 9F) become \xNN, so
// they are shown rather than acted on by a terminal. Every other byte, ill-formed ones included,
// passes through unchanged: "a\nb" becomes "a\x0ab".
std::string ShowBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x20 || c == 0x7F) {
      AppendHex(out, c);
    } else if (c == 0xC2 && i + 1 < bytes.size() &&
               static_cast<unsigned char>(bytes[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(bytes[i + 1]) <= 0x9F) {
      AppendHex(out, c);
      AppendHex(out, static_cast<unsigned char>(bytes[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Well-formed sequences are kept, and each byte of an ill-formed one becomes \xNN: FF 41 gives
// "\xffA".
std::string Utf8Text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = Utf8SequenceAt(bytes, at);
    if (n == 0) {
      AppendHex(out, static_cast<unsigned char>(bytes[at]));
      ++at;
    } else {
      out.append(bytes.substr(at, n));
      at += n;
    }
  }
  return out;
}

// `length` must come from Utf8SequenceAt and be nonzero. The lead byte is masked by length, then
// six bits of each later byte are shifted in: C3 A9 gives (0x03 << 6) | 0x29 = U+00E9.
void AppendDecoded(QString& out, std::string_view bytes, size_t at, size_t length) {
  const auto b = [&](size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[at + i]));
  };
  char32_t c = length == 1   ? b(0)
               : length == 2 ? b(0) & 0x1F
               : length == 3 ? b(0) & 0x0F
                             : b(0) & 0x07;
  for (size_t i = 1; i < length; ++i) c = (c << 6) | (b(i) & 0x3F);
  out += QChar::fromUcs4(c);
}

QString JsonText(std::string_view bytes) {
  // Decoded here rather than by QString::fromUtf8, which drops a byte order mark at the start.
  const std::string text = Utf8Text(bytes);
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  // After Utf8Text every sequence is well-formed, because the escapes are ASCII, so n is never 0
  // and the loop always advances.
  for (size_t at = 0; at < text.size();) {
    const size_t n = Utf8SequenceAt(text, at);
    AppendDecoded(out, text, at, n);
    at += n;
  }
  return out;
}

// A name such as "path" gets "pathBase64" beside it only when it is not UTF-8, keeping the exact
// bytes that the escaped text cannot.
void PutName(QJsonObject& object, const QString& key, std::string_view name) {
  object[key] = JsonText(name);
  if (!IsUtf8(name))
    object[key + QStringLiteral("Base64")] = QString::fromLatin1(
        QByteArray(name.data(), static_cast<qsizetype>(name.size())).toBase64());
}

std::string Quote(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out += '"';
  out += name;
  out += '"';
  return out;
}

std::string JsonBytes(const QJsonObject& object) {
  const std::string json = QJsonDocument(object).toJson(QJsonDocument::Indented).toStdString();
  constexpr std::string_view kBom = "\xef\xbb\xbf";
  std::string out;
  out.reserve(json.size());
  for (size_t at = 0;;) {
    const size_t bom = json.find(kBom, at);
    out.append(json, at, bom == std::string::npos ? std::string::npos : bom - at);
    if (bom == std::string::npos) break;
    out += "\\ufeff";
    at = bom + kBom.size();
  }
  return out;
}

void Say(std::string_view message) {
  const std::string line = std::string("trimora-cli: ") + ShowBytes(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Returns false when fewer bytes were written or the flush failed, for example on a closed pipe or
// a full disk.
bool WriteOut(std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
         std::fflush(stdout) == 0;
}

}  // namespace cli
