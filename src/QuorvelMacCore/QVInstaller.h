#pragma once
// The install of a downloaded update archive. run() does, in this order, and stops at the
// first failure with its reason:
//   1. checks the archive's detached signature with the update key, and its trusted comment
//      ("product=<AppIdentifier> build=<offered build>", above the running build); nothing of
//      the archive is opened as an archive before this;
//   2. extracts it into a new private folder (UpdateArchive.h);
//   3. checks ".update/appnamefile" (a regular file) and ".update/QuorvelUpdateInstaller" (a
//      regular executable file, not a symbolic link);
//   4. starts the tool, detached, with the install folder, the process id, the extraction
//      folder and the archive path; it waits for this process to end, installs, and removes
//      the extraction folder.
// The extraction folder is removed on every failure. run() blocks and may run on any thread.

#include <QString>

#include "platform/foundation/Object.h"

namespace qv {

inline const char* const kUpdateToolName = "QuorvelUpdateInstaller";

class QVInstaller : public tvx::Object {
  TVX_OBJECT(QVInstaller, tvx::Object)
 public:
  // The archive; the install folder and process id are the running program's.
  void initWithDMGPath(const QString& archivePath);

  QString pathToApplication;  // the install folder (holding bin/)
  QString dmgPath;            // the archive
  QString pid;                // this process, in decimal
  QString signaturePath;      // dmgPath + ".minisig" unless set
  QByteArray publicKey;       // a minisign public-key line
  QString product;            // AppIdentifier
  qint64 offeredBuild = -1;
  qint64 runningBuild = 0;

  // True when the tool was started; otherwise `reason` says why not.
  bool run(QString* reason = nullptr);
  QString extractionFolder() const { return extractionFolder_; }
  qint64 toolProcessId() const { return toolPid_; }

 private:
  QString extractionFolder_;
  qint64 toolPid_ = 0;
};

}  // namespace qv
