#pragma once
// The program's document controller: the list of open compositions, opening and closing them,
// a notice whenever one is added or removed ("CompositionDocumentControllerDocumentCountChangedNotification",
// object = the controller, posted after the list changed), and the export progress of all
// exporting documents as one value for the application (their mean; shown while below 1).
//
// The program makes it at launch and installs it as the shared controller; the application
// controller registers itself as the receiver of the combined export progress. Main thread only.

#include <QList>
#include <QString>
#include <functional>

#include "composition/CompositionDocumentPackage.h"
#include "platform/foundation/Object.h"

namespace tvx {

class CompositionDocument;

inline const QString kCompositionDocumentControllerDocumentCountChangedNotification =
    QStringLiteral("CompositionDocumentControllerDocumentCountChangedNotification");

class CompositionDocumentController : public Object {
  TVX_OBJECT(CompositionDocumentController, Object)
 public:
  using DocumentList = QList<Ref<CompositionDocument>>;
  // The application controller's setExportProgress:show:.
  using ExportProgressReceiver = std::function<void(double progress, bool show)>;

  CompositionDocumentController();
  ~CompositionDocumentController() override;
  void init() override;

  // The shared controller, made on first use unless the program installed one.
  static Ref<CompositionDocumentController> sharedDocumentController();
  static void setSharedDocumentController(const Ref<CompositionDocumentController>& controller);

  const DocumentList& documents() const { return documents_; }
  // Adds (once) and posts the count notification.
  void addDocument(const Ref<CompositionDocument>& document);
  // Removes and posts the count notification. A document that was exporting leaves the export
  // list as well, and the combined progress is reported again.
  void removeDocument(const Ref<CompositionDocument>& document);

  // A new empty composition with its window controller, added.
  Ref<CompositionDocument> openUntitledDocument();
  // Reads the package at `path` (its folder or its "composition" file) into a new document,
  // makes its window controller and adds it; the document already open for that package when
  // there is one. Null with `error` set when it cannot be read.
  Ref<CompositionDocument> openDocumentWithContentsOfURL(const QString& path, DocumentError* error = nullptr);
  // The open document of that package folder, if any.
  Ref<CompositionDocument> documentForPath(const QString& path) const;
  // Closes the document and removes it.
  void closeDocument(const Ref<CompositionDocument>& document);

  // ---- export progress
  // Sent by a document whenever its export progress is set.
  void exportStateChanged(const Ref<CompositionDocument>& document);
  const DocumentList& currentlyExportingDocuments() const { return currentlyExportingDocuments_; }
  void setExportProgressReceiver(ExportProgressReceiver receiver) { exportProgressReceiver_ = std::move(receiver); }

 private:
  void postCountChanged();
  void reportExportProgress();

  DocumentList documents_;
  DocumentList currentlyExportingDocuments_;
  ExportProgressReceiver exportProgressReceiver_;
};

}  // namespace tvx
