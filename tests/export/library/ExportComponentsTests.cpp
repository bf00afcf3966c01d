// The export components and the settings rules of the library export: descriptions, the
// subtype text, extensions, progress, the video-site size warning, the component list and the
// settings containers.

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include "LibraryExportFixtures.h"
#include "export/library/LibraryExportPresets.h"
#include "platform/movie/MovieWriter.h"

namespace tvx::test {
namespace {

// Checks the export's text helpers, component list, settings containers and size dialog. The
// component registry is shared: ExtraComponents appends ListedExporter entries to it and cuts them
// off again when it leaves scope, so later tests find the registry as it was. Settings travel from
// a preset or a movie into a QTAtomContainer and back through readLibraryExportSettings, which
// takes what the container lacks from the defaults it is handed. The dialog test has to queue its
// answer before it calls run(), because that call blocks.
TEST(LibraryExportTables, SubtypeTextExtensionAndProgress) {
  EXPECT_EQ(OSTypeToNSString(fourCC("MooV")), "MooV");
  EXPECT_EQ(OSTypeToNSString(0x00010203u), "$00$01$02$03");
  // Bytes that are not printable ASCII turn into a dollar sign and two lowercase hex digits.
  // 0x7F41207E gives $7f for its first byte, then A, a space and ~ as they are.
  EXPECT_EQ(OSTypeToNSString(0x7F41207Eu), "$7fA ~");
  // Four zero bytes give an empty text, not $00$00$00$00, although a zero byte beside other values
  // is escaped.
  EXPECT_EQ(OSTypeToNSString(0), "");
  EXPECT_EQ(fileExtensionText(fourCC("mp4 ")), "mp4");
  EXPECT_EQ(fileExtensionText(fourCC("mov ")), "mov");
  // Besides the padding space, a quote inside the code is dropped, which leaves two letters.
  EXPECT_EQ(fileExtensionText(fourCC("a'b ")), "ab");
  struct {
    int32_t fixed;
    int percent;
  } progress[] = {{0x4000, 25}, {0, 0}, {0x10000, 100}, {0x8000, 50}, {0x28F, 1}, {0x147, 0}, {0x148, 1}};
  // The 16.16 fraction is rounded to the nearest percent, not cut. 0x147 is 327 / 65536 = 0.499 %,
  // which gives 0, and 0x148 is 0.5005 %, which gives 1.
  for (auto c : progress) EXPECT_EQ(progressPercent(c.fixed), c.percent) << std::hex << c.fixed;
}

TEST(LibraryExportTables, VideoSiteSizeWarning) {
  struct {
    QSize source;
    std::optional<QSize> offered;
  } cases[] = {
      {{1280, 720}, std::nullopt},      {{1920, 1080}, std::nullopt},     {{2560, 1440}, QSize(1920, 1080)},
      {{1920, 1200}, QSize(1728, 1080)}, {{1921, 1080}, QSize(1918, 1078)}, {{3840, 2160}, QSize(1920, 1080)},
      {{1080, 1920}, QSize(606, 1080)},
  };
  // A source that fits in 1920 × 1080 gets no offer. A larger one is scaled to fit, with both
  // sides even: 1920 × 1200 shrinks by 0.9 to 1728 × 1080, and 1080 × 1920 would be 607.5 wide, so
  // it gets 606. One pixel too many, as in 1921 × 1080, is enough for an offer.
  for (const auto& c : cases) EXPECT_EQ(videoSiteScaledSize(c.source), c.offered) << c.source.width() << "x" << c.source.height();
}

TEST(LibraryExportTables, ComponentDescriptionIsTwentyBytesInMemoryOrder) {
  const ComponentDescription d{fourCC("spit"), fourCC("MooV"), fourCC("appl"), 0x10030, 0};
  const QByteArray data = d.toData();
  ASSERT_EQ(data.size(), 20);
  uint32_t fields[5];
  // The bytes are copied into host integers without swapping, so the checks below hold only while
  // toData writes the machine's own byte order.
  std::memcpy(fields, data.constData(), 20);
  EXPECT_EQ(fields[0], fourCC("spit"));
  EXPECT_EQ(fields[3], 0x10030u);
  EXPECT_EQ(ComponentDescription::fromData(data), d);
  // Missing bytes are zero.
  const ComponentDescription cut = ComponentDescription::fromData(data.left(9));
  EXPECT_EQ(cut.componentType, fourCC("spit"));
  EXPECT_EQ(cut.componentSubType, fourCC("MooV"));
  // Nine bytes cover two whole fields and the first byte of the third. On a little-endian machine
  // that byte is the lowest one, so the mask leaves it out and tests just the three that were cut
  // off.
  EXPECT_EQ(cut.componentManufacturer & 0xFFFFFF00u, 0u);
  EXPECT_EQ(cut.componentFlags, 0u);
}

TEST(LibraryExportTables, RegistryEntriesAndThePresetsKey) {
  struct {
    const char* name;
    FourCC subType;
    uint32_t flags;
  } expected[] = {{"QuickTime Movie", fourCC("MooV"), 0x10030},
                  {"MPEG-4", fourCC("mpg4"), 0x10030},
                  {"Wave", fourCC("WAVE"), 0x10010}};
  const auto& registry = exportComponentRegistry();
  // More than three entries are fine, but the built-in ones must come first and in this order,
  // because the loops below index the registry directly. ASSERT keeps them from reading past the
  // end of a shorter one.
  ASSERT_GE(registry.size(), 3u);
  // What each names its files before an export with it starts (the library pane's save panel).
  const char* extensions[] = {"mov", "mp4", "wav"};
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(AVCompressor::fileExtensionForComponentDescriptionData(registry[i]->description.toData()), extensions[i]);
  // Twenty bytes that match no registered component fall back to mov.
  EXPECT_EQ(AVCompressor::fileExtensionForComponentDescriptionData(QByteArray(20, 'z')), "mov");
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(registry[i]->name, expected[i].name);
    EXPECT_EQ(registry[i]->description.componentType, fourCC("spit"));
    EXPECT_EQ(registry[i]->description.componentSubType, expected[i].subType);
    EXPECT_EQ(registry[i]->description.componentFlags, expected[i].flags);
  }
  auto found = findFirstExportComponent(quickTimeMovieExporterKey());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "QuickTime Movie");
  EXPECT_EQ(found->description.componentManufacturer, fourCC("appl"));
}

// A stand-in exporter for the component list: valid or not, with or without an extension.
class ListedExporter : public ExportComponentInstance {
 public:
  ListedExporter(bool valid, int extensionError) : valid_(valid), extensionError_(extensionError) {}
  // The call succeeds even when the verdict is no, so a refusal is tested apart from a validate
  // that fails.
  int validate(const MovieFile&, bool* valid) override {
    *valid = valid_;
    return kNoErr;
  }
  // The extension is written even when an error is returned. A caller that ignored the error would
  // find a usable text and list the component.
  int getFileNameExtension(FourCC* e) override {
    *e = fourCC("tst ");
    return extensionError_;
  }
  int setSettingsFromAtomContainer(const QTAtomContainer&) override { return kNoErr; }
  int getSettingsAsAtomContainer(QTAtomContainer* c) override {
    *c = QTAtomContainer();
    return kNoErr;
  }
  int requestSettings(const MovieFile&, QWidget*) override { return kNoErr; }
  void setProgressProc(ProgressProc) override {}
  int exportToFile(const MovieFile&, const QString&) override { return kNoErr; }

 private:
  bool valid_;
  int extensionError_;
};

// Adds entries to the shared registry for one scope. The size is taken at construction and the
// destructor cuts back to it, so the entries go even when an ASSERT leaves the test early. This
// works only while additions go to the end.
struct ExtraComponents {
  size_t before = exportComponentRegistry().size();
  void add(const char* name, FourCC subType, bool valid, int extensionError = kNoErr, uint32_t flags = 0x10010) {
    auto c = std::make_shared<ExportComponent>();
    c->description = {fourCC("spit"), subType, fourCC("test"), flags, 0};
    c->name = QString::fromLatin1(name);
    // Captured by value, because open is called after add has returned and its parameters are
    // gone.
    c->open = [valid, extensionError] { return std::make_unique<ListedExporter>(valid, extensionError); };
    exportComponentRegistry().push_back(c);
  }
  ~ExtraComponents() { exportComponentRegistry().resize(before); }
};

// Returns the names in list order and checks on the way that each entry carries a full 20-byte
// description.
QStringList names(const QVariantList& list) {
  QStringList out;
  for (const QVariant& v : list) {
    out << v.toMap().value("name").toString();
    EXPECT_EQ(v.toMap().value("componentDescription").toByteArray().size(), 20);
  }
  return out;
}

TEST(LibraryExportComponentList, ListsOnlyExportersThatTakeTheMovie) {
  QTemporaryDir dir;
  RecordingSpec silent = layeredRecording(QSize(64, 48), 2);
  silent.sounds.clear();
  silent.camera.reset();
  const QString quiet = writeFixture(dir, "quiet.mov", silent);
  const QString loud = writeFixture(dir, "loud.mov", layeredRecording(QSize(64, 48), 2));
  auto quietMovie = MovieFile::open(quiet);
  auto loudMovie = MovieFile::open(loud);
  ASSERT_TRUE(quietMovie && loudMovie);

  ExtraComponents extra;
  // This entry and the next validate and have an extension, yet neither is expected below: the
  // TEXT and PICT subtypes are kept out of the list.
  extra.add("Text", fourCC("TEXT"), true);
  extra.add("Picture", fourCC("PICT"), true);
  // From here on four entries fail one condition each: validate says no, the extension call
  // returns an error, the name is empty, or the flags lack 0x10000, which the default 0x10010 has.
  extra.add("Refuses", fourCC("rfus"), false);
  extra.add("No Extension", fourCC("noex"), true, -50);
  extra.add("", fourCC("nonm"), true);
  extra.add("Cannot Validate", fourCC("nval"), true, kNoErr, 0x10);
  extra.add("Takes It", fourCC("take"), true);

  // Wave drops out for the movie without sound. The order is that of the registry, so the accepted
  // extra entry comes last.
  EXPECT_EQ(names(AVCompressor::availableComponentsForMovie(*quietMovie)),
            QStringList({"QuickTime Movie", "MPEG-4", "Takes It"}));
  EXPECT_EQ(names(AVCompressor::availableComponentsForMovie(*loudMovie)),
            QStringList({"QuickTime Movie", "MPEG-4", "Wave", "Takes It"}));
  EXPECT_EQ(names(AVCompressor::availableComponentsForComponentSubType(fourCC("WAVE"), *loudMovie)),
            QStringList({"Wave"}));
  const QVariantMap first = AVCompressor::availableComponentsForMovie(*loudMovie).first().toMap();
  EXPECT_EQ(ComponentDescription::fromData(first.value("componentDescription").toByteArray()),
            exportComponentRegistry().front()->description);
}

TEST(LibraryExportSettingsContainers, PresetsAndSizeAtoms) {
  const LibraryExportSettings favorite = favoriteStartSettings();
  EXPECT_EQ(favorite.video.codec, fourCC("mp4v"));
  EXPECT_EQ(favorite.video.spatialQuality, 512u);
  EXPECT_EQ(favorite.video.temporalQuality, 512u);
  EXPECT_EQ(favorite.video.frameRate, 24.0f);
  EXPECT_EQ(favorite.video.keyFrameRate, 0);
  EXPECT_EQ(favorite.size, QSize(480, 320));
  EXPECT_EQ(favorite.sound.asbd.mFormatID, kAudioFormatMPEG4AAC);
  EXPECT_EQ(favorite.sound.asbd.mSampleRate, 44100.0);
  EXPECT_EQ(favorite.sound.asbd.mChannelsPerFrame, 2u);
  const LibraryExportSettings site = videoSitePresetSettings();
  EXPECT_EQ(site.video.codec, fourCC("avc1"));
  EXPECT_EQ(site.video.spatialQuality, 768u);
  EXPECT_EQ(site.video.frameRate, 30.0f);

  QTAtomContainer c = libraryExportContainer(favorite);
  const QTAtom* vide = c.root().child(fourCC("vide"));
  ASSERT_TRUE(vide);
  ASSERT_TRUE(vide->child(fourCC("wdth")));
  // Sizes are stored big-endian in 16.16 fixed point, so 480 is written as 480 << 16 = 0x01E00000.
  EXPECT_EQ(qFromBigEndian<uint32_t>(vide->child(fourCC("wdth"))->data.constData()), 480u << 16);
  EXPECT_EQ(qFromBigEndian<uint32_t>(vide->child(fourCC("hegt"))->data.constData()), 320u << 16);
  // A second size replaces the first rather than adding atoms.
  setContainerSize(c, QSize(0, 0));
  EXPECT_EQ(c.root().child(fourCC("vide"))->children.size(), 2u);
  // 0 × 0 is a size that was stored, unlike the invalid QSize() that a container without size
  // atoms gives.
  EXPECT_EQ(readContainerSize(c), QSize(0, 0));
  ASSERT_TRUE(c.root().child(fourCC("envi")));
  EXPECT_EQ(c.root().child(fourCC("envi"))->data, QByteArray(1, '\1'));

  // The bytes survive the round trip through the user default.
  auto back = QTAtomContainer::fromBytes(c.bytes());
  ASSERT_TRUE(back);
  auto read = readLibraryExportSettings(*back, fourCC("MooV"), exporterDefaultSettings(fourCC("MooV")));
  ASSERT_TRUE(read);
  // The stored values must win over the MooV defaults passed in. The size is not compared, since
  // the container now holds 0 × 0 instead of 480 × 320.
  EXPECT_EQ(read->video, favorite.video);
  EXPECT_EQ(read->sound, favorite.sound);
}

TEST(LibraryExportSettingsContainers, ChosenComponentSettingsComeFromTheSource) {
  QTemporaryDir dir;
  const QString path = writeFixture(dir, "rec.mov", layeredRecording(QSize(64, 48), 2));
  auto movie = MovieFile::open(path);
  ASSERT_TRUE(movie);
  const QTAtomContainer c = chosenComponentSettings(*movie);
  EXPECT_EQ(c.root().child(fourCC("enso"))->data, QByteArray(1, '\1'));
  // No sound format is written although the movie has sound, so the reader keeps the sound of the
  // defaults it is given.
  EXPECT_FALSE(c.root().child(fourCC("soun")));
  const QTAtom* vide = c.root().child(fourCC("vide"));
  ASSERT_TRUE(vide);
  // The atom is there but holds no wdth or hegt, which is why the size reads back as QSize()
  // below.
  EXPECT_TRUE(vide->children.empty());
  // The screen's Animation codec stays for QuickTime; MPEG-4 cannot hold it and takes H.264.
  const LibraryExportSettings mov = exporterDefaultSettings(fourCC("MooV"));
  auto asMov = readLibraryExportSettings(c, fourCC("MooV"), mov);
  ASSERT_TRUE(asMov);
  EXPECT_EQ(asMov->video.codec, fourCC("rle "));
  // The recording runs at 10 frames a second, so 24 is not its own rate.
  EXPECT_EQ(asMov->video.frameRate, 24.0f);
  EXPECT_EQ(asMov->sound, mov.sound);  // the exporter's own
  EXPECT_EQ(asMov->size, QSize());
  auto asMp4 = readLibraryExportSettings(c, fourCC("mpg4"), exporterDefaultSettings(fourCC("mpg4")));
  ASSERT_TRUE(asMp4);
  EXPECT_EQ(asMp4->video.codec, fourCC("avc1"));

  // Without sound 'enso' is 0.
  RecordingSpec silent = layeredRecording(QSize(64, 48), 2);
  silent.sounds.clear();
  auto quiet = MovieFile::open(writeFixture(dir, "quiet.mov", silent));
  ASSERT_TRUE(quiet);
  EXPECT_EQ(chosenComponentSettings(*quiet).root().child(fourCC("enso"))->data, QByteArray(1, '\0'));

  // Damaged settings are refused with a reason.
  QTAtomContainer damaged;
  // Three bytes are no valid sptl content. The whole read then fails; it does not fall back to the
  // defaults in mov.
  damaged.root().childOrAdd(fourCC("sptl")).data = QByteArray(3, 'x');
  QString why;
  EXPECT_FALSE(readLibraryExportSettings(damaged, fourCC("MooV"), mov, &why));
  EXPECT_FALSE(why.isEmpty());
}

}  // namespace
}  // namespace tvx::test

namespace tvx::test {
namespace {

// The exporters' own dialog: the size fields are linked by the movie's aspect, and OK hands back
// the typed size; Cancel changes nothing.
TEST(LibraryExportDialogTest, LinkedSizeFieldsAndTheAnswer) {
  QTemporaryDir dir;
  RecordingSpec spec = layeredRecording(QSize(160, 90), 1);
  // The camera at 120, 90 would reach below the 160 × 90 screen and change the movie's aspect.
  spec.camera.reset();
  auto movie = MovieFile::open(writeFixture(dir, "wide.mov", spec));
  ASSERT_TRUE(movie);
  const ExportComponent& mov = *exportComponentRegistry().front();
  for (bool confirm : {true, false}) {
    LibraryExportSettings settings = exporterDefaultSettings(fourCC("MooV"));
    // run() blocks in an event loop of its own, so the answer is queued first, and the 0 ms timer
    // fires once that loop runs.
    QTimer::singleShot(0, [confirm] {
      QDialog* dialog = nullptr;
      // The dialog is created inside run(), so the test has no pointer to it and looks it up by
      // object name.
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "libraryExportDialog") dialog = qobject_cast<QDialog*>(w);
      ASSERT_TRUE(dialog);
      auto* width = dialog->findChild<QLineEdit*>("width");
      auto* height = dialog->findChild<QLineEdit*>("height");
      ASSERT_TRUE(width && height);
      EXPECT_TRUE(dialog->findChild<QPushButton*>("videoSettings"));
      EXPECT_TRUE(dialog->findChild<QPushButton*>("soundSettings"));
      width->setFocus();
      QTest::keyClicks(width, "320");
      // 320 × 90 / 160 = 180, filled in while the width is typed and before the dialog is
      // answered.
      EXPECT_EQ(height->text(), "180");
      if (confirm) dialog->accept();
      else dialog->reject();
    });
    const bool answered = libraryExportDialog().run(settings, mov, *movie, nullptr);
    EXPECT_EQ(answered, confirm);
    // After Cancel the size must still be the invalid one from the defaults, although the fields
    // showed 320 × 180.
    EXPECT_EQ(settings.size, confirm ? QSize(320, 180) : QSize());
  }
}

}  // namespace
}  // namespace tvx::test
