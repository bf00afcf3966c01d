#pragma once
// Installed media components checked against the framework's white list and black list, with
// a per-user record of components that worked.
//
// List files ("QuickTimeComponentWhiteList", "QuickTimeComponentBlackList", no file type) hold
// one entry a line: "<bundle id>" (any version) or "<bundle id>,<version>". Lines are trimmed;
// blank lines and lines beginning with "#" or "//" are skipped; nothing is trimmed after the
// comma, and a line with more than two fields is logged and skipped.
//
// This system installs no such components: the list of component folders is empty unless a
// caller gives one (setComponentFolders), so quicktimeComponentPaths answers no components.
// One thread at a time (the lists fill lazily without a lock).

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/foundation/Object.h"

namespace qv {

class QVComponent : public tvx::Object {
  TVX_OBJECT(QVComponent, tvx::Object)
 public:
  static tvx::Ref<QVComponent> make(const QString& bundleId, const QString& version = QString(),
                                    const QString& path = QString());
  QString path() const { return path_; }
  void setPath(const QString& v) { path_ = v; }
  QString version() const { return version_; }  // null: no version
  void setVersion(const QString& v) { version_ = v; }
  QString bundleId() const { return bundleId_; }
  void setBundleId(const QString& v) { bundleId_ = v; }

 private:
  QString path_;
  QString version_;
  QString bundleId_;
};

using ComponentList = QList<tvx::Ref<QVComponent>>;

class QVComponentCheck : public tvx::Object {
  TVX_OBJECT(QVComponentCheck, tvx::Object)
 public:
  static QVComponentCheck& sharedInstance();

  // Where the lists are read ("<folder>/<list name>"): the resources folder unless set.
  QString listFolder() const;
  void setListFolder(const QString& folder) { listFolder_ = folder; }
  // Folders scanned for "*.component" bundles, in order; "~/" is the home folder.
  QStringList componentFolders() const { return componentFolders_; }
  void setComponentFolders(const QStringList& folders) { componentFolders_ = folders; }

  // Scans once; later calls answer the same list.
  const ComponentList& quicktimeComponentPaths();
  // Parsed on first use; a missing list is logged and looked for again on the next call.
  std::optional<ComponentList> componentsOnWhitelist();
  std::optional<ComponentList> componentsOnBlacklist();
  std::optional<ComponentList> parseComponentsFromListNamed(const QString& name) const;
  static ComponentList parseComponentList(const QString& text);

  bool isComponentWhiteListed(const QVComponent& c);
  bool isComponentBlackListed(const QVComponent& c);
  static bool isComponentWhiteListedIn(const ComponentList& list, const QVComponent& c);
  static bool isComponentBlackListedIn(const ComponentList& list, const QVComponent& c);

  // The record "QV_ALL_WORKING_QUICKTIME_COMPONENT_PATHS" of the working-components domain.
  bool isComponentWorkingOnThisComputer(const QVComponent& c) const;
  void addComponentToListofWorkingComponentOnThisComputer(const QVComponent& c);

  bool checkComponentCompatibility() { return true; }
  void updateComponentCompatibility() {}

 private:
  QString listFolder_;
  QStringList componentFolders_;
  std::optional<ComponentList> quicktimeComponents_;
  std::optional<ComponentList> whitelist_;
  std::optional<ComponentList> blacklist_;
  ComponentList removedComponents_;
};

}  // namespace qv
