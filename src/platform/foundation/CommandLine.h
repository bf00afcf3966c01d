#pragma once
// The command line of a program: its own options plus --help and --version, and at most one
// positional argument when the program names one. An unknown option or an unexpected argument
// is a message on stderr and the exit status 2.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tvx {

struct CommandLineProgram {
  QString name;         // as the user types it: "tavolux"
  QString versionLine;  // what --version prints: "Tavolux 0.1.0"
  QString description;  // the first line of --help
  QList<QCommandLineOption> options;
  // The one positional argument the program takes ("package"), shown in --help; none: the
  // program takes no positional argument.
  QString positionalName{};
  QString positionalDescription{};
};

// Parses `arguments` (the first is the program) into `parser`. Answers the status the program
// exits with when it should stop here: 0 after --help or --version (printed on stdout), 2 after
// a wrong command line (the reason and a hint on stderr); nothing when it should go on.
std::optional<int> parseCommandLine(const CommandLineProgram& program, const QStringList& arguments,
                                    QCommandLineParser& parser);

// argv as Qt strings, decoded from the locale's encoding.
QStringList commandLineArguments(int argc, char** argv);

}  // namespace tvx
