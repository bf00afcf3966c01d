// GLib's headers come first: they name struct members "signals", which Qt's headers define.
#include <gio/gio.h>

#include "platform/foundation/Workspace.h"

#include <QFile>
#include <QUrl>

#include "platform/foundation/Log.h"

namespace tvx::workspace {

namespace {
constexpr const char* kCustomIcon = "metadata::custom-icon";
}

bool setIconForFile(const QString& imagePath, const QString& path) {
  const QByteArray uri = QUrl::fromLocalFile(imagePath).toEncoded();
  GFile* file = g_file_new_for_path(QFile::encodeName(path).constData());
  GError* error = nullptr;
  const gboolean set =
      g_file_set_attribute_string(file, kCustomIcon, uri.constData(), G_FILE_QUERY_INFO_NONE, nullptr, &error);
  g_object_unref(file);
  if (!set) {
    logLine(QStringLiteral("g_file_set_attribute_string %1 for %2 failed (%3): %4")
                .arg(QLatin1String(kCustomIcon), path)
                .arg(error ? error->code : 0)
                .arg(error ? QString::fromUtf8(error->message) : QString()));
    if (error) g_error_free(error);
    return false;
  }
  return true;
}

QString customIconOfFile(const QString& path) {
  GFile* file = g_file_new_for_path(QFile::encodeName(path).constData());
  GFileInfo* info = g_file_query_info(file, kCustomIcon, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  g_object_unref(file);
  if (!info) return {};
  const char* value = g_file_info_get_attribute_string(info, kCustomIcon);
  const QString icon = value ? QString::fromUtf8(value) : QString();
  g_object_unref(info);
  return icon;
}

}  // namespace tvx::workspace
