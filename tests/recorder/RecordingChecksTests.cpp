// The shared checks of a finished recording (tests/support/recording/RecordingChecks.h) on
// movies the recorder's layout code writes: a whole recording passes both ways, and each kind
// of fault the checks exist for is named when a movie has it.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>

#include "RecordingBuilder.h"
#include "RecordingChecks.h"
#include "recorder/RecordedMovie.h"

namespace tvx::recorder {
namespace {

using test::ExpectedRecording;
using test::RecordingSpec;

// Red, green and blue without an alpha byte. The painter adds the opaque 0xff itself, while the
// expectation passes the bare colour to the checks, so both sides share this one value.
constexpr quint32 kWindowColour = 0x20c040;
// QRect's right() and bottom() name the last column and row inside: 10 + 20 - 1 = 29 and 8 + 16 -
// 1 = 23. The painting loops therefore run to <= and fill exactly 20 × 16 pixels.
const QRect kWindowRect(10, 8, 20, 16);  // in the picture, from its top-left

// A recording as the programs make one: screen with a known window, one chapter mark, mouse
// layer, camera, two sound devices and the event lists of a user who moved, clicked, typed "ab"
// and pressed the chapter hot key.
RecordingSpec wholeSpec() {
  RecordingSpec spec;
  spec.screenSize = QSize(64, 48);
  spec.frames = 12;
  spec.frameRate = 10;
  // The frame number is ignored, so the window stands in the same place on the same grey in each
  // frame and can be looked for at any moment of the recording.
  spec.paintScreen = [](int, FrameBuffer& f) {
    f.fill(0xff808080u);
    for (int y = kWindowRect.top(); y <= kWindowRect.bottom(); ++y)
      for (int x = kWindowRect.left(); x <= kWindowRect.right(); ++x) f.setPixel(x, y, 0xff000000u | kWindowColour);
  };
  spec.camera = test::RecordingCamera{};
  test::RecordingSound microphone;
  microphone.deviceName = "Sine Source";
  test::RecordingSound system;
  system.deviceName = "Tavolux System Audio";
  system.frequency = 880;
  spec.sounds = {microphone, system};
  // One mark halfway through the 1.2 s. Marks and chapters differ by one: a movie with this mark
  // has two chapters, and the fault that expects two marks asks for three.
  spec.chapterMarks = {0.6};
  QVariantMap e;
  // The pointer ends at (31, 24), where the click follows at 0.5 s. That is the point the
  // expectation names in pointerAt.
  e[kMouseLocationsKey] = QVariantList{test::mouseLocationEvent(0.1, {30, 20}), test::mouseLocationEvent(0.4, {31, 24})};
  e[kMouseClicksKey] = test::clickPair(0.5, {31, 24});
  e[kMouseCursorImagesKey] = QVariantList{test::cursorImageEvent(0.0, test::tiffImage(8, 8), {1, 1})};
  e[kModifiersKey] = QVariantList{test::modifiersEvent(0.0, 0u), test::modifiersEvent(0.7, 0x1800u),
                                  test::modifiersEvent(0.8, 0u)};
  // The last argument is 1 for a key going down and 3 for it coming up. Each letter needs the
  // pair; the missing release fault drops the final event, which is the "b" up.
  e[kCharactersKey] = QVariantList{test::characterEvent(0.2, "a", 1), test::characterEvent(0.25, "a", 3),
                                   test::characterEvent(0.3, "b", 1), test::characterEvent(0.35, "b", 3)};
  spec.events = e;
  return spec;
}

// Describes the movie wholeSpec makes, so the two must change together. The length follows from 12
// frames at 10 a second, 1.2 s, and the checks allow 0.15 s around it.
ExpectedRecording wholeExpectation() {
  ExpectedRecording x;
  x.recordSize = QSize(64, 48);
  x.recordMode = 2;
  x.recordedSeconds = 1.2;
  x.tolerance = 0.15;
  // Taken from the same defaults wholeSpec uses for its camera. A fault that alters the camera in
  // the spec then differs from this expectation without the values being written out twice.
  const test::RecordingCamera camera;
  x.camera = test::ExpectedCamera{camera.deviceName, QSizeF(camera.size), camera.position, camera.alpha,
                                  camera.flipHorizontally, camera.flipVertically};
  x.soundDevices = {"Tavolux System Audio", "Sine Source"};  // in any order
  x.chapterMarks = 1;
  x.modifierKeys = x.typedKeys = true;
  x.typedCharacters = {"a", "b"};
  // Letters that must not turn up among the typed characters, because pressing the hot key is not
  // typing.
  x.hotKeyLetters = {"k"};
  x.pointerAt = {{31, 24}};
  x.pointerStaysInside = x.clicked = true;
  x.window = test::ExpectedWindow{kWindowRect, kWindowColour, 0.5};
  return x;
}

void expectNone(const QStringList& problems) { EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString(); }

TEST(RecordingChecks, AWholeRecordingPassesBothWays) {
  QTemporaryDir dir;
  const QString path = dir.filePath("whole.mov");
  QString error;
  ASSERT_TRUE(test::writeRecording(path, wholeSpec(), &error)) << error.toStdString();
  expectNone(test::probeProblems(path, wholeExpectation()));
  expectNone(test::readerProblems(path, wholeExpectation()));

  // The smallest recording: screen only, no lists but the mouse's.
  RecordingSpec bare;
  // Leaving out the mouse layer has to be matched by mouseLayer = false below; the whole
  // expectation counts a missing layer as a fault.
  bare.mouseTrack = false;
  bare.events = {{kMouseLocationsKey, QVariantList{}},
                 {kMouseCursorImagesKey, QVariantList{test::cursorImageEvent(0, test::tiffImage(4, 4), {0, 0})}}};
  ASSERT_TRUE(test::writeRecording(dir.filePath("bare.mov"), bare, &error)) << error.toStdString();
  ExpectedRecording x;
  x.recordSize = bare.screenSize;
  x.recordedSeconds = 0.5;
  x.tolerance = 0.1;
  x.mouseLayer = false;
  expectNone(test::recordingProblems(dir.filePath("bare.mov"), x));
}

// Each fault: how the movie or the recording it should be differs, and the words of the problem
// that names it (from the reader, from ffprobe, or both).
struct Fault {
  const char* what;
  // Alters the recording that is written, the expectation it is held against, or both. The row
  // works when the two end up disagreeing in just the way it describes.
  std::function<void(RecordingSpec&, ExpectedRecording&)> change;
  QString words;
  // Which checker has to name the fault. A row that gives neither flag is expected from the reader
  // alone.
  bool byProbe = false, byReader = true;
};

TEST(RecordingChecks, EachFaultIsNamed) {
  using namespace test;
  const std::vector<Fault> faults = {
      {"a device recorded silence", [](RecordingSpec& s, ExpectedRecording&) { s.sounds[1].amplitude = 0; },
       "\"Tavolux System Audio\" is silent"},
      {"a device's sound is missing", [](RecordingSpec& s, ExpectedRecording&) { s.sounds.pop_back(); },
       "0 sound tracks named \"Tavolux System Audio\""},
      {"a second mark was lost", [](RecordingSpec&, ExpectedRecording& x) { x.chapterMarks = 2; },
       "Chapter 1, Chapter 2, Chapter 3", true},
      {"the window is not where it was", [](RecordingSpec&, ExpectedRecording& x) { x.window->rect.translate(30, 20); },
       "not in its place"},
      {"the pause was recorded", [](RecordingSpec& s, ExpectedRecording& x) {
         // The movie lasts 3.2 s against an expected 1.2 s, as if a pause of 2 s had been kept.
         // That is far beyond the tolerance of 0.15 s.
         s.duration = 3.2;
         x.recordedSeconds = 1.2;
       }, "lasts 3.200 s", true},
      {"an event time holds the pause", [](RecordingSpec& s, ExpectedRecording&) {
         // The map holds each list inside a QVariant, so the list is taken out as a copy, changed
         // and stored back. Without the last step the recording would stay whole.
         QVariantList l = s.events[kMouseLocationsKey].toList();
         l << mouseLocationEvent(3.4, {31, 24});
         s.events[kMouseLocationsKey] = l;
       }, "outside the recorded time"},
      {"the hot key's letter was typed", [](RecordingSpec& s, ExpectedRecording&) {
         QVariantList l = s.events[kCharactersKey].toList();
         // K is the eleventh letter, so control-K arrives as character 11. The check has to
         // recognise it as the hot key's k.
         l << characterEvent(0.9, QString(QChar(11)), 1);  // control-K
         s.events[kCharactersKey] = l;
       }, "hot key's k"},
      {"a key's release is missing", [](RecordingSpec& s, ExpectedRecording&) {
         QVariantList l = s.events[kCharactersKey].toList();
         l.removeLast();
         s.events[kCharactersKey] = l;
       }, "lacks \"b\" up"},
      {"points are global, not relative to the area", [](RecordingSpec& s, ExpectedRecording&) {
         // (31, 24) with an area origin of (100, 100) left in. Both coordinates lie beyond the 64
         // × 48 picture.
         s.events[kMouseLocationsKey] = QVariantList{mouseLocationEvent(0.4, {131, 124})};
       }, "outside the recorded area"},
      {"the camera is not mirrored", [](RecordingSpec& s, ExpectedRecording&) { s.camera->flipHorizontally = false; },
       "has the matrix"},
      {"the camera's opacity is lost", [](RecordingSpec& s, ExpectedRecording&) { s.camera->alpha = 1; },
       "graphics mode 32 (65535"},
      {"a full-screen recording without its front windows", [](RecordingSpec&, ExpectedRecording& x) { x.recordMode = 0; },
       "no \"focusRect\""},
      {"the mouse layer is missing", [](RecordingSpec& s, ExpectedRecording&) { s.mouseTrack = false; },
       "the picture streams are qtrle, h264, not qtrle, qtrle, h264", true, false},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    QTemporaryDir dir;
    const QString path = dir.filePath("fault.mov");
    // Both sides are built anew for each row, so one row's fault cannot carry over into the next.
    RecordingSpec spec = wholeSpec();
    ExpectedRecording expected = wholeExpectation();
    f.change(spec, expected);
    QString error;
    ASSERT_TRUE(test::writeRecording(path, spec, &error)) << error.toStdString();
    // Both checkers run on each faulty movie, but only the flagged ones are asserted. One fault
    // may bring further problems with it, so the words are searched for in the joined text instead
    // of comparing whole lists.
    const QString byProbe = test::probeProblems(path, expected).join('\n');
    const QString byReader = test::readerProblems(path, expected).join('\n');
    if (f.byProbe) {
      EXPECT_TRUE(byProbe.contains(f.words)) << byProbe.toStdString();
    }
    if (f.byReader) {
      EXPECT_TRUE(byReader.contains(f.words)) << byReader.toStdString();
    }
  }
}

}  // namespace
}  // namespace tvx::recorder
