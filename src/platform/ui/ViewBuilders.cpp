/*
 * Keeps a table from nib names to functions that build their widgets. Each entry point strips the
 * suffix first, so registering, removing and loading agree on the key.
 */
#include "platform/ui/ViewBuilders.h"

#include "platform/foundation/Log.h"

namespace tvx::ui {

namespace {
QHash<QString, ViewBuilder>& builders() {
  // Built on first use, so a registration made during static initialisation also finds a ready
  // table.
  static QHash<QString, ViewBuilder> table;
  return table;
}
}  // namespace

QString nibBaseName(const QString& nibName) {
  // Takes off one suffix at most, and the match is case-sensitive.
  return nibName.endsWith(QLatin1String(".nib")) ? nibName.chopped(4) : nibName;
}

void registerViewBuilder(const QString& nibName, ViewBuilder builder) {
  builders().insert(nibBaseName(nibName), std::move(builder));
}

void unregisterViewBuilder(const QString& nibName) { builders().remove(nibBaseName(nibName)); }

bool hasViewBuilder(const QString& nibName) { return builders().contains(nibBaseName(nibName)); }

std::optional<NibContents> loadNibNamed(const QString& nibName, Object* owner) {
  const QString name = nibBaseName(nibName);
  auto it = builders().constFind(name);
  if (it == builders().constEnd()) {
    logLine(QStringLiteral("unable to load nib named '%1'").arg(name));
    return std::nullopt;
  }
  // A copy: the builder may register other builders while it runs.
  const ViewBuilder builder = *it;
  NibContents contents = builder(owner);
  // Without a top-level widget the whole result is dropped, outlets included.
  if (!contents.topLevel) {
    logLine(QStringLiteral("nib named '%1' has no top-level view").arg(name));
    return std::nullopt;
  }
  return contents;
}

}  // namespace tvx::ui
