// Reading and writing the document package, the preview picture and the copy progress
// displays: the package methods of CompositionDocument.

#include "composition/CompositionDocumentPackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <cerrno>
#include <cmath>

#include "composition/CompositionArchiving.h"
#include "composition/CompositionBaseObject.h"
#include "composition/CompositionChapterMark.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionMediaEntry.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionPackageFiles.h"
#include "composition/CompositionRectangularObject.h"
#include "composition/CompositionUndoManager.h"
#include "composition/DocumentMediaManager.h"
#include "composition/Geometry.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/VariantNumber.h"
#include "platform/foundation/Workspace.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {

namespace {

const QString kObjectsKey = QStringLiteral("objects");
const QString kTimeScaleKey = QStringLiteral("timeScale");
const QString kMediaManagerKey = QStringLiteral("mediaManager");
const QString kHelperLinesKey = QStringLiteral("helperLines");
const QString kPixelsPerSecondKey = QStringLiteral("pixelsPerSecond");
const QString kRenderModeKey = QStringLiteral("renderMode");
const QString kPropertyViewStatesKey = QStringLiteral("expandedCollapsedPropertyViewStates");
const QString kIdentifierKey = QStringLiteral("key_documentIdentifier");
const QString kLastAddedShapeKey = QStringLiteral("lastAddedShape");
const QString kDontAskKey = QStringLiteral("document_dontAskAboutEnlargingAgain");

// The largest archive a package may hold (the archiver's own bound).
constexpr qint64 kMaximumArchiveBytes = qint64(512) * 1024 * 1024;
// How long the editor's indicator gets to appear before a save copies media files.
constexpr double kCopyIndicatorDelay = 0.2;

void setError(DocumentError* error, int code, const QString& descriptionKey, const QString& reason) {
  logLine(QStringLiteral("document package: %1").arg(reason));
  if (!error) return;
  error->domain = kTavoluxErrorDomain;
  error->code = code;
  error->localizedDescription = localizedString(descriptionKey);
  error->localizedFailureReason = reason;
}

bool unreadable(DocumentError* error, const QString& detail) {
  setError(error, kDocumentUnreadableError, QStringLiteral("DOCUMENT_OPEN_FAILED_LOCALIZED_DESC"),
           formatString(localizedString(QStringLiteral("DOCUMENT_UNREADABLE_LOCALIZED_DESC")), {detail}));
  return false;
}

bool saveFailed(DocumentError* error, const QString& detail) {
  setError(error, kDocumentSaveFailedError, QStringLiteral("DOCUMENT_SAVE_FAILED_LOCALIZED_DESC"), detail);
  return false;
}

bool isNumber(const QVariant& v) { return isNumericVariant(v); }

QString cleanAbsolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

bool sameFolder(const QString& a, const QString& b) {
  const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
  return !ca.isEmpty() && ca == cb;
}

// Clears a flag when the scope ends.
struct FlagScope {
  bool& flag;
  explicit FlagScope(bool& f) : flag(f) { flag = true; }
  ~FlagScope() { flag = false; }
};

}  // namespace

std::vector<std::function<void()>>& packageDecodingPreparations() {
  static std::vector<std::function<void()>> preparations;
  return preparations;
}

QString packageFolderForPath(const QString& path) {
  const QFileInfo info(path);
  if (info.fileName() == kPackageArchiveName && info.isFile()) return cleanAbsolute(info.absolutePath());
  return cleanAbsolute(path);
}

// ---- view values and progress displays ----------------------------------------------------------------

CompositionDocumentViewState* CompositionDocument::viewState() const {
  return dynamic_cast<CompositionDocumentViewState*>(windowController_.get());
}

void CompositionDocument::passOnViewValues() {
  CompositionDocumentViewState* view = viewState();
  if (!view) return;
  view->setHelperLines(helperLinesToBePassedOn_.value_or(QVariantList()));
  helperLinesToBePassedOn_.reset();
  if (ppsToBePassedOn_) view->setPixelsPerSecond(*ppsToBePassedOn_);
  ppsToBePassedOn_.reset();
  if (renderModeToBePassedOn_) view->setPreviewRenderModeToPassOn(*renderModeToBePassedOn_);
  renderModeToBePassedOn_.reset();
  if (expandedCollapsedPropertyViewsStatesToPassOn_)
    view->setExpandedCollapsedPropertyViewStatesToPassOn(*expandedCollapsedPropertyViewsStatesToPassOn_);
  expandedCollapsedPropertyViewsStatesToPassOn_.reset();
}

void CompositionDocument::showProgressSheet() {
  if (copySheetDepth_++ > 0) return;
  copyProgress_ = 0;
  if (auto* view = viewState()) view->showCopyProgressSheet();
}

void CompositionDocument::takeCopyProgress(double fraction) {
  copyProgress_ = fraction;
  if (auto* view = viewState()) view->setCopyProgress(fraction);
}

void CompositionDocument::hideProgressSheet() {
  if (copySheetDepth_ == 0) return;
  if (--copySheetDepth_ > 0) return;
  if (auto* view = viewState()) view->hideCopyProgressSheet();
}

// ---- preview ------------------------------------------------------------------------------------------

Image CompositionDocument::iconPreview() {
  const QSizeF canvas = container_->canvasSize();
  const Size size(float(canvas.width()), float(canvas.height()));
  if (!(size.width > 0) || !(size.height > 0)) return Image();
  const float largest = std::max(size.width, size.height);
  const float scale = std::min(1.0f, float(kMaximumPreviewPixels) / largest);
  Image image(size, scale);
  if (!image.isValid()) return image;
  ImageFocus focus(image);
  GraphicsContext* ctx = GraphicsContext::current();
  ctx->setImageInterpolation(ImageInterpolation::High);
  drawGradientInRect(Rect(0, 0, size.width, size.height), *ctx, container_->backgroundColor1(),
                     container_->backgroundColor2());
  const CompositionTime t = currentTime();
  // A save during an export leaves the export mode as it found it.
  const bool wasInExport = container_->isInExport();
  if (!wasInExport) container_->setIsInExport(true);
  const auto objects = container_->transitionsAndObjects();
  for (const auto& o : objects) {
    auto visible = std::dynamic_pointer_cast<CompositionRectangularObject>(o);
    if (visible && visible->needsToDrawAtTime(t)) visible->synchronouslyRenderToRect(visible->rectForTime(t), t);
  }
  if (!wasInExport) container_->setIsInExport(false);
  return image;
}

// ---- writing ------------------------------------------------------------------------------------------

QVariantMap CompositionDocument::packageRootDictionary() const {
  QVariantMap root;
  CompositionDocumentViewState* view = viewState();
  root.insert(kObjectsKey, toVariant(container_));
  root.insert(kTimeScaleKey, timeScale_);
  root.insert(kMediaManagerKey, toVariant(mediaManager_));
  root.insert(kHelperLinesKey, view ? view->helperLines() : helperLinesToBePassedOn_.value_or(QVariantList()));
  if (view) root.insert(kPixelsPerSecondKey, view->pixelsPerSecond());
  else if (ppsToBePassedOn_) root.insert(kPixelsPerSecondKey, *ppsToBePassedOn_);
  root.insert(kRenderModeKey, view ? view->previewRenderMode()
                                   : renderModeToBePassedOn_.value_or(container_->previewRenderMode()));
  root.insert(kPropertyViewStatesKey, view ? view->expandedCollapsedPropertyViewStates()
                                           : expandedCollapsedPropertyViewsStatesToPassOn_.value_or(QVariantMap()));
  root.insert(kDocumentFormatVersionKey, kDocumentFormatVersion);
  if (hasIdentifier()) root.insert(kIdentifierKey, identifier_);
  if (auto shape = lastAddedShape()) root.insert(kLastAddedShapeKey, toVariant(shape));
  root.insert(kDontAskKey, dontAskAboutEnlargingAgain_);
  return root;
}

bool CompositionDocument::writeSafelyToURL(const QString& path, SaveOperation, DocumentError* error) {
  if (saving_) {
    setError(error, kDocumentSaveInProgressError, QStringLiteral("DOCUMENT_SAVE_FAILED_LOCALIZED_DESC"),
             localizedString(QStringLiteral("DOCUMENT_SAVE_IN_PROGRESS_LOCALIZED_DESC")));
    return false;
  }
  auto keep = selfAs<CompositionDocument>();
  FlagScope saving(saving_);
  return writePackage(path, error);
}

bool CompositionDocument::writePackage(const QString& path, DocumentError* error) {
  if (path.isEmpty()) return saveFailed(error, QStringLiteral("no folder to save into"));
  const QString destination = cleanAbsolute(path);
  const bool inPlace = !filePath_.isEmpty() && QFileInfo(destination).isDir() && sameFolder(destination, filePath_);

  mediaManager_->cleanupUnusedMedia();
  QString archiveError;
  const QByteArray archive = archivedDataWithRootObject(QVariant(packageRootDictionary()), &archiveError);
  if (archive.isEmpty()) return saveFailed(error, QStringLiteral("the composition cannot be archived: %1").arg(archiveError));
  const QByteArray preview = iconPreview().tiffRepresentation();
  if (preview.isEmpty()) return saveFailed(error, QStringLiteral("the preview picture cannot be made"));

  // A save elsewhere fills a new folder beside the destination and then takes its place.
  QString target = destination;
  bool committed = inPlace;
  const QString parent = QFileInfo(destination).absolutePath();
  if (!inPlace) {
    if (!QDir().mkpath(parent)) return saveFailed(error, QStringLiteral("the folder %1 cannot be made").arg(parent));
    // What interrupted saves to this destination left beside it.
    const QString leftPrefix = temporaryPrefixFor(QFileInfo(destination).fileName());
    for (const QString& name :
         QDir(parent).entryList({leftPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
      removePath(QDir(parent).absoluteFilePath(name));
    target = temporarySiblingPath(destination);
    if (!QDir().mkdir(target)) return saveFailed(error, QStringLiteral("the folder %1 cannot be made").arg(target));
  }
  auto discard = qScopeGuard([&] {
    if (!committed) removePath(target);
  });
  const QString mediaFolder = target + QLatin1Char('/') + kPackageMediaFolderName;
  if (!QDir().mkpath(mediaFolder))
    return saveFailed(error, QStringLiteral("the folder %1 cannot be made").arg(mediaFolder));
  if (inPlace) {
    removeStaleTemporaries(target);
    removeStaleTemporaries(mediaFolder, mediaManager_->runningCopyTemporaries());
  }

  // Media first: every file the archive names is complete before the archive is.
  QString mediaError;
  bool mediaWritten;
  CompositionDocumentViewState* view = viewState();
  if (mediaManager_->needsToCopyMediaToPath(mediaFolder)) {
    if (view) view->showCopyMediaProgress();
    Clock::current().runFor(kCopyIndicatorDelay);
    mediaWritten = mediaManager_->writeMediaToPath(mediaFolder, nullptr, &mediaError);
    if (auto* shown = viewState()) shown->hideCopyMediaProgress();
  } else {
    mediaWritten = mediaManager_->writeMediaToPath(mediaFolder, nullptr, &mediaError);
  }
  if (!mediaWritten) return saveFailed(error, mediaError);
  if (int e = syncFolder(mediaFolder)) return saveFailed(error, QStringLiteral("the media folder cannot be flushed (%1)").arg(e));

  if (int e = writeFileAtomically(target + QLatin1Char('/') + kPackagePreviewName, preview))
    return saveFailed(error, QStringLiteral("the preview picture cannot be written (error %1)").arg(e));
  if (int e = writeFileAtomically(target + QLatin1Char('/') + kPackageArchiveName, archive))
    return saveFailed(error, QStringLiteral("the composition cannot be written (error %1)").arg(e));

  if (!inPlace) {
    bool replaced = false;
    if (int e = replacePath(target, destination, &replaced))
      return saveFailed(error, QStringLiteral("the package cannot be put at %1 (error %2)").arg(destination).arg(e));
    committed = true;
    // The folder that stood at the destination now lies at the temporary name.
    if (replaced) removePath(target);
  }
  // The preview is the package folder's icon in the file manager; without a metadata service
  // the package simply has none (logged).
  workspace::setIconForFile(destination + QLatin1Char('/') + kPackagePreviewName, destination);
  return true;
}

bool CompositionDocument::saveToURL(const QString& path, SaveOperation operation, DocumentError* error) {
  auto keep = selfAs<CompositionDocument>();
  if (!writeSafelyToURL(path, operation, error)) return false;
  if (operation == SaveOperation::SaveTo) return true;
  filePath_ = cleanAbsolute(path);
  mediaManager_->noteMediaWrittenToPackage(filePath_);
  updateChangeCountCleared();
  return true;
}

// ---- reading ------------------------------------------------------------------------------------------

bool CompositionDocument::readFromURL(const QString& path, DocumentError* error) {
  const QString package = packageFolderForPath(path);
  // What the user named: nothing at all, or something that is no package, is said as such.
  const QFileInfo named(package);
  const QString shownName = QDir::toNativeSeparators(package);
  if (!named.exists()) {
    setError(error, kDocumentUnreadableError, QStringLiteral("DOCUMENT_OPEN_FAILED_LOCALIZED_DESC"),
             formatString(localizedString(QStringLiteral("DOCUMENT_DOES_NOT_EXIST_LOCALIZED_DESC")), {shownName}));
    return false;
  }
  QFile file(package + QLatin1Char('/') + kPackageArchiveName);
  if (!named.isDir() || !QFileInfo(file.fileName()).isFile()) {
    setError(error, kDocumentUnreadableError, QStringLiteral("DOCUMENT_OPEN_FAILED_LOCALIZED_DESC"),
             formatString(localizedString(QStringLiteral("DOCUMENT_NOT_A_COMPOSITION_LOCALIZED_DESC")), {shownName}));
    return false;
  }
  if (!file.open(QIODevice::ReadOnly))
    return unreadable(error, QStringLiteral("the composition archive of %1 cannot be opened (%2)").arg(package, file.errorString()));
  if (file.size() > kMaximumArchiveBytes)
    return unreadable(error, QStringLiteral("the composition archive of %1 is too large").arg(package));
  const QByteArray data = file.read(kMaximumArchiveBytes + 1);
  if (file.error() != QFileDevice::NoError)
    return unreadable(error, QStringLiteral("the composition archive of %1 cannot be read").arg(package));
  return readFromArchiveData(data, package, error);
}

bool CompositionDocument::readFromArchiveData(const QByteArray& data, const QString& packagePath, DocumentError* error) {
  if (saving_) {
    setError(error, kDocumentSaveInProgressError, QStringLiteral("DOCUMENT_OPEN_FAILED_LOCALIZED_DESC"),
             localizedString(QStringLiteral("DOCUMENT_SAVE_IN_PROGRESS_LOCALIZED_DESC")));
    return false;
  }
  auto self = selfAs<CompositionDocument>();
  for (const auto& prepare : packageDecodingPreparations())
    if (prepare) prepare();

  // Decode into locals; nothing of the open document changes until all of it checks out.
  QString decodeError;
  const QVariant rootValue = unarchiveObjectWithData(data, compositionArchiveClasses(), &decodeError);
  if (!rootValue.isValid())
    return unreadable(error, decodeError.isEmpty() ? QStringLiteral("the archive is empty") : decodeError);
  if (rootValue.metaType() != QMetaType::fromType<QVariantMap>())
    return unreadable(error, QStringLiteral("the archive's root is not a dictionary"));
  const QVariantMap root = rootValue.toMap();

  qint64 version = 0;
  if (root.contains(kDocumentFormatVersionKey)) {
    const QVariant v = root.value(kDocumentFormatVersionKey);
    if (!isNumber(v) || !std::isfinite(v.toDouble()))
      return unreadable(error, QStringLiteral("the format version is not a number"));
    version = v.toLongLong();
  }
  if (version >= kFirstRefusedDocumentFormatVersion) {
    setError(error, kDocumentFormatTooNewError, QStringLiteral("DOCUMENT_OPEN_FAILED_LOCALIZED_DESC"),
             localizedString(QStringLiteral("DOCUMENTFORMAT_TOO_NEW_LOCALIZED_DESC")));
    return false;
  }

  auto container = objectFromVariant<CompositionObjectsContainer>(root.value(kObjectsKey));
  if (!container) return unreadable(error, QStringLiteral("the archive holds no composition"));
  const QSizeF canvas = container->canvasSize();
  if (!std::isfinite(canvas.width()) || !std::isfinite(canvas.height()) || !(canvas.width() > 0) ||
      !(canvas.height() > 0) || canvas.width() > kMaximumCanvasSide || canvas.height() > kMaximumCanvasSide)
    return unreadable(error, QStringLiteral("the canvas has the size %1 x %2").arg(canvas.width()).arg(canvas.height()));
  for (const auto& o : container->objects()) {
    auto owner = o->objectsContainer();
    if (owner && owner != container) return unreadable(error, QStringLiteral("an object belongs to another composition"));
  }

  Ref<DocumentMediaManager> manager;
  if (root.contains(kMediaManagerKey)) {
    manager = objectFromVariant<DocumentMediaManager>(root.value(kMediaManagerKey));
    if (!manager) return unreadable(error, QStringLiteral("the media list is not a media manager"));
  } else {
    manager = alloc<DocumentMediaManager>();
    manager->initWithDocument(self);
  }

  double timeScale = 0.0;
  if (root.contains(kTimeScaleKey)) {
    const QVariant v = root.value(kTimeScaleKey);
    timeScale = isNumber(v) ? v.toDouble() : NAN;
    if (!std::isfinite(timeScale) || timeScale < 0) return unreadable(error, QStringLiteral("the time step is unusable"));
  }

  std::optional<QVariantList> helperLines;
  if (root.value(kHelperLinesKey).metaType() == QMetaType::fromType<QVariantList>())
    helperLines = root.value(kHelperLinesKey).toList();
  std::optional<double> pps;
  if (const QVariant v = root.value(kPixelsPerSecondKey); isNumber(v) && std::isfinite(v.toDouble()) && v.toDouble() > 0)
    pps = v.toDouble();
  // View values of the wrong type are dropped (the window keeps its defaults); the package
  // still opens.
  std::optional<int> renderMode;
  if (root.contains(kRenderModeKey)) {
    const QVariant v = root.value(kRenderModeKey);
    if (isNumber(v) && std::abs(v.toDouble()) < 1e6) {
      renderMode = v.toInt();
    } else {
      logLine(QStringLiteral("CompositionDocument: the package's rendering mode is not a usable number (%1); dropped")
                  .arg(QString::fromLatin1(v.typeName())));
    }
  }
  std::optional<QVariantMap> viewStates;
  if (root.contains(kPropertyViewStatesKey)) {
    const QVariant v = root.value(kPropertyViewStatesKey);
    if (v.metaType() == QMetaType::fromType<QVariantMap>()) {
      viewStates = v.toMap();
    } else {
      logLine(QStringLiteral("CompositionDocument: the package's inspector group states are not a dictionary (%1); dropped")
                  .arg(QString::fromLatin1(v.typeName())));
    }
  }
  Ref<CompositionBaseObject> shape = objectFromVariant<CompositionBaseObject>(root.value(kLastAddedShapeKey));
  if (shape && !container->allObjects().contains(shape)) shape.reset();
  const QVariant dontAsk = root.value(kDontAskKey);
  const QVariant identifier = root.value(kIdentifierKey);

  // All of it is usable: the document takes the new state.
  stopObservingContainer();
  container_ = container;
  container_->setDocument(self);
  for (const auto& o : container_->objects())
    if (!o->objectsContainer()) o->setObjectsContainer(container_);
  observeContainer();
  timeScale_ = timeScale;
  lastAddedShape_ = shape;
  mediaManager_ = manager;
  mediaManager_->setDocument(self);
  helperLinesToBePassedOn_ = helperLines;
  ppsToBePassedOn_ = pps;
  renderModeToBePassedOn_ = renderMode;
  expandedCollapsedPropertyViewsStatesToPassOn_ = viewStates;
  dontAskAboutEnlargingAgain_ = isNumber(dontAsk) && dontAsk.toBool();
  identifier_ = identifier.metaType().id() == QMetaType::QString ? identifier.toString() : QString();
  // The media are found in the package from here on (the objects load them next).
  filePath_ = cleanAbsolute(packagePath);

  container_->giveTracksToObjectsWithoutOne();
  container_->loadTrackResources();
  container_->sortTracks();
  container_->recacheObjectsAndTransitions();
  for (const auto& mark : container_->chapterMarks()) mark->setDocument(self);
  undoManager()->removeAllActions();
  updateChangeCountCleared();
  if (windowController_) passOnViewValues();
  return true;
}

}  // namespace tvx
