// The editor's pasteboard payloads: each type written and read back, and a table of malformed
// payloads that every decoder must refuse with a reason and without a crash.

#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>
#include <cmath>
#include <limits>

#include "editor/pasteboard/core/EditorPasteboardTypes.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"

namespace tvx::pasteboard {
namespace {

// Writes a value straight to a binary property list, past the encoders and their checks, so the
// tests can hand the decoders payloads that the encoders would refuse or would write differently.
// A failed write is recorded as a test failure, and the empty data still goes back to the caller,
// so the test runs on.
QByteArray plist(const QVariant& v) {
  QString error;
  QByteArray data = PropertyList::write(v, PropertyListFormat::Binary, &error);
  EXPECT_FALSE(data.isEmpty()) << error.toStdString();
  return data;
}

// A sound payload shared by several tests. They copy it and change one key, so a refusal can be
// traced to that key.
const QVariantMap kVideoEffect{{"name", "CIGaussianBlur"}, {"displayName", "Gaussian Blur"}};
// An audio effect has no "name": the "audio" flag marks it and the two integer codes stand in for
// the name. The malformed table holds the counterpart, with "filter" as text and no
// "AudioUnitType", which must be refused.
const QVariantMap kAudioEffect{
    {"filter", qlonglong(0x6c706173)}, {"AudioUnitType", qlonglong(0x61756678)}, {"displayName", "Low Pass"}, {"audio", true}};
// The steps differ on purpose: the second has a "Rect" and the first has none, so both shapes must
// survive. An InsertionTime of 1 is accepted here, while the malformed table changes it to 2 and
// expects a refusal.
const QVariantMap kPreset{{"Name", "Fade In"},
                          {"InsertionTime", qlonglong(1)},
                          {"Steps", QVariantList{QVariantMap{{"Time", 0.0}, {"Alpha", 0.0}},
                                                 QVariantMap{{"Time", 1.0}, {"Alpha", 1.0}, {"Rect", "{{0, 0}, {1, 1}}"}}}}};

TEST(PasteboardTypes, MimeNamesAreOnePerType) {
  EXPECT_EQ(mimeType(kMovieType), "application/x-tavolux.dragType_Movie");
  EXPECT_EQ(mimeType(kApplicationWideCopyPasteTypeTrack), "application/x-tavolux.Tavolux_applicationWideCopyPasteTypeTrack");
  EXPECT_EQ(kFileNamesMimeType, "text/uri-list");
}

TEST(PasteboardTypes, EveryTypeRoundTrips) {
  // Binary property lists store pure ASCII text in one byte per character and other text as
  // UTF-16. The é puts the second path in the other form, and the spaces must come back unescaped.
  const QStringList paths{"/home/u/Videos/Tavolux/a.mov", "/home/u/Videos/Tavolux/b c é.mov"};
  EXPECT_EQ(decodePaths(encodePaths(paths)), paths);

  EXPECT_EQ(decodeEffect(encodeEffect(kVideoEffect)), kVideoEffect);
  EXPECT_EQ(decodeEffect(encodeEffect(kAudioEffect)), kAudioEffect);
  QVariantMap withPreview = kVideoEffect;
  withPreview.insert("preview", QByteArray("png"));
  // The preview may be lost on either side of this round trip. The next check puts it into the
  // payload with plist(), so there the decoder itself has to drop it.
  EXPECT_EQ(decodeEffect(encodeEffect(withPreview)), kVideoEffect);  // the preview stays behind
  EXPECT_EQ(decodeEffect(plist(withPreview)), kVideoEffect);

  EXPECT_EQ(decodeAnimationGroup(encodeAnimationGroup(kPreset)), kPreset);

  // The first line has no "position", so that key is optional, and a missing one must not come
  // back as a default value.
  const QVariantList lines{QVariantMap{{"vertical", true}}, QVariantMap{{"vertical", false}, {"position", 120.5}}};
  EXPECT_EQ(decodeHelperLines(encodeHelperLines(lines)), lines);

  // Unsorted, and with a zero: the order has to survive, and 0 is a valid index although negative
  // ones are refused.
  const QList<qint64> indexes{3, 0, 7};
  EXPECT_EQ(decodeClipIndexes(encodeClipIndexes(indexes)), indexes);

  // Two indexes go with two identifiers. A copy with fewer identifiers than indexes is refused in
  // both directions, as the tests below check.
  const ApplicationWideCopy copy{{2, 5}, "6F9619FF-8B86-D011-B42D-00CF4FC964FF", {"clip-a", "clip-b"}};
  EXPECT_EQ(decodeApplicationWideCopy(encodeApplicationWideCopy(copy)), copy);

  EXPECT_EQ(decodeEffectName(encodeEffectName("CIPixellate")), QString("CIPixellate"));
}

// Paths and helper lines are read in place; what that reader does not take plainly goes to the
// generic reader, so unusual but sound payloads still read as they are.
TEST(PasteboardTypes, PathsAndHelperLinesReadTheSameInPlaceAndThroughTheGenericReader) {
  const QStringList utf16{"/tmp/\u65e5\u672c.mov", "/tmp/plain.mov"};
  EXPECT_EQ(decodePaths(plist(QVariantList{utf16[0], utf16[1]})), utf16);
  // An integer position, a real one and an unknown key "note". All three must come back as they
  // were written, extra key included.
  const QVariantList shapes{QVariantMap{{"vertical", true}, {"position", qlonglong(12)}},
                            QVariantMap{{"position", 0.25}, {"vertical", false}},
                            QVariantMap{{"vertical", true}, {"position", 3.0}, {"note", "kept"}}};
  const auto back = decodeHelperLines(plist(shapes));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, shapes);
  // QVariant compares numbers by value, so 12 equals 12.0 and the comparison above would not
  // notice an integer turned into a double. The stored type is therefore checked by itself.
  EXPECT_EQ((*back)[0].toMap().value("position").metaType().id(), QMetaType::LongLong);
  EXPECT_FALSE(decodePaths(plist(QVariantList{":/resources/movie.mov"}))) << "a resource path names no file";
  // An ASCII string with a byte that is not ASCII or a NUL, inside an eight-byte run and in the
  // tail after the last full run.
  const QByteArray ascii = encodePaths({"/tmp/abcdefghijklmnopq"});
  // The path has 22 characters. "h" is at offset 12, inside the second run of eight (8 to 15), and
  // "q" is at offset 21, in the tail of six after the last full run. The "bplist00" header
  // contains neither letter.
  for (const char* at : {"h", "q"}) {
    for (char bad : {'\x80', '\xff', '\0'}) {
      QByteArray damaged = ascii;
      // One byte is overwritten in place, so the lengths and offsets of the property list stay
      // right and only the text is bad.
      damaged[damaged.indexOf(at)] = bad;
      EXPECT_FALSE(decodePaths(damaged)) << at << " " << int(bad);
    }
  }
  // A NUL in a UTF-16 string: refused, not cut short there.
  QByteArray utf16Nul = encodePaths({"/tmp/\u00e9Zed"});
  // The é forces the string into UTF-16, which the format stores big-endian, so "Z" is the bytes
  // 00 5A. The length 2 is given because a C string would end at the leading NUL.
  const qsizetype z = utf16Nul.indexOf(QByteArray("\0Z", 2));
  ASSERT_GE(z, 0);
  // Clearing the low byte turns the character "Z" into U+0000 and leaves the string's length as it
  // was.
  utf16Nul[z + 1] = '\0';
  EXPECT_FALSE(decodePaths(utf16Nul));
}

TEST(PasteboardTypes, WritersRefuseWhatReadersWouldRefuse) {
  QString error;
  // The child is a valid effect, so what gets refused is the group itself. The decoder refuses
  // groups as well.
  QVariantMap group{{"displayName", "Blur"}, {"children", QVariantList{kVideoEffect}}};
  EXPECT_TRUE(encodeEffect(group, &error).isEmpty());
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(encodePaths({"relative/path.mov"}).isEmpty());
  EXPECT_TRUE(encodeClipIndexes({-1}).isEmpty());
  // An empty document identifier is refused here, and on the next line two indexes with a single
  // identifier.
  EXPECT_TRUE(encodeApplicationWideCopy({{1}, "", {"a"}}).isEmpty());
  EXPECT_TRUE(encodeApplicationWideCopy({{1, 2}, "d", {"a"}}).isEmpty());
}

TEST(PasteboardTypes, MalformedPayloadsAreRefused) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  // Each "/a" is an acceptable absolute path, so the refusal has to come from the size of the list
  // and not from an entry.
  QVariantList million;
  million.reserve(1000000);
  for (int i = 0; i < 1000000; ++i) million.append(QVariant(QStringLiteral("/a")));
  // A one-byte string whose bytes are not valid text.
  QByteArray invalidUtf8 = plist(QVariantList{"/movie-AAAA.mov"});
  // Four bytes replace four, so the string's recorded length and the offsets after it still hold.
  invalidUtf8.replace("AAAA", "\xff\xfe\xff\xfe");
  QVariantMap nanEffect = kVideoEffect;
  nanEffect.insert("strength", nan);
  QVariantMap badInsertion = kPreset;
  badInsertion.insert("InsertionTime", qlonglong(2));
  QVariantMap stringSteps = kPreset;
  stringSteps.insert("Steps", "none");
  QVariantMap infStep = kPreset;
  infStep.insert("Steps", QVariantList{QVariantMap{{"Time", inf}}});

  // An archive whose root names a class of ours: the unarchiver must make nothing.
  QByteArray namingAClass;
  {
    // Starting from the archiver's own output keeps the surrounding archive keys genuine. Only
    // "$objects" and "$top" are changed before it is written again.
    KeyedArchiver archiver;
    archiver.encodeObject(QVariant(), "root");
    namingAClass = archiver.encodedData();
    // Swap the plain root for an object of a registered class name.
    QVariantMap archive = PropertyList::read(namingAClass).toMap();
    QVariantList objects = archive.value("$objects").toList();
    objects.append(QVariantMap{{"$class", QVariant::fromValue(PropertyListUid{3})}});
    objects.append(QVariantMap{{"$classname", "CompositionDocument"}, {"$classes", QVariantList{"CompositionDocument", "NSObject"}}});
    archive.insert("$objects", objects);
    QVariantMap top{{"root", QVariant::fromValue(PropertyListUid{2})}};
    archive.insert("$top", top);
    namingAClass = plist(archive);
  }

  using Decoder = std::function<bool(const QByteArray&, QString*)>;
  // The decoders return different optional types. Reducing each result to a bool gives them one
  // signature, so a single table can drive them all.
  const Decoder paths = [](const QByteArray& d, QString* e) { return bool(decodePaths(d, e)); };
  const Decoder effect = [](const QByteArray& d, QString* e) { return bool(decodeEffect(d, e)); };
  const Decoder group = [](const QByteArray& d, QString* e) { return bool(decodeAnimationGroup(d, e)); };
  const Decoder lines = [](const QByteArray& d, QString* e) { return bool(decodeHelperLines(d, e)); };
  const Decoder clips = [](const QByteArray& d, QString* e) { return bool(decodeClipIndexes(d, e)); };
  const Decoder copy = [](const QByteArray& d, QString* e) { return bool(decodeApplicationWideCopy(d, e)); };
  const Decoder name = [](const QByteArray& d, QString* e) { return bool(decodeEffectName(d, e)); };

  // Each row pairs a decoder with a payload it must refuse. The "truncated" row loses 3 bytes of
  // the trailer, which the binary format keeps in its last 32 bytes. The rows built with
  // archivedDataWithRootObject are real archives, so they get past the archive layer and test the
  // checks on the content.
  const struct {
    const char* what;
    Decoder decode;
    QByteArray data;
  } cases[] = {
      {"empty bytes", paths, QByteArray()},
      {"not a property list", effect, QByteArray("bplist00 garbage")},
      {"truncated", lines, plist(QVariantList{QVariantMap{{"vertical", true}}}).chopped(3)},
      {"paths as a dictionary", paths, plist(QVariantMap{{"a", "/b"}})},
      {"a path as a number", paths, plist(QVariantList{qlonglong(1)})},
      {"a relative path", paths, plist(QVariantList{"movie.mov"})},
      {"no paths", paths, plist(QVariantList{})},
      {"a million paths", paths, plist(million)},
      {"invalid UTF-8", paths, invalidUtf8},
      {"effect as an array", effect, plist(QVariantList{kVideoEffect})},
      {"a group of effects", effect, plist(QVariantMap{{"displayName", "x"}, {"children", QVariantList{}}})},
      {"a video effect without name", effect, plist(QVariantMap{{"displayName", "x"}})},
      {"audio as a string", effect, plist(QVariantMap{{"displayName", "x"}, {"name", "y"}, {"audio", "yes"}})},
      {"audio without codes", effect, plist(QVariantMap{{"displayName", "x"}, {"audio", true}, {"filter", "lpas"}})},
      {"a number that is not finite", effect, plist(nanEffect)},
      {"unknown insertion time", group, plist(badInsertion)},
      {"steps as a string", group, plist(stringSteps)},
      {"an infinite step time", group, plist(infStep)},
      {"vertical as a number", lines, plist(QVariantList{QVariantMap{{"vertical", qlonglong(1)}}})},
      {"position as a string", lines, plist(QVariantList{QVariantMap{{"vertical", true}, {"position", "12"}}})},
      {"an infinite position", lines, plist(QVariantList{QVariantMap{{"vertical", true}, {"position", -inf}}})},
      {"a negative index", clips, plist(QVariantList{qlonglong(-4)})},
      {"an index as a real", clips, plist(QVariantList{1.5})},
      {"a plain property list, no archive", copy, plist(QVariantMap{{"indexes", QVariantList{}}, {"document", "x"}})},
      {"an archive naming a class", copy, namingAClass},
      {"a copy without a document", copy, archivedDataWithRootObject(QVariant(QVariantMap{{"indexes", QVariantList{qlonglong(1)}}}))},
      {"a copy with text indexes", copy,
       archivedDataWithRootObject(QVariant(QVariantMap{{"indexes", QVariantList{"1"}}, {"document", "d"}}))},
      {"a copy without identifiers", copy,
       archivedDataWithRootObject(QVariant(QVariantMap{{"indexes", QVariantList{qlonglong(1)}}, {"document", "d"}}))},
      {"a copy with fewer identifiers than indexes", copy,
       archivedDataWithRootObject(QVariant(QVariantMap{{"indexes", QVariantList{qlonglong(1), qlonglong(2)}},
                                                       {"document", "d"},
                                                       {"uniqueIDs", QVariantList{"a"}}}))},
      {"a copy with a numeric identifier", copy,
       archivedDataWithRootObject(QVariant(QVariantMap{{"indexes", QVariantList{qlonglong(1)}},
                                                       {"document", "d"},
                                                       {"uniqueIDs", QVariantList{qlonglong(7)}}}))},
      {"an effect name as a number", name, plist(qlonglong(5))},
      {"deeply nested", name, plist(QVariantList{QVariantList{QVariantList{QVariantList{QVariantList{
                                  QVariantList{QVariantList{QVariantList{QVariantList{QVariantList{"x"}}}}}}}}}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared anew for each row, so a reason left by an earlier row cannot satisfy the check that
    // a refusal explains itself.
    QString error;
    EXPECT_FALSE(c.decode(c.data, &error));
    EXPECT_FALSE(error.isEmpty());
  }
}

TEST(PasteboardTypes, FileNamesAreLocalFilesOnly) {
  QMimeData mime;
  setFileNames(mime, {"/tmp/a.mov", "/tmp/b c.png"});
  EXPECT_EQ(fileNames(mime), QStringList({"/tmp/a.mov", "/tmp/b c.png"}));

  // Expected results for raw text/uri-list data. Comment lines and remote addresses are skipped
  // when a local file is present, but a list with no usable local file gives nullopt and not an
  // empty list.
  const struct {
    const char* what;
    QByteArray text;
    std::optional<QStringList> paths;
  } cases[] = {
      {"comments and other schemes are left out", "# from a browser\r\nhttps://example.com/x.mov\r\nfile:///tmp/a.mov\r\n",
       QStringList{"/tmp/a.mov"}},
      {"only remote addresses", "https://example.com/x.mov\n", std::nullopt},
      {"invalid UTF-8", "file:///tmp/\xff\xfe.mov\n", std::nullopt},
      {"escaped bytes that are not UTF-8", "file:///tmp/%FF%FE.mov\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QMimeData m;
    // The bytes are set directly, without setFileNames, so the reader meets text that the writer
    // would not produce.
    m.setData(kFileNamesMimeType, c.text);
    EXPECT_EQ(fileNames(m), c.paths);
  }
  QMimeData none;
  // Without any text/uri-list entry the answer is also nullopt, the same as for an empty one.
  EXPECT_FALSE(fileNames(none));
}

TEST(PasteboardTypes, PayloadsTravelUnderTheirMimeNames) {
  QMimeData mime;
  // An empty payload still has to register its type, because hasType below must find it by
  // presence alone.
  setPayload(mime, kClipDragDropType, {});
  setPayload(mime, kCopyPasteTypeTrack, encodeClipIndexes({1, 2}));
  EXPECT_TRUE(hasType(mime, kClipDragDropType));
  EXPECT_FALSE(hasType(mime, kTrackDragDropType));
  EXPECT_EQ(decodeClipIndexes(payload(mime, kCopyPasteTypeTrack)), QList<qint64>({1, 2}));
  EXPECT_TRUE(mime.formats().contains("application/x-tavolux.kTavoluxClipDragDropType"));
}

}  // namespace
}  // namespace tvx::pasteboard
