/*
 * Turns a program's description and arguments into an exit status, or into nothing when the
 * program should go on. A parse error is reported first, then help, then version, and the count of
 * positional arguments is checked last, so `--help` with a surplus argument still prints the help.
 * Output is encoded for the locale, the reverse of how argv is decoded.
 */
#include "platform/foundation/CommandLine.h"

#include <cstdio>

namespace tvx {

namespace {
void print(std::FILE* to, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
  std::fflush(to);
}
}  // namespace

// On nullopt `parser` holds the parsed options, which the caller reads from it.
std::optional<int> parseCommandLine(const CommandLineProgram& program, const QStringList& arguments,
                                    QCommandLineParser& parser) {
  parser.setApplicationDescription(program.description);
  // Qt's own help option would also offer --help-all with Qt's options, which are not accepted.
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                                QStringLiteral("Displays this help."));
  parser.addOption(help);
  const QCommandLineOption version = parser.addVersionOption();
  parser.addOptions(program.options);
  // Also the index of the first surplus argument: with a limit of 1, `a b` is refused for `b`,
  // at(1).
  const qsizetype positionalLimit = program.positionalName.isEmpty() ? 0 : 1;
  if (positionalLimit)
    parser.addPositionalArgument(program.positionalName, program.positionalDescription,
                                 QStringLiteral("[%1]").arg(program.positionalName));
  auto refuse = [&](const QString& reason) {
    print(stderr, QStringLiteral("%1: %2\nTry '%1 --help' for the options.\n").arg(program.name, reason));
    return 2;
  };
  // parse() only reports failure; process() would print and end the program itself.
  if (!parser.parse(arguments)) return refuse(parser.errorText());
  if (parser.isSet(help)) {
    // Without an application object helpText() has no program name to show.
    QString text = parser.helpText();
    text.replace(QStringLiteral("<executable_name>"), program.name);
    print(stdout, text);
    return 0;
  }
  if (parser.isSet(version)) {
    print(stdout, program.versionLine + QLatin1Char('\n'));
    return 0;
  }
  if (parser.positionalArguments().size() > positionalLimit)
    return refuse(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().at(positionalLimit)));
  return std::nullopt;
}

QStringList commandLineArguments(int argc, char** argv) {
  QStringList out;
  out.reserve(argc);
  for (int i = 0; i < argc; ++i) out.append(QString::fromLocal8Bit(argv[i]));
  return out;
}

}  // namespace tvx
