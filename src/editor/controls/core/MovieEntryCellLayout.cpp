/*
 * Works out the strings and rectangles of one movie row and leaves the painting to its caller. The
 * band layout and the editor frame both divide an inset row height by
 * movieEntryCellNumberOfLines(), with 1.2 lines going to the title, so that share and the line
 * counts have to change together. The text functions fill fixed slots: a slot that gets no value
 * stays empty, and the lines after it do not move up.
 */
#include "editor/controls/core/MovieEntryCellLayout.h"

#include <QLocale>
#include <QStringList>
#include <cmath>

#include "composition/Helpers.h"
#include "library/MovieEntry.h"
#include "platform/foundation/Strings.h"

namespace tvx::controls {

namespace {

QString text(const char* key) {
  return localizedString(QString::fromLatin1(key), QString::fromLatin1(kMediaLibraryStrings));
}

QString format(const char* key, const QVariantList& args) { return formatString(text(key), args); }

// A count of zero or less gives an empty string, which movieEntryCellText() takes as the sign to
// leave that part out.
QString trackCountText(int count, const char* singular, const char* pluralFormat) {
  if (count == 1) return text(singular);
  if (count > 1) return format(pluralFormat, {count});
  return {};
}

}  // namespace

float movieEntryCellNumberOfLines(bool condensed) { return condensed ? 3.2f : 5.2f; }

MovieEntryCellBands movieEntryCellBands(const QRectF& frame, bool condensed) {
  const QRectF r = frame.adjusted(4, 4, -4, -4);
  // A full row 60 high leaves 52 after the inset, so a line is about 10: the title takes 12 and
  // the four lines start 12, 22, 32 and 42 below the inset top. In condensed mode lines[2] and
  // lines[3] are still computed but start at or below the inset bottom.
  const qreal line = r.height() / movieEntryCellNumberOfLines(condensed);
  MovieEntryCellBands bands;
  bands.title = QRectF(r.x(), r.y(), r.width(), 1.2 * line);
  for (int i = 0; i < 4; ++i) bands.lines[i] = QRectF(r.x(), r.y() + (1.2 + i) * line, r.width(), line);
  return bands;
}

QString movieEntryDateString(const QDateTime& date) {
  if (!date.isValid()) return text("_MovieEntry_NoDate");
  // Medium date and medium time: "Jan 2, 2012, 10:11:12 AM".
  return QLocale(QLocale::English, QLocale::UnitedStates)
      .toString(date.toLocalTime(), QStringLiteral("MMM d, yyyy, h:mm:ss AP"));
}

MovieEntryCellText movieEntryCellText(const MovieEntry& entry, bool condensed) {
  MovieEntryCellText out;
  out.title = entry.displayName();
  if (entry.isBroken()) {
    out.lines[0] = text("_MediaLibrary_BrokenMovie");
    return out;
  }
  const QSizeF size = entry.dimensions();
  if (condensed) {
    QStringList first;
    if (entry.hasDimension()) first << QString::asprintf("%.0f x %.0f", size.width(), size.height());
    if (entry.hasDuration()) first << hoursMinutesSecondsFromTime(entry.duration(), true);
    out.lines[0] = first.join(QStringLiteral(" / "));
    QStringList second;
    if (entry.creationDate().isValid()) second << movieEntryDateString(entry.creationDate());
    // Until the info is loaded the track part is left out, so an entry is not labelled as having
    // no video or audio too early.
    if (entry.infoLoaded())
      second << text(entry.numberVideoTracks() != 0 ? "MediaEntry_Condensed_Video" : "MediaEntry_Condensed_NoVideo") +
                    QStringLiteral(" & ") +
                    text(entry.numberAudioTracks() != 0 ? "MediaEntry_Condensed_Audio" : "MediaEntry_Condensed_NoAudio");
    out.lines[1] = second.join(QStringLiteral(" / "));
    return out;
  }
  if (entry.hasDimension()) out.lines[0] = format("MediaEntry_Dimensions", {size.width(), size.height()});
  if (entry.hasDuration()) {
    const double duration = entry.duration();
    const qint64 whole = std::isfinite(duration) ? qint64(duration) : 0;
    // 3725.8 seconds gives 1, 2 and 5: the fraction is cut off, not rounded.
    out.lines[1] = format("MediaEntry_Duration", {int(duration / 3600), int((whole % 3600) / 60), int(whole % 60)});
  }
  if (entry.hasVideoTracks() || entry.hasAudioTracks()) {
    QStringList parts;
    const QString video = trackCountText(entry.numberVideoTracks(), "VideoTracks_Singular", "VideoTracks_Plural_Format");
    const QString audio = trackCountText(entry.numberAudioTracks(), "AudioTracks_Singular", "AudioTracks_Plural_Format");
    if (!video.isEmpty()) parts << video;
    if (!audio.isEmpty()) parts << audio;
    out.lines[2] = parts.join(QStringLiteral(" / "));
  }
  if (entry.creationDate().isValid()) out.lines[3] = movieEntryDateString(entry.creationDate());
  return out;
}

QRectF movieEntryCellEditorFrame(const QRectF& frame, bool condensed, qreal textHeight) {
  const QRectF r = frame.adjusted(3, 3, -3, -3);
  const qreal line = r.height() / movieEntryCellNumberOfLines(condensed);
  // A text taller than the title band makes the offset negative, so the editor sticks out equally
  // above and below it.
  return QRectF(r.x(), r.y() + (1.2 * line - textHeight) / 2, r.width(), textHeight);
}

int movieEntryCellSelectionLength(const QString& name) {
  // The path extension: the part after the last dot of the last component, when that dot is
  // neither its first nor its last character.
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // "clip.mov" gives 4 and "a.tar.gz" gives 5. ".hidden", "name." and a name without a dot are
  // selected whole, and an empty name gives 0.
  if (dot <= 0 || dot == name.size() - 1) return int(name.size());
  return int(dot);
}

}  // namespace tvx::controls
