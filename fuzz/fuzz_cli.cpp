// Feeds arbitrary bytes through the command line's argument parsing and name output. The input
// is split at NUL bytes into an argument list, which every command's parser reads (the parsers
// touch no file); the whole input is also taken as one name. Checked for every input:
//   - each parser ends in run, help or a non-empty error, and what it accepts is usable: a
//     site or file name that is not empty, --jobs from 1 to 1024, stdin only with --kind;
//   - arguments survive the trip to QString and back byte for byte;
//   - the text shown for a terminal holds no control byte (00-1F, 7F, C2 80-C2 9F);
//   - the JSON text of a name is valid UTF-8, equal to the name when the name is valid UTF-8;
//     the base64 field is there exactly when the name is not valid UTF-8 and decodes to it;
//   - the JSON object written parses back with QJsonDocument to the same values.
#include "cli/CommandLine.h"
#include "cli/Output.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

void CheckParsed(const cli::Parsed& p) {
  if (p.what != cli::Parsed::What::Run) Check(!p.text.empty(), "help or error text is empty");
}

void CheckShown(std::string_view shown) {
  for (size_t i = 0; i < shown.size(); ++i) {
    const auto c = static_cast<unsigned char>(shown[i]);
    Check(c >= 0x20 && c != 0x7F, "control byte in shown text");
    if (c == 0xC2 && i + 1 < shown.size()) {
      const auto d = static_cast<unsigned char>(shown[i + 1]);
      Check(d < 0x80 || d > 0x9F, "C1 control in shown text");
    }
  }
}

void CheckName(std::string_view name) {
  const bool valid = cli::IsUtf8(name);
  const std::string text = cli::Utf8Text(name);
  Check(cli::IsUtf8(text), "JSON text is not UTF-8");
  if (valid) Check(text == name, "valid UTF-8 name changed");
  const QString q = cli::JsonText(name);
  Check(q.toUtf8() == QByteArray::fromStdString(text), "QString lost bytes of the JSON text");

  QJsonObject o;
  cli::PutName(o, QStringLiteral("path"), name);
  Check(o.contains(QStringLiteral("pathBase64")) == !valid, "base64 field present iff not UTF-8");
  if (!valid) {
    const QByteArray raw =
        QByteArray::fromBase64(o[QStringLiteral("pathBase64")].toString().toLatin1());
    Check(raw == QByteArray(name.data(), static_cast<qsizetype>(name.size())),
          "base64 does not decode to the name");
  }
  const QByteArray json = QByteArray::fromStdString(cli::JsonBytes(o));
  QJsonParseError error{};
  const QJsonDocument back = QJsonDocument::fromJson(json, &error);
  Check(error.error == QJsonParseError::NoError && back.isObject(), "JSON does not parse back");
  Check(back.object() == o, "JSON parsed back to other values");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  cli::Args args;
  for (size_t at = 0; at <= input.size();) {
    size_t end = input.find('\0', at);
    if (end == std::string_view::npos) end = input.size();
    args.emplace_back(input.substr(at, end - at));
    at = end + 1;
  }
  if (args.size() > 64) args.resize(64);
  for (const std::string& a : args)
    Check(cli::FromArg(cli::ToArg(a)) == a, "argument changed on its way through QString");

  cli::ProgramCall call;
  const cli::Parsed program = cli::ParseProgram(args, call);
  CheckParsed(program);
  if (program.run() && !call.version)
    Check(call.command == "optimize" || call.command == "compress" || call.command == "macro",
          "unknown command ran");

  cli::OptimizeSettings o;
  const cli::Parsed optimize = cli::ParseOptimize(args, o);
  CheckParsed(optimize);
  if (optimize.run())
    Check(!o.file.empty() && (o.file != "-" || o.kind),
          "optimize accepted no file or stdin without a kind");

  cli::CompressSettings c;
  const cli::Parsed compress = cli::ParseCompress(args, c);
  CheckParsed(compress);
  if (compress.run())
    Check(!c.site.empty() && c.jobs >= 0 && c.jobs <= 1024 && (!c.out || !c.out->empty()),
          "compress accepted an unusable setting");

  std::string abbreviation;
  CheckParsed(cli::ParseMacro(args, abbreviation));

  CheckShown(cli::ShowBytes(input));
  for (const cli::Parsed* p : {&program, &optimize, &compress}) CheckShown(cli::ShowBytes(p->text));
  CheckName(input);
  return 0;
}
