// A program that links only tavolux_core and names none of its classes opens a package holding
// every kind of model object: each kind must be registered by the library itself, since the
// linker leaves out the object files of a static library that nothing here refers to.
// usage: test_core_registration <package>

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <cstdio>

#include "ArchiveClassNames.h"
#include "composition/CompositionArchiving.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Object.h"

int main(int argc, char** argv) {
  QStandardPaths::setTestModeEnabled(true);
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: test_core_registration <package>\n");
    return 2;
  }
  QFile file(QFile::decodeName(argv[1]) + QStringLiteral("/composition"));
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "FAIL: cannot read %s\n", qPrintable(file.fileName()));
    return 1;
  }
  const QByteArray archive = file.readAll();
  int failures = 0;
  // Every class the archive names is known by name before anything is decoded.
  const QList<const tvx::ClassInfo*> allowed = tvx::compositionArchiveClasses();
  const QSet<QString> names = tvx::test::archiveClassNames(archive);
  for (const QString& name : names) {
    if (name.startsWith(QLatin1String("NS")) || name.startsWith(QLatin1String("CI"))) continue;  // plain values
    if (!tvx::ClassRegistry::shared().classNamed(name)) {
      std::fprintf(stderr, "FAIL: class %s is not registered\n", qPrintable(name));
      ++failures;
    }
  }
  QString error;
  const QVariant root = tvx::unarchiveObjectWithData(archive, allowed, &error);
  if (!root.isValid() || !error.isEmpty()) {
    std::fprintf(stderr, "FAIL: the package does not open: %s\n", qPrintable(error));
    ++failures;
  }
  if (names.size() < 10) {
    std::fprintf(stderr, "FAIL: the package names only %lld classes\n", static_cast<long long>(names.size()));
    ++failures;
  }
  if (failures == 0) std::printf("every one of the %lld classes the package names is registered and it opens\n",
                                 static_cast<long long>(names.size()));
  return failures == 0 ? 0 : 1;
}
