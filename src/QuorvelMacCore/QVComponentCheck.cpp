/*
 * Finds component bundles in the given folders, matches them by bundle id and version against a
 * white list and a black list, and records the paths of those that worked. A list file is decoded,
 * parsed into QVComponent entries and cached; the static matchers then compare a component with
 * those entries. The scan and both lists are cached on first success, so the folders have to be
 * set before the first query. The record of working paths is not cached but read from the defaults
 * on each call.
 */
#include "QuorvelMacCore/QVComponentCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "QuorvelMacCore/FrameworkBundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"

namespace qv {

using namespace tvx;

TVX_DEFINE_CLASS(QVComponent) {
  b.property("path", &QVComponent::path, &QVComponent::setPath);
  b.property("version", &QVComponent::version, &QVComponent::setVersion);
  b.property("bundleId", &QVComponent::bundleId, &QVComponent::setBundleId);
}

TVX_DEFINE_CLASS(QVComponentCheck) {}

namespace {

const QString kWorkingPathsKey = QStringLiteral("QV_ALL_WORKING_QUICKTIME_COMPONENT_PATHS");

// The file's text: a byte-order mark names its encoding, else UTF-8, else Latin-1.
QString decodeText(const QByteArray& bytes) {
  // Only a byte-order mark is recognised here, so a file without one goes on to the UTF-8 attempt.
  if (auto encoding = QStringConverter::encodingForData(bytes)) {
    QStringDecoder decoder(*encoding);
    return decoder.decode(bytes);
  }
  // Stateless makes a character cut off at the end of the file count as an error instead of being
  // held for a next call. The byte E9 alone, for example, is not valid UTF-8, so the text is read
  // again as Latin-1, where it is "é".
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// "~/Library" becomes the home folder plus "/Library", since mid(1) keeps the slash. A form such
// as "~name/x" is returned unchanged.
QString expandHome(const QString& path) {
  if (path == QLatin1String("~")) return QDir::homePath();
  if (path.startsWith(QLatin1String("~/"))) return QDir::homePath() + path.mid(1);
  return path;
}

}  // namespace

// Leaving out the version makes it null, which the matchers treat differently from an empty
// string: in a list entry, null stands for any version.
Ref<QVComponent> QVComponent::make(const QString& bundleId, const QString& version, const QString& path) {
  auto c = create<QVComponent>();
  c->bundleId_ = bundleId;
  c->version_ = version;
  c->path_ = path;
  return c;
}

QVComponentCheck& QVComponentCheck::sharedInstance() {
  static const Ref<QVComponentCheck> instance = create<QVComponentCheck>();
  return *instance;
}

QString QVComponentCheck::listFolder() const { return listFolder_.isEmpty() ? resourcesPath() : listFolder_; }

// An empty result is cached too, so folders set after the first call are not scanned. Results keep
// the order of the folders and, within each, the order of names; a bundle id found twice is listed
// twice.
const ComponentList& QVComponentCheck::quicktimeComponentPaths() {
  if (quicktimeComponents_) return *quicktimeComponents_;
  ComponentList found;
  for (const QString& folder : componentFolders_) {
    QDir dir(expandHome(folder));
    if (!dir.isReadable()) continue;
    for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
      if (entry.suffix() != QLatin1String("component")) continue;
      const QVariantMap info =
          PropertyList::readFile(entry.absoluteFilePath() + QStringLiteral("/Contents/Info.plist")).toMap();
      QString identifier = info.value(QStringLiteral("CFBundleIdentifier")).toString();
      // A bundle without an identifier is still listed, under its file name, so a list entry can
      // match it by that name.
      if (identifier.isEmpty()) identifier = entry.fileName();
      const QVariant version = info.value(QStringLiteral("CFBundleVersion"));
      found.append(QVComponent::make(identifier, version.isValid() ? version.toString() : QString(),
                                     entry.absoluteFilePath()));
    }
  }
  quicktimeComponents_ = found;
  return *quicktimeComponents_;
}

// Trimming also removes the carriage return of files with CRLF line ends. "com.example.codec"
// gives an entry for any version, "com.example.codec,1.2" one for version 1.2 only.
ComponentList QVComponentCheck::parseComponentList(const QString& text) {
  ComponentList list;
  for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
    const QString line = rawLine.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1String("//"))) continue;
    const QStringList fields = line.split(QLatin1Char(','));
    if (fields.size() > 2) {
      logLine(QStringLiteral("invalid component list line format: %1").arg(line));
      continue;
    }
    list.append(QVComponent::make(fields[0], fields.size() == 2 ? fields[1] : QString()));
  }
  return list;
}

// No value means that the file couldn't be opened, while a file holding only comments gives an
// empty list. The callers cache the second but not the first. A name with a slash is refused
// before the open, because it could lead out of the list folder.
std::optional<ComponentList> QVComponentCheck::parseComponentsFromListNamed(const QString& name) const {
  QFile file(QDir(listFolder()).absoluteFilePath(name));
  if (name.contains(QLatin1Char('/')) || !file.open(QIODevice::ReadOnly)) {
    logLine(QStringLiteral("unable to locate component list with name '%1'").arg(name));
    return std::nullopt;
  }
  return parseComponentList(decodeText(file.readAll()));
}

std::optional<ComponentList> QVComponentCheck::componentsOnWhitelist() {
  if (!whitelist_) whitelist_ = parseComponentsFromListNamed(QStringLiteral("QuickTimeComponentWhiteList"));
  return whitelist_;
}

std::optional<ComponentList> QVComponentCheck::componentsOnBlacklist() {
  if (!blacklist_) blacklist_ = parseComponentsFromListNamed(QStringLiteral("QuickTimeComponentBlackList"));
  return blacklist_;
}

// A component of unknown version passes only through an entry that names no version; if the first
// entry with its id names one, the answer is false at once.
bool QVComponentCheck::isComponentWhiteListedIn(const ComponentList& list, const QVComponent& c) {
  for (const auto& e : list) {
    if (e->bundleId() != c.bundleId()) continue;
    if (e->version().isNull()) return true;
    if (c.version().isNull()) return false;
    if (e->version() == c.version()) return true;
  }
  return false;
}

// Here an unknown version counts as a match: with the entry "com.example.codec,1.2", a component
// of that id without a version is black-listed, though the same entry would not white-list it.
bool QVComponentCheck::isComponentBlackListedIn(const ComponentList& list, const QVComponent& c) {
  for (const auto& e : list) {
    if (e->bundleId() != c.bundleId()) continue;
    if (e->version().isNull() || c.version().isNull()) return true;
    if (e->version() == c.version()) return true;
  }
  return false;
}

// A list that can't be read answers false, as in isComponentBlackListed, so such a component is on
// neither list.
bool QVComponentCheck::isComponentWhiteListed(const QVComponent& c) {
  auto list = componentsOnWhitelist();
  return list && isComponentWhiteListedIn(*list, c);
}

bool QVComponentCheck::isComponentBlackListed(const QVComponent& c) {
  auto list = componentsOnBlacklist();
  return list && isComponentBlackListedIn(*list, c);
}

// Only the path is compared, so a different version installed at the same path still counts as
// working.
bool QVComponentCheck::isComponentWorkingOnThisComputer(const QVComponent& c) const {
  return workingComponentsDefaults().arrayForKey(kWorkingPathsKey).contains(c.path());
}

// The stored array is read, extended and written back whole; a path already in it causes no write.
void QVComponentCheck::addComponentToListofWorkingComponentOnThisComputer(const QVComponent& c) {
  QVariantList paths = workingComponentsDefaults().arrayForKey(kWorkingPathsKey);
  if (paths.contains(c.path())) return;
  paths.append(c.path());
  workingComponentsDefaults().setArray(paths, kWorkingPathsKey);
}

}  // namespace qv
