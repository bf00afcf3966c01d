#pragma once
// The editor's pasteboard types: everything that moves by drag and drop or by copy and paste
// travels under one of these names. Each type has one MIME name ("application/x-tavolux.<type>")
// and, where it carries a value, a binary property list written and read by our own code; the
// file names of other programs travel as "text/uri-list" (local files only).
//
// Payloads come from outside the program (any program can put bytes on the clipboard or start a
// drag), so every decoder checks the value field by field and answers nothing, with a reason,
// for anything malformed: wrong types, numbers that are not finite, more elements than any drag
// makes, text that is not valid, archives naming classes. Callers treat a refused payload as no
// operation.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

class QMimeData;

namespace tvx::pasteboard {

// ---- type names
inline const QString kMovieType = QStringLiteral("dragType_Movie");
inline const QString kImageType = QStringLiteral("dragType_Image");
inline const QString kEffectType = QStringLiteral("dragType_Effect");
inline const QString kAnimationGroupType = QStringLiteral("dragType_AnimationGroup");
inline const QString kHelperLineType = QStringLiteral("dragType_HelperLine");
inline const QString kClipDragDropType = QStringLiteral("kTavoluxClipDragDropType");
inline const QString kCopyPasteTypeTrack = QStringLiteral("Tavolux_copyPasteTypeTrack");
inline const QString kApplicationWideCopyPasteTypeTrack = QStringLiteral("Tavolux_applicationWideCopyPasteTypeTrack");
inline const QString kTrackDragDropType = QStringLiteral("kTavoluxTrackDragDropType");
inline const QString kEffectDragDropInternalType = QStringLiteral("EffectDragDropInternalType");
// The platform's file-names type.
inline const QString kFileNamesMimeType = QStringLiteral("text/uri-list");

// The MIME name of one of the types above ("application/x-tavolux.dragType_Movie").
QString mimeType(const QString& type);

// Bounds no real drag comes near: a payload beyond them is refused.
inline constexpr qsizetype kMaxElements = 100000;   // values in one payload, all levels together
inline constexpr qsizetype kMaxStringLength = 65536;
inline constexpr int kMaxDepth = 8;

// ---- the values
// "Tavolux_applicationWideCopyPasteTypeTrack": what Copy puts on the clipboard.
struct ApplicationWideCopy {
  QList<qint64> indexes;  // positions in the copying composition's object list
  QString document;       // the copying document's identifier
  // The copied objects' unique identifiers, one beside each index ("uniqueIDs"): Paste finds an
  // object by it when the list changed since the copy.
  QStringList uniqueIDs;
  friend bool operator==(const ApplicationWideCopy&, const ApplicationWideCopy&) = default;
};

// ---- encoders (binary property lists; an empty result with `error` set when the value does not
// pass the checks its decoder makes)
// "dragType_Movie" and "dragType_Image": absolute paths in drag order.
QByteArray encodePaths(const QStringList& paths, QString* error = nullptr);
// "dragType_Effect": one effect item; its "preview" entry stays behind. A group row (an item
// with "children") is refused.
QByteArray encodeEffect(const QVariantMap& item, QString* error = nullptr);
// "dragType_AnimationGroup": one preset dictionary ("Name", "InsertionTime", "Steps").
QByteArray encodeAnimationGroup(const QVariantMap& preset, QString* error = nullptr);
// "dragType_HelperLine": records {"vertical": bool, "position": number (optional)}.
QByteArray encodeHelperLines(const QVariantList& lines, QString* error = nullptr);
// "Tavolux_copyPasteTypeTrack": object-list indexes of the dragged clips.
QByteArray encodeClipIndexes(const QList<qint64>& indexes, QString* error = nullptr);
// "Tavolux_applicationWideCopyPasteTypeTrack": a keyed archive of {"indexes", "document",
// "uniqueIDs"}; as many identifiers as indexes, none of them empty.
QByteArray encodeApplicationWideCopy(const ApplicationWideCopy& copy, QString* error = nullptr);
// "EffectDragDropInternalType": the dragged effect's name.
QByteArray encodeEffectName(const QString& name, QString* error = nullptr);

// ---- decoders
std::optional<QStringList> decodePaths(const QByteArray& data, QString* error = nullptr);
std::optional<QVariantMap> decodeEffect(const QByteArray& data, QString* error = nullptr);
std::optional<QVariantMap> decodeAnimationGroup(const QByteArray& data, QString* error = nullptr);
std::optional<QVariantList> decodeHelperLines(const QByteArray& data, QString* error = nullptr);
std::optional<QList<qint64>> decodeClipIndexes(const QByteArray& data, QString* error = nullptr);
std::optional<ApplicationWideCopy> decodeApplicationWideCopy(const QByteArray& data, QString* error = nullptr);
std::optional<QString> decodeEffectName(const QByteArray& data, QString* error = nullptr);

// ---- on a QMimeData (a drag's own or the clipboard's)
// Declares and sets one type's payload (the empty marker types take an empty payload).
void setPayload(QMimeData& mime, const QString& type, const QByteArray& payload);
bool hasType(const QMimeData& mime, const QString& type);
QByteArray payload(const QMimeData& mime, const QString& type);
// File names as "text/uri-list".
void setFileNames(QMimeData& mime, const QStringList& paths);
// The absolute paths of the local files named; other addresses are left out. Nothing when the
// type is missing, its text is not valid UTF-8 or it names no local file.
std::optional<QStringList> fileNames(const QMimeData& mime, QString* error = nullptr);

}  // namespace tvx::pasteboard
