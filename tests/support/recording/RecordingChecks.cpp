/*
 * Judges a finished recording twice, with ffprobe and ffmpeg and with the project's own movie
 * reader, and collects a sentence for each departure from an ExpectedRecording; an empty list
 * means it matches. expectedFor derives the expectation from a request, and the caller adds what a
 * request does not hold, such as the length. readerProblems first pairs the file's tracks with the
 * expected ones, then hands the screen track to the event list and pixel checks. Those helpers
 * append to one shared problem list. strictDecodeProblem stands apart and has to be called on its
 * own.
 */
#include "RecordingChecks.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QVariantList>
#include <QVariantMap>
#include <algorithm>
#include <cmath>

#include "platform/movie/Codecs.h"
#include "platform/movie/FrameBuffer.h"
#include "platform/movie/MovieFile.h"
#include "recorder/RecordedMovie.h"

namespace tvx::test {
namespace {

using namespace tvx::recorder;

// A tool's standard output; its standard error and exit status beside it.
struct ToolRun {
  // Tells a tool that could not be started from one that ran and failed.
  bool started = false;
  // Stays -1 when the tool crashed or ran out of time, so testing for nonzero covers those cases
  // too.
  int exitCode = -1;
  QByteArray out, err;
};

// Blocks until the tool ends, for at most about three minutes once it has started. Output is read
// only on a finished run; a timeout leaves `out` empty and puts its own words in `err`.
ToolRun runTool(const QString& program, const QStringList& arguments) {
  QProcess p;
  p.setProcessChannelMode(QProcess::SeparateChannels);
  p.start(program, arguments);
  ToolRun run;
  if (!p.waitForStarted(10000)) return run;
  run.started = true;
  // Gives the tool end of file on its standard input, so one that reads it cannot hang waiting.
  p.closeWriteChannel();
  if (!p.waitForFinished(180000)) {
    p.kill();
    // Waits for the killed process to be gone before `p` is destroyed.
    p.waitForFinished();
    run.err = "timed out";
    return run;
  }
  run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.out = p.readAllStandardOutput();
  run.err = p.readAllStandardError();
  return run;
}

// Takes the highest byte first: 0x61766331 reads "avc1".
QString fourCCText(FourCC code) {
  QString s;
  for (int shift = 24; shift >= 0; shift -= 8) s += QChar(char((code >> shift) & 0xff));
  return s;
}

// The limit itself still counts as near. A NaN compares false and so ends up as a problem, not as
// a match.
bool near(double a, double b, double tolerance) { return std::abs(a - b) <= tolerance; }

QString secondsText(double s) { return QString::number(s, 'f', 3) + " s"; }

struct ExpectedTrack {
  QString name;
  FourCC mediaType;
  int layer;
};

// The picture and text tracks in the order the recorder creates them; the sound tracks follow.
std::vector<ExpectedTrack> expectedVisualTracks(const ExpectedRecording& e) {
  std::vector<ExpectedTrack> t{{kScreenTrackName, fourCC("vide"), kScreenTrackLayer}};
  // The chapter track takes second place, ahead of the mouse layer. Its layer 0 is compared like
  // that of the other tracks.
  if (e.chapterMarks > 0) t.push_back({kChapterTrackName, fourCC("text"), 0});
  if (e.mouseLayer) t.push_back({kMouseTrackName, fourCC("vide"), kMouseTrackLayer});
  if (e.camera) t.push_back({e.camera->name, fourCC("vide"), kCameraTrackLayer});
  return t;
}

// The duration is counted in the movie's time scale, not the media's: 300 units at 600 per second
// are 0.5 s.
double seconds(const MovieTrack& track) { return double(track.duration()) / track.movieTimeScale(); }

// ---- the event lists

bool isNumber(const QVariant& v) {
  // Looks at the stored type instead of asking whether it converts, because a string such as "0.5"
  // would convert to a number too.
  return v.metaType().id() == QMetaType::Double || v.metaType().id() == QMetaType::Float ||
         v.metaType().id() == QMetaType::Int || v.metaType().id() == QMetaType::UInt ||
         v.metaType().id() == QMetaType::LongLong || v.metaType().id() == QMetaType::ULongLong;
}

// Every record has a "time" in seconds, in order, within the recorded time.
void checkTimes(const QString& key, const QVariantList& list, double lastTime, QStringList* problems) {
  // Lies below any time the range check lets through, so the first record always passes the order
  // check. Equal times in a row are allowed.
  double previous = -1e9;
  for (qsizetype i = 0; i < list.size(); ++i) {
    const QVariantMap r = list[i].toMap();
    const QVariant t = r.value("time");
    if (!isNumber(t)) {
      *problems << QStringLiteral("%1[%2] has no number \"time\"").arg(key).arg(i);
      return;
    }
    const double time = t.toDouble();
    // Allows 0.05 s before the start. The leeway at the end is already part of `lastTime`. Like
    // the other checks here it leaves at the first bad record, so a list that is shifted as a
    // whole gives one problem, not hundreds.
    if (time < -0.05 || time > lastTime) {
      *problems << QStringLiteral("%1[%2] at %3 lies outside the recorded time 0 .. %4")
                       .arg(key).arg(i).arg(secondsText(time), secondsText(lastTime));
      return;
    }
    if (time < previous) {
      *problems << QStringLiteral("%1[%2] at %3 comes before the record before it (%4)")
                       .arg(key).arg(i).arg(secondsText(time), secondsText(previous));
      return;
    }
    previous = time;
  }
}

// Both point types are accepted, since toPointF reads either.
bool isPoint(const QVariant& v) { return v.metaType().id() == QMetaType::QPointF || v.metaType().id() == QMetaType::QPoint; }

// Checks locations, clicks, cursor images and focus rectangles in that order. A malformed record
// ends the whole function, so the lists after it go unchecked until that record is right.
void checkMouseLists(const QVariantMap& lists, const ExpectedRecording& e, QStringList* problems) {
  const QRectF area(QPointF(0, 0), QSizeF(e.recordSize));
  const QVariantList locations = lists.value(kMouseLocationsKey).toList();
  for (qsizetype i = 0; i < locations.size(); ++i) {
    const QVariant p = locations[i].toMap().value("point");
    if (!isPoint(p)) {
      *problems << QStringLiteral("mouseLocations[%1] has no \"point\"").arg(i);
      return;
    }
    // One unit of slack on each side: in an area 300 wide, x may run from -1 to 301.
    if (e.pointerStaysInside && !area.adjusted(-1, -1, 1, 1).contains(p.toPointF())) {
      *problems << QStringLiteral("mouseLocations[%1] (%2, %3) lies outside the recorded area %4 x %5")
                       .arg(i).arg(p.toPointF().x()).arg(p.toPointF().y()).arg(e.recordSize.width()).arg(e.recordSize.height());
      return;
    }
  }
  // Each wanted position has to turn up somewhere in the list, within one unit in x and in y;
  // order and number of visits do not matter.
  for (const QPointF& at : e.pointerAt) {
    const bool seen = std::any_of(locations.begin(), locations.end(), [&](const QVariant& v) {
      const QPointF p = v.toMap().value("point").toPointF();
      return std::abs(p.x() - at.x()) <= 1.0 && std::abs(p.y() - at.y()) <= 1.0;
    });
    if (!seen)
      *problems << QStringLiteral("mouseLocations never holds the pointer at (%1, %2) of the recorded area")
                       .arg(at.x()).arg(at.y());
  }

  // The list may be absent when no click was expected, but when it is there its records must be
  // well formed either way.
  if (lists.contains(kMouseClicksKey)) {
    const QVariantList clicks = lists.value(kMouseClicksKey).toList();
    int downs = 0, ups = 0;
    for (qsizetype i = 0; i < clicks.size(); ++i) {
      const QVariantMap r = clicks[i].toMap();
      const int type = r.value("eventType").toInt(), button = r.value("button").toInt();
      if (!isPoint(r.value("point")) || (type != 1 && type != 2) || button < 1 || button > 3) {
        *problems << QStringLiteral("mouseClicks[%1] is not a click: point, eventType 1 or 2, button 1 to 3").arg(i);
        return;
      }
      // Only left clicks are counted. One down and one up are enough; the numbers need not be
      // equal, so a button held at either end of the recording is no problem.
      if (button == 1) (type == 1 ? downs : ups)++;
    }
    if (e.clicked && (downs == 0 || ups == 0))
      *problems << QStringLiteral("mouseClicks holds %1 left downs and %2 left ups, not a click").arg(downs).arg(ups);
  } else if (e.clicked) {
    *problems << QStringLiteral("no \"mouseClicks\" list though the button was clicked");
  }

  // Wanted in every recording, whatever the expectation says about clicks or the mouse layer.
  const QVariantList images = lists.value(kMouseCursorImagesKey).toList();
  if (images.isEmpty()) *problems << QStringLiteral("no cursor image in \"mouseCursorImages\"");
  for (qsizetype i = 0; i < images.size(); ++i) {
    const QVariantMap r = images[i].toMap();
    // The picture is really decoded, so this needs Qt's TIFF reader; bytes that merely start like
    // a TIFF give a null image.
    const QImage image = QImage::fromData(r.value("mouseTIFFData").toByteArray(), "TIFF");
    const QPointF hotspot = r.value("hotspot").toPointF();
    if (image.isNull() || !isPoint(r.value("hotspot"))) {
      *problems << QStringLiteral("mouseCursorImages[%1] holds no TIFF picture with a hot spot").arg(i);
      return;
    }
    // The far edge is included: in a picture 16 wide a hot spot at x = 16 passes.
    if (hotspot.x() < 0 || hotspot.y() < 0 || hotspot.x() > image.width() || hotspot.y() > image.height()) {
      *problems << QStringLiteral("mouseCursorImages[%1]: hot spot (%2, %3) outside its %4 x %5 picture")
                       .arg(i).arg(hotspot.x()).arg(hotspot.y()).arg(image.width()).arg(image.height());
      return;
    }
  }

  // The rule goes both ways: mode 0 needs at least one rectangle, and in other modes even an empty
  // list is a problem.
  const bool focus = lists.contains(kFocusRectKey);
  if (e.recordMode == 0) {
    const QVariantList rects = lists.value(kFocusRectKey).toList();
    if (rects.isEmpty()) *problems << QStringLiteral("no \"focusRect\" records in a full-screen recording");
    for (qsizetype i = 0; i < rects.size(); ++i) {
      const QVariant r = rects[i].toMap().value("focusRect");
      if (r.metaType().id() != QMetaType::QRectF && r.metaType().id() != QMetaType::QRect) {
        *problems << QStringLiteral("focusRect[%1] has no rectangle").arg(i);
        break;
      }
    }
  } else if (focus) {
    *problems << QStringLiteral("a \"focusRect\" list in a recording of mode %1 (only full screen has one)").arg(e.recordMode);
  }
}

// Control with a letter arrives as a code from 1 to 26: for "P", 'p' is 112, and 112 - 97 + 1
// gives 16. The letter may be given in either case; anything but a to z answers false.
bool isControlOf(const QString& character, const QString& letter) {
  if (character.size() != 1 || letter.size() != 1) return false;
  const int c = letter.at(0).toLower().unicode();
  return c >= 'a' && c <= 'z' && character.at(0).unicode() == c - 'a' + 1;
}

// Presence is compared in both directions, so a list written for keys that were not to be recorded
// is reported as well as one that is absent.
void checkKeyLists(const QVariantMap& lists, const ExpectedRecording& e, QStringList* problems) {
  if (e.modifierKeys != lists.contains(kModifiersKey))
    *problems << (e.modifierKeys ? QStringLiteral("no \"modifiers\" list though modifier keys were recorded")
                                 : QStringLiteral("a \"modifiers\" list though modifier keys were not recorded"));
  if (lists.contains(kModifiersKey)) {
    const QVariantList modifiers = lists.value(kModifiersKey).toList();
    // An absent "modifiers" value also reads as 0, which is why its presence is tested separately.
    if (modifiers.isEmpty() || modifiers.first().toMap().value("modifiers").toUInt() != 0 ||
        !modifiers.first().toMap().contains("modifiers"))
      *problems << QStringLiteral("\"modifiers\" does not begin with the empty mask");
  }
  if (e.typedKeys != lists.contains(kCharactersKey))
    *problems << (e.typedKeys ? QStringLiteral("no \"characters\" list though typed keys were recorded")
                              : QStringLiteral("a \"characters\" list though typed keys were not recorded"));
  // Empty when the list is absent, which leaves the loops over recorded keys nothing to do.
  const QVariantList characters = lists.value(kCharactersKey).toList();
  QList<QPair<QString, int>> keys;
  for (qsizetype i = 0; i < characters.size(); ++i) {
    const QVariantMap r = characters[i].toMap();
    const int kind = r.value("eventKind").toInt();
    if (r.value("character").metaType().id() != QMetaType::QString || (kind != 1 && kind != 3)) {
      *problems << QStringLiteral("characters[%1] is not a key: \"character\" and \"eventKind\" 1 or 3").arg(i);
      return;
    }
    keys << qMakePair(r.value("character").toString(), kind);
  }
  // Each typed character down and up, in the order typed.
  qsizetype at = 0;
  // Walks the recorded keys once, and `at` never goes back. Other keys may lie in between: for
  // "a", "b" the records a down, a up, x down, x up, b down, b up pass. Each key has to be
  // released before the next goes down, so a down, b down, a up, b up does not pass. Once a key is
  // not found `at` stands at the end, and the characters after it are reported too.
  for (const QString& c : e.typedCharacters) {
    for (int kind : {1, 3}) {
      while (at < keys.size() && !(keys[at].first == c && keys[at].second == kind)) ++at;
      if (at == keys.size()) {
        *problems << QStringLiteral("\"characters\" lacks \"%1\" %2 in the order typed").arg(c, kind == 1 ? "down" : "up");
        break;
      }
      ++at;
    }
  }
  // A hot key can show up as its plain letter or as its control character, and both are looked
  // for, down or up. A test that lists a letter here must therefore not type that letter as text.
  for (const auto& k : keys)
    for (const QString& letter : e.hotKeyLetters)
      if (k.first.compare(letter, Qt::CaseInsensitive) == 0 || isControlOf(k.first, letter)) {
        *problems << QStringLiteral("\"characters\" holds the hot key's %1 (%2)").arg(letter, k.second == 1 ? "down" : "up");
        return;
      }
}

void checkEventLists(const MovieTrack& screen, const ExpectedRecording& e, double lastTime, QStringList* problems) {
  // Holds the keys stored in the track, read without decoding, so that a list that is there but
  // unreadable is told apart from one that was never written.
  QSet<QString> present;
  for (const MetadataItem& item : screen.metadataItems()) present.insert(QString::fromUtf8(item.key));
  const QVariantMap lists = readEventLists(screen);
  for (const QString& key : eventListKeys())
    if (present.contains(key) && !lists.contains(key))
      *problems << QStringLiteral("the \"%1\" list of the screen track cannot be read").arg(key);
  if (!lists.contains(kMouseLocationsKey)) *problems << QStringLiteral("no \"mouseLocations\" list");
  // Times are checked for every list alike, before the checks that know what the records of each
  // list hold.
  for (auto it = lists.cbegin(); it != lists.cend(); ++it) checkTimes(it.key(), it.value().toList(), lastTime, problems);
  checkMouseLists(lists, e, problems);
  checkKeyLists(lists, e, problems);
}

// ---- pictures and sound

void checkWindowPixels(const MovieTrack& screen, const ExpectedWindow& w, QStringList* problems) {
  // Compares one decoded frame with the known window. A decoding failure is reported as a problem
  // of its own, not as a wrong colour.
  QString error;
  auto reader = VideoFrameReader::create(screen, 1, &error);
  if (!reader) {
    *problems << QStringLiteral("the screen track cannot be decoded: %1").arg(error);
    return;
  }
  const QSize size = reader->frameSize();
  auto frame = FrameBuffer::create(size.width(), size.height());
  // The time is turned into units of the movie's time scale: 0.5 s at 600 per second asks for 300.
  if (!reader->frameAtTrackTime(int64_t(std::llround(w.atSeconds * screen.movieTimeScale())), frame.get(), nullptr, &error)) {
    *problems << QStringLiteral("the screen frame at %1 cannot be decoded: %2").arg(secondsText(w.atSeconds), error);
    return;
  }
  // The window's inside, a pixel in from its edges (scaling and borders stay out of it).
  const QRect inside = w.rect.adjusted(1, 1, -1, -1).intersected(QRect(QPoint(0, 0), size));
  // Without this check a window outside the picture would have no pixels to compare and would
  // pass.
  if (inside.isEmpty()) {
    *problems << QStringLiteral("the known window lies outside the %1 x %2 picture").arg(size.width()).arg(size.height());
    return;
  }
  qint64 wrong = 0;
  uint32_t example = 0;
  // QRect's bottom and right are the last row and column inside it, hence the inclusive limits.
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const uint32_t p = frame->pixel(x, y);
      const int dr = int((p >> 16) & 0xff) - int((w.rgb >> 16) & 0xff);
      const int dg = int((p >> 8) & 0xff) - int((w.rgb >> 8) & 0xff);
      const int db = int(p & 0xff) - int(w.rgb & 0xff);
      // Up to 6 steps per colour channel are allowed, and alpha is ignored: 0x3566c0 passes for
      // 0x3060c0, while 0x3760c0 is 7 off in red and does not.
      if (std::abs(dr) > 6 || std::abs(dg) > 6 || std::abs(db) > 6) {
        if (!wrong) example = p;
        ++wrong;
      }
    }
  // At most one pixel in a hundred may differ. A window of 100 x 50 leaves 98 x 48 = 4704 pixels
  // inside, so 47 wrong ones pass and 48 do not.
  const qint64 all = qint64(inside.width()) * inside.height();
  if (wrong * 100 > all)  // a pointer drawn over it may spoil a few
    *problems << QStringLiteral("the known window (#%1) is not in its place at %2: %3 of %4 pixels differ, e.g. #%5")
                     .arg(w.rgb, 6, 16, QChar('0')).arg(secondsText(w.atSeconds)).arg(wrong).arg(all)
                     .arg(example & 0xffffff, 6, 16, QChar('0'));
}

// The loudest sample of a sound track, 0 .. 1.
double soundPeak(const MovieTrack& track, QString* error) {
  // A negative answer means the track could not be decoded, which the caller keeps apart from a
  // peak of 0, plain silence.
  auto config = track.codecConfig(1);
  auto decoder = config ? AudioDecoder::create(*config, error) : nullptr;
  if (!decoder) return -1;
  double peak = 0;
  std::vector<float> pcm;
  QByteArray packet;
  // Samples are numbered from 1, so the loop includes sampleCount itself.
  for (uint64_t s = 1; s <= track.sampleCount(); ++s) {
    if (!track.readSample(s, &packet, error)) return -1;
    // Emptied for each packet, so the buffer does not grow with the length of the track.
    pcm.clear();
    if (!decoder->decode(packet, &pcm)) {
      if (error) *error = QStringLiteral("sample %1 does not decode").arg(s);
      return -1;
    }
    for (float v : pcm) peak = std::max(peak, double(std::abs(v)));
  }
  return peak;
}

}  // namespace

// recordRect measures y upwards from the bottom of the screen, the server downwards from the top.
// On a screen 768 high, an area at (100, 200) of 300 x 400 has its top at 768 - 600 = 168, so a
// window at server (150, 180) lies at (50, 12) in the picture.
QRect pictureRect(const QRect& serverRect, const QRectF& recordRect, double screenHeight) {
  const double top = screenHeight - (recordRect.y() + recordRect.height());  // the area's top, server y
  return serverRect.translated(-int(std::lround(recordRect.x())), -int(std::lround(top)));
}

// Fills in only what the request decides. The recorded length, the sound devices, the chapter
// marks and the typed characters are left for the caller.
ExpectedRecording expectedFor(const RecordRequest& r, const QString& cameraName) {
  ExpectedRecording e;
  // Fractions are cut off, not rounded: a width of 300.7 is expected as 300, and the track size is
  // later compared exactly.
  e.recordSize = QSize(int(std::trunc(r.recordRect.width())), int(std::trunc(r.recordRect.height())));
  e.recordMode = r.recordMode;
  e.mouseLayer = r.recordMouse;
  if (r.recordISight)
    e.camera = ExpectedCamera{cameraName, r.iSightSize, r.iSightPosition, r.iSightAlpha, r.flipHorizontally, r.flipVertically};
  e.modifierKeys = r.recordMetaKeys;
  e.typedKeys = r.recordNormalKeys;
  return e;
}

// Compares what ffprobe reports with the expectation, then has ffmpeg decode the streams together
// and one by one. When ffprobe cannot start or fails, that is the only problem returned, since
// there is no description to compare.
QStringList probeProblems(const QString& path, const ExpectedRecording& e) {
  QStringList problems;
  const ToolRun probe = runTool("ffprobe", {"-v", "error", "-print_format", "json", "-show_format", "-show_streams",
                                            "-show_chapters", path});
  if (!probe.started) return {QStringLiteral("ffprobe cannot be started")};
  if (probe.exitCode != 0) return {QStringLiteral("ffprobe fails on the movie: %1").arg(QString::fromUtf8(probe.err.trimmed()))};
  if (!probe.err.trimmed().isEmpty()) problems << QStringLiteral("ffprobe complains: %1").arg(QString::fromUtf8(probe.err.trimmed()));
  const QJsonObject json = QJsonDocument::fromJson(probe.out).object();

  const QJsonObject format = json.value("format").toObject();
  // ffprobe names a whole family of formats in one string separated by commas, so "mov" is
  // searched for in it.
  if (!format.value("format_name").toString().contains("mov"))
    problems << QStringLiteral("ffprobe reads the file as \"%1\", not as a QuickTime movie").arg(format.value("format_name").toString());
  // ffprobe writes durations as JSON strings, so they go through toString first. An absent one
  // becomes 0 and then fails the comparison.
  const double movieSeconds = format.value("duration").toString().toDouble();
  // The movie lasts as long as its longest track, which may be a sound track, so the wider of the
  // two tolerances applies.
  if (!near(movieSeconds, e.recordedSeconds, std::max(e.tolerance, e.soundTolerance.value_or(e.tolerance))))
    problems << QStringLiteral("the movie lasts %1 for ffprobe, not about %2").arg(secondsText(movieSeconds), secondsText(e.recordedSeconds));

  // The picture streams in track order: screen, mouse layer, camera (the chapter text track is
  // no picture); then the sound.
  QStringList videoCodecs, expectedVideo{"qtrle"};
  // "qtrle" is ffmpeg's name for the Animation codec, the 'rle ' that readerProblems looks for.
  if (e.mouseLayer) expectedVideo << "qtrle";
  if (e.camera) expectedVideo << "h264";
  int audio = 0;
  for (const QJsonValue& v : json.value("streams").toArray()) {
    const QJsonObject s = v.toObject();
    const QString type = s.value("codec_type").toString(), codec = s.value("codec_name").toString();
    const int index = s.value("index").toInt();
    const double streamSeconds = s.value("duration").toString().toDouble();
    if (type == "video") {
      videoCodecs << codec;
      if (s.value("time_base").toString() != "1/600")
        problems << QStringLiteral("stream %1 (%2) has the time base %3, not 1/600").arg(index).arg(codec, s.value("time_base").toString());
    } else if (type == "audio") {
      ++audio;
      if (!codec.startsWith("pcm_")) problems << QStringLiteral("sound stream %1 is %2, not PCM").arg(index).arg(codec);
    } else {
      // Other streams, the chapter text among them, have no length or codec to meet here.
      continue;
    }
    const double tolerance = type == "audio" ? e.soundTolerance.value_or(e.tolerance) : e.tolerance;
    if (!near(streamSeconds, e.recordedSeconds, tolerance))
      problems << QStringLiteral("stream %1 (%2) lasts %3, not about %4")
                      .arg(index).arg(codec, secondsText(streamSeconds), secondsText(e.recordedSeconds));
  }
  if (videoCodecs != expectedVideo)
    problems << QStringLiteral("the picture streams are %1, not %2").arg(videoCodecs.join(", "), expectedVideo.join(", "));
  if (audio != e.soundDevices.size())
    problems << QStringLiteral("%1 sound streams, not %2").arg(audio).arg(e.soundDevices.size());

  QStringList titles, expectedTitles;
  // Marks divide the recording, so there is one chapter more than marks: 2 marks give "Chapter 1"
  // to "Chapter 3". Without marks the expected list stays empty, and any chapter found is a
  // problem.
  if (e.chapterMarks > 0)
    for (int k = 1; k <= e.chapterMarks + 1; ++k) expectedTitles << QStringLiteral("Chapter %1").arg(k);
  for (const QJsonValue& c : json.value("chapters").toArray()) titles << c.toObject().value("tags").toObject().value("title").toString();
  if (titles != expectedTitles)
    problems << QStringLiteral("the chapters are [%1], not [%2]").arg(titles.join(", "), expectedTitles.join(", "));

  // Every picture and sound stream decoded to the end, without a word on standard error.
  QStringList decode{"-nostdin", "-v", "error", "-i", path, "-map", "0:v"};
  // ffmpeg refuses a map that matches no stream, so sound is asked for only when there is some.
  if (audio) decode << "-map" << "0:a";
  // Each frame at its own time in the movie's own time base (no rounding to a frame rate).
  decode << "-fps_mode" << "passthrough" << "-enc_time_base" << "-1" << "-f" << "null" << "-";
  const ToolRun ffmpeg = runTool("ffmpeg", decode);
  if (!ffmpeg.started) problems << QStringLiteral("ffmpeg cannot be started");
  else if (ffmpeg.exitCode != 0 || !ffmpeg.err.trimmed().isEmpty())
    problems << QStringLiteral("ffmpeg does not decode every stream silently (status %1): %2")
                    .arg(ffmpeg.exitCode).arg(QString::fromUtf8(ffmpeg.err.trimmed().left(600)));
  // And each stream on its own as ffmpeg decodes for a user, its times rounded to the frame rate
  // it finds: not a warning (time stamps that go back after the rounding, a channel layout it
  // has to guess).
  for (const QJsonValue& v : json.value("streams").toArray()) {
    const QJsonObject s = v.toObject();
    const QString type = s.value("codec_type").toString();
    if (type != "video" && type != "audio") continue;
    const int index = s.value("index").toInt();
    const ToolRun plain = runTool("ffmpeg", {"-nostdin", "-v", "warning", "-xerror", "-i", path, "-map",
                                             QStringLiteral("0:%1").arg(index), "-f", "null", "-"});
    // A run that could not start is passed over, because the joint decode above has already
    // reported that ffmpeg does not start.
    if (plain.started && (plain.exitCode != 0 || !plain.err.trimmed().isEmpty() || !plain.out.trimmed().isEmpty()))
      problems << QStringLiteral("ffmpeg warns decoding stream %1 (%2) on its own (status %3): %4")
                      .arg(index)
                      .arg(s.value("codec_name").toString())
                      .arg(plain.exitCode)
                      .arg(QString::fromUtf8((plain.err + plain.out).trimmed().left(600)));
  }
  return problems;
}

// Reads the same file with the project's own reader and goes deeper than ffprobe: track names,
// layers, graphics modes, matrices, event lists, pixels and loudness. Only a movie that cannot be
// opened or has no screen track ends the checks early.
QStringList readerProblems(const QString& path, const ExpectedRecording& e) {
  QString error;
  auto file = MovieFile::open(path, &error);
  if (!file) return {QStringLiteral("our reader cannot open the movie: %1").arg(error)};
  QStringList problems;
  if (!file->isQuickTime()) problems << QStringLiteral("the movie is not a QuickTime file");
  if (file->timeScale() != 600) problems << QStringLiteral("the movie's time scale is %1, not 600").arg(file->timeScale());

  // Names, kinds and order.
  const std::vector<ExpectedTrack> visual = expectedVisualTracks(e);
  QStringList names, expectedNames;
  for (size_t i = 0; i < file->trackCount(); ++i) names << file->track(i)->name();
  for (const auto& t : visual) expectedNames << t.name;
  // The picture and text tracks must lead, in exactly this order; for the sound tracks only the
  // number is compared here, and their names further down.
  if (names.mid(0, qsizetype(visual.size())) != expectedNames || names.size() != expectedNames.size() + e.soundDevices.size())
    problems << QStringLiteral("the tracks are [%1], not [%2] and one per sound device [%3]")
                    .arg(names.join(", "), expectedNames.join(", "), e.soundDevices.join(", "));
  // Each expected track is checked where it is, so a missing or misplaced one is told once.
  std::vector<MovieTrack*> found(visual.size(), nullptr);
  // Marks tracks already paired. A camera that bears the name of another picture track then gets a
  // track of its own instead of the same one twice.
  std::vector<bool> taken(file->trackCount(), false);
  for (size_t k = 0; k < visual.size(); ++k)
    for (size_t i = 0; i < file->trackCount(); ++i)
      if (!taken[i] && names[qsizetype(i)] == visual[k].name && file->track(i)->mediaType() == visual[k].mediaType) {
        found[k] = file->track(i);
        taken[i] = true;
        break;
      }
  std::vector<MovieTrack*> sounds;
  QStringList soundNames;
  // Whatever is left over and holds sound counts as a device's track. Leftover tracks of another
  // kind show up only in the comparison of names above.
  for (size_t i = 0; i < file->trackCount(); ++i)
    if (!taken[i] && file->track(i)->mediaType() == fourCC("soun")) {
      sounds.push_back(file->track(i));
      soundNames << names[qsizetype(i)];
    }
  // Exactly one track per name is wanted, so the expectation must not list two devices with the
  // same name.
  for (const QString& device : e.soundDevices)
    if (soundNames.count(device) != 1)
      problems << QStringLiteral("%1 sound tracks named \"%2\", not one").arg(soundNames.count(device)).arg(device);

  // expectedVisualTracks always puts the screen first, so this is its track, or null when none
  // matched.
  MovieTrack* screen = found.front();
  MovieTrack* chapters = nullptr;
  for (MovieTrack* t : sounds)
    if (t->layer() != 0) problems << QStringLiteral("the sound of \"%1\" lies in layer %2, not 0").arg(t->name()).arg(t->layer());
  for (size_t i = 0; i < visual.size(); ++i) {
    MovieTrack* t = found[i];
    if (!t) {
      problems << QStringLiteral("no %1 track \"%2\"").arg(fourCCText(visual[i].mediaType), visual[i].name);
      continue;
    }
    const QString what = QStringLiteral("the track \"%1\"").arg(t->name());
    const int layer = visual[i].layer;
    if (t->layer() != layer) problems << QStringLiteral("%1 lies in layer %2, not %3").arg(what).arg(t->layer()).arg(layer);
    if (visual[i].name == kChapterTrackName) {
      // Kept for the 'chap' check below. The loop leaves here because the size, codec and graphics
      // checks are for pictures.
      chapters = t;
      if (t->isEnabled()) problems << QStringLiteral("the chapter track is enabled");
      if (t->mediaTimeScale() != 600) problems << QStringLiteral("the chapter track's time scale is %1, not 600").arg(t->mediaTimeScale());
      continue;
    }
    if (!t->isEnabled()) problems << QStringLiteral("%1 is disabled").arg(what);
    if (t->mediaTimeScale() != 600) problems << QStringLiteral("%1 has the time scale %2, not 600").arg(what).arg(t->mediaTimeScale());
    // The layer is compared as well as the name, so a camera named like the screen or mouse track
    // does not make that track count as the camera.
    const bool isCamera = e.camera && visual[i].name == e.camera->name && visual[i].layer == kCameraTrackLayer;
    const SampleDescription* d = t->sampleDescription(1);
    const FourCC codec = isCamera ? fourCC("avc1") : fourCC("rle ");
    if (!d || d->format != codec || (!isCamera && d->depth != 32))
      problems << QStringLiteral("%1 is not %2").arg(what, isCamera ? "H.264 ('avc1')" : "32-bit Animation ('rle ')");
    const QSizeF size = isCamera ? e.camera->size : QSizeF(e.recordSize);
    if (t->dimensions() != size)
      problems << QStringLiteral("%1 is %2 x %3, not %4 x %5").arg(what).arg(t->dimensions().width()).arg(t->dimensions().height())
                      .arg(size.width()).arg(size.height());
    // Decoding can only begin at a key frame, so the first sample has to be one.
    if (t->sampleCount() == 0 || !t->isSyncSample(1)) problems << QStringLiteral("%1 does not begin with a key frame").arg(what);
    if (!near(seconds(*t), e.recordedSeconds, e.tolerance))
      problems << QStringLiteral("%1 lasts %2, not about %3").arg(what, secondsText(seconds(*t)), secondsText(e.recordedSeconds));

    // Graphics modes: the screen straight alpha, the mouse layer premultiplied against black,
    // the camera blended at its opacity and placed by its matrix.
    GraphicsMode mode;
    Matrix matrix;
    if (isCamera) {
      mode.mode = 32;
      // The product is cut to an integer, so an alpha of 0.5 gives 32767, not 32768. The modes are
      // compared for equality, so this has to follow the same conversion as the code that writes
      // the track.
      mode.opColor[0] = mode.opColor[1] = mode.opColor[2] = uint16_t(std::clamp(e.camera->alpha, 0.0, 1.0) * 65535.0);
      matrix = cameraTrackMatrix(e.camera->position, e.camera->size, e.camera->flipHorizontally, e.camera->flipVertically);
    } else {
      mode.mode = visual[i].name == kMouseTrackName ? 258 : 256;
      mode.opColor[0] = mode.opColor[1] = mode.opColor[2] = 0;
    }
    const GraphicsMode& m = t->graphicsMode();
    if (!(m == mode))
      problems << QStringLiteral("%1 has the graphics mode %2 (%3, %4, %5), not %6 (%7, %8, %9)")
                      .arg(what).arg(m.mode).arg(m.opColor[0]).arg(m.opColor[1]).arg(m.opColor[2])
                      .arg(mode.mode).arg(mode.opColor[0]).arg(mode.opColor[1]).arg(mode.opColor[2]);
    if (!(t->matrix() == matrix))
      problems << QStringLiteral("%1 has the matrix [%2 %3 %4 %5 %6 %7], not [%8 %9 %10 %11 %12 %13]")
                      .arg(what).arg(t->matrix().a).arg(t->matrix().b).arg(t->matrix().c).arg(t->matrix().d)
                      .arg(t->matrix().tx).arg(t->matrix().ty).arg(matrix.a).arg(matrix.b).arg(matrix.c).arg(matrix.d)
                      .arg(matrix.tx).arg(matrix.ty);
  }
  // The chapter link, the event lists and the pixels hang on the screen track, so without it the
  // function ends here, before the sound lengths and peaks too.
  if (!screen) return problems;

  // The chapter list: 'chap' from the screen track, "Chapter k" samples.
  const std::vector<uint32_t> chap = screen->references(fourCC("chap"));
  if (chapters) {
    // One reference and no more, and it must carry the chapter track's id.
    if (chap.size() != 1 || chap.front() != chapters->trackId())
      problems << QStringLiteral("the screen track does not name the chapter track with 'chap'");
    QStringList titles;
    for (const Chapter& c : file->chapters()) titles << c.title;
    QStringList expectedTitles;
    for (int k = 1; k <= e.chapterMarks + 1; ++k) expectedTitles << QStringLiteral("Chapter %1").arg(k);
    if (titles != expectedTitles)
      problems << QStringLiteral("our reader finds the chapters [%1], not [%2]").arg(titles.join(", "), expectedTitles.join(", "));
  } else if (!chap.empty()) {
    problems << QStringLiteral("the screen track names a chapter track with 'chap' though none was expected");
  }

  // Takes the longer of the real and the expected length plus 0.2 s, so a screen track that is too
  // short, reported above, does not also make good event times look late.
  checkEventLists(*screen, e, std::max(seconds(*screen), e.recordedSeconds) + 0.2, &problems);
  if (e.window) checkWindowPixels(*screen, *e.window, &problems);

  for (const MovieTrack* t : sounds) {
    if (!near(seconds(*t), e.recordedSeconds, e.soundTolerance.value_or(e.tolerance)))
      problems << QStringLiteral("the sound of \"%1\" lasts %2, not about %3")
                      .arg(t->name(), secondsText(seconds(*t)), secondsText(e.recordedSeconds));
    QString why;
    const double peak = soundPeak(*t, &why);
    // The lower limit is about 2 percent of full scale, so a device expected here has to have
    // recorded something audible; a track of pure silence is reported.
    if (peak < 0) problems << QStringLiteral("the sound of \"%1\" cannot be decoded: %2").arg(t->name(), why);
    else if (peak < 0.02) problems << QStringLiteral("the sound of \"%1\" is silent (peak %2)").arg(t->name()).arg(peak);
  }
  return problems;
}

// Returns one sentence, or an empty string when ffmpeg decodes the movie without complaint. With
// -xerror ffmpeg stops at the first error. recordingProblems does not include this check.
QString strictDecodeProblem(const QString& path) {
  const ToolRun run = runTool("ffmpeg", {"-nostdin", "-v", "error", "-xerror", "-i", path, "-f", "null", "-"});
  if (!run.started) return QStringLiteral("ffmpeg cannot be started");
  // The screen's frames lie on their track's frame grid, so ffmpeg's null muxer, which rounds
  // each frame to the stream's guessed rate, has no two frames on one tick to complain of: any
  // line it prints, its "non monotonically increasing dts" among them, is a fault.
  QList<QByteArray> lines = run.err.trimmed().split('\n');
  // Splitting an empty text still gives one empty line, which would otherwise count as a
  // complaint.
  lines.removeIf([](const QByteArray& l) { return l.isEmpty(); });
  if (run.exitCode != 0 || !lines.isEmpty())
    return QStringLiteral("ffmpeg -xerror refuses the movie (status %1): %2")
        .arg(run.exitCode)
        .arg(QString::fromUtf8(lines.join('\n').left(600)));
  return {};
}

// Neither half depends on the other, so a movie ffprobe rejects is still examined by the reader.
// The findings of ffprobe and ffmpeg come first in the list.
QStringList recordingProblems(const QString& path, const ExpectedRecording& expected) {
  return probeProblems(path, expected) + readerProblems(path, expected);
}

}  // namespace tvx::test
