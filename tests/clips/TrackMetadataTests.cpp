// Property lists in a track's metadata and track names in its user data, written with the movie
// layer and read back from the file.

#include <gtest/gtest.h>

#include <QPointF>
#include <QTemporaryDir>

#include "clips/TrackMetadata.h"
#include "platform/foundation/Log.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/SampleDescription.h"

// A value type no archiver knows.
struct NotArchivable {
  int x = 0;
};
Q_DECLARE_METATYPE(NotArchivable)

namespace tvx {
namespace {

class TrackMetadataTest : public ::testing::Test {
 protected:
  // A movie of one video track with one sample; `prepare` fills the track before the close.
  std::unique_ptr<MovieFile> roundTrip(const std::function<void(MovieTrackWriter*)>& prepare) {
    QString file = dir.filePath("m.mov");
    {
      auto w = MovieWriter::create(file);
      MovieTrackWriter* t = w->addTrack(TrackKind::Video, 600);
      uint32_t d = t->addSampleDescription(makeVideoSampleDescription(fourCC("tvxt"), 8, 8, 32, ""));
      t->appendSample(QByteArray(8, 'x'), 600, {}, d);
      prepare(t);
      EXPECT_TRUE(w->close());
    }
    auto m = MovieFile::open(file);
    EXPECT_TRUE(m);
    return m;
  }
  QTemporaryDir dir;
};

QVariantList clicks() {
  QVariantList list;
  for (int i = 0; i < 3; ++i) {
    QVariantMap click;
    click["time"] = 1.25 * i;
    click["point"] = QPointF(10.5 * i, 20);
    click["eventType"] = 1;
    click["button"] = i + 1;
    list.append(click);
  }
  return list;
}

TEST_F(TrackMetadataTest, ListsWrittenToATrackReadBack) {
  auto movie = roundTrip([](MovieTrackWriter* t) {
    EXPECT_EQ(writePropertyListToTrack(t, clicks(), "mouseClicks"), kMetadataNoError);
    EXPECT_EQ(writePropertyListToTrack(t, QVariantList{QVariantMap{{"time", 0.0}, {"modifiers", 256u}}}, "modifiers"),
              kMetadataNoError);
    // The same key again: the first one stays the one that is read.
    EXPECT_EQ(writePropertyListToTrack(t, QVariantList{"second"}, "mouseClicks"), kMetadataNoError);
  });
  ASSERT_TRUE(movie);
  const MovieTrack* track = movie->track(0);
  QVariantList back = propertyListFromTrack(track, "mouseClicks").toList();
  ASSERT_EQ(back.size(), 3);
  for (int i = 0; i < 3; ++i) {
    QVariantMap m = back[i].toMap();
    EXPECT_DOUBLE_EQ(m["time"].toDouble(), 1.25 * i);
    EXPECT_EQ(m["point"].toPointF(), QPointF(10.5 * i, 20));
    EXPECT_EQ(m["eventType"].toInt(), 1);
    EXPECT_EQ(m["button"].toInt(), i + 1);
  }
  EXPECT_EQ(propertyListFromTrack(track, "modifiers").toList().at(0).toMap()["modifiers"].toUInt(), 256u);
  // The items are as the format wants them: 'mdta' keys, raw data, no locale.
  const MetadataItem& item = track->metadataItems().at(0);
  EXPECT_EQ(item.key, "mouseClicks");
  EXPECT_EQ(item.keyNamespace, fourCC("mdta"));
  EXPECT_EQ(item.dataType, 0u);
  EXPECT_EQ(item.locale, 0u);
  // Missing keys, missing tracks.
  EXPECT_FALSE(propertyListFromTrack(track, "focusRect").isValid());
  EXPECT_FALSE(propertyListFromTrack(nullptr, "mouseClicks").isValid());
  auto bare = roundTrip([](MovieTrackWriter*) {});
  EXPECT_FALSE(propertyListFromTrack(bare->track(0), "mouseClicks").isValid());
}

TEST_F(TrackMetadataTest, ItemsThatAreNotArchivesOrNotReadable) {
  auto movie = roundTrip([](MovieTrackWriter* t) {
    MetadataItem junk;
    junk.key = "mouseLocations";
    junk.value = "not an archive";
    t->addMetadataItem(junk);
    // A key of another format is passed over; a later readable item is found.
    MetadataItem other;
    other.key = "characters";
    other.keyNamespace = fourCC("udta");
    other.value = "x";
    t->addMetadataItem(other);
    writePropertyListToTrack(t, QVariantList{"typed"}, "characters");
    writePropertyListToTrack(t, QVariantList{"later"}, "mouseLocations");
  });
  const MovieTrack* track = movie->track(0);
  EXPECT_FALSE(propertyListFromTrack(track, "mouseLocations").isValid());
  EXPECT_EQ(propertyListFromTrack(track, "characters").toList(), QVariantList{"typed"});
}

TEST_F(TrackMetadataTest, ObjectsTheArchiverRefusesAreNotWritten) {
  auto w = MovieWriter::create(dir.filePath("r.mov"));
  MovieTrackWriter* t = w->addTrack(TrackKind::Video, 600);
  auto container = MetadataContainer::copyFromTrack(t);
  // A list holding a value the archiver cannot write.
  QVariantList list{1, QVariant::fromValue(NotArchivable{})};
  EXPECT_EQ(writeDataToContainer(container.get(), list, "mouseClicks"), kMetadataArchiveFailed);
  EXPECT_TRUE(t->metadataItems().empty());
  EXPECT_EQ(writePropertyListToTrack(nullptr, QVariantList{}, "k"), kMetadataParameterError);
  // A container copied from a movie read from a file cannot be written.
  auto movie = roundTrip([](MovieTrackWriter*) {});
  auto readOnly = MetadataContainer::copyFromTrack(movie->track(0));
  LogCapture log;
  EXPECT_EQ(writeDataToContainer(readOnly.get(), QVariantList{1}, "k"), kMetadataParameterError);
  EXPECT_TRUE(log.contains("Error writing Track metadata: -50"));
}

TEST_F(TrackMetadataTest, ValuesDecodeByTheirDataType) {
  struct Case {
    uint32_t type;
    QByteArray bytes;
    QVariant expected;  // null: no answer
  } cases[] = {
      {22, QByteArray::fromHex("00000100"), 256u},
      {21, QByteArray::fromHex("fffe"), -2},
      {21, QByteArray::fromHex("fffffffe"), -2},
      {22, QByteArray::fromHex("ffff"), 65535u},
      {21, QByteArray::fromHex("010203"), QVariant()},  // only 2 and 4 bytes are integers
      {22, QByteArray::fromHex("0000000000000001"), QVariant()},
      {1, QByteArray("caf\xc3\xa9\0tail", 10), QString::fromUtf8("café")},
      {2, QByteArray::fromHex("0063006100660065"), "cafe"},
      {3, QByteArray("caf\x8e", 4), QString::fromUtf8("café")},
      {23, QByteArray::fromHex("3fc00000"), 1.5f},
      {24, QByteArray::fromHex("3ff8000000000000"), 1.5},
      {24, QByteArray::fromHex("3ff8"), 1.5},  // shorter than its type: the rest reads as zeros
      {0, QByteArray("raw"), QByteArray("raw")},
      {14, QByteArray("\x89PNG"), QByteArray("\x89PNG")},
      {77, QByteArray("odd"), QByteArray("odd")},  // unknown types come back as bytes, with a log line
  };
  auto movie = roundTrip([&](MovieTrackWriter* t) {
    for (const auto& c : cases) {
      MetadataItem m;
      m.key = "k";
      m.dataType = c.type;
      m.value = c.bytes;
      t->addMetadataItem(m);
    }
  });
  auto container = MetadataContainer::copyFromTrack(movie->track(0));
  ASSERT_EQ(container->itemCount(), std::size(cases));
  LogCapture log;
  for (size_t i = 0; i < std::size(cases); ++i) {
    uint32_t type = 9999;
    QVariant v = LocalMetaDataGetItemValue(container.get(), i + 1, &type);
    EXPECT_EQ(v, cases[i].expected) << "case " << i;
    EXPECT_EQ(type, v.isValid() ? cases[i].type : 9999u) << "case " << i;
    EXPECT_EQ(LocalMetaDataGetItemKey(container.get(), i + 1), "k");
  }
  EXPECT_TRUE(log.contains("(unable to read value for type: 77, storing as binary)"));
  EXPECT_TRUE(LocalMetaDataGetItemKey(container.get(), 0).isNull());
  EXPECT_FALSE(LocalMetaDataGetItemValue(container.get(), 0).isValid());
  EXPECT_FALSE(LocalMetaDataGetItemValue(nullptr, 1).isValid());
  EXPECT_FALSE(LocalMetaDataGetItemValue(container.get(), 999).isValid());
}

TEST_F(TrackMetadataTest, TrackNames) {
  QString file = dir.filePath("names.mov");
  {
    auto w = MovieWriter::create(file);
    SoundDescriptionParams pcm;
    pcm.format = fourCC("sowt");
    auto sound = [&] {
      MovieTrackWriter* t = w->addTrack(TrackKind::Sound, 44100);
      t->addSampleDescription(makeSoundSampleDescription(pcm));
      return t;
    };
    MovieTrackWriter* a = sound();
    a->addUserData(fourCC("name"), "first");
    a->addUserData(fourCC("name"), "second");
    trackSetName(a, "Built-in Microphone");
    EXPECT_EQ(trackName(a), "Built-in Microphone");
    MovieTrackWriter* b = sound();
    b->addUserData(fourCC("name"), QByteArray(300, 'n'));
    MovieTrackWriter* c = sound();
    trackSetName(c, QString::fromUtf8("Mikrofon (USB) \u00e4\u00f6 \u30de\u30a4\u30af"));
    MovieTrackWriter* d = sound();
    d->addUserData(fourCC("name"), QByteArray());
    sound();
    ASSERT_TRUE(w->close());
  }
  auto movie = MovieFile::open(file);
  ASSERT_TRUE(movie);
  EXPECT_EQ(trackName(movie->track(0)), "Built-in Microphone");
  EXPECT_EQ(movie->track(0)->userDataCount(fourCC("name")), 1);
  EXPECT_EQ(trackName(movie->track(1)), QString(255, 'n'));
  EXPECT_EQ(trackName(movie->track(2)), QString::fromUtf8("Mikrofon (USB) \u00e4\u00f6 \u30de\u30a4\u30af"));
  EXPECT_TRUE(trackName(movie->track(3)).isNull());
  EXPECT_TRUE(trackName(movie->track(4)).isNull());
  EXPECT_TRUE(trackName(static_cast<const MovieTrack*>(nullptr)).isNull());
}

}  // namespace
}  // namespace tvx
