// Property lists: both forms round-trip every value type; damaged and hostile input gives an
// error, never a crash or a runaway allocation.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointF>
#include <QTemporaryDir>
#include <cstring>

#include "platform/foundation/Dictionary.h"
#include "platform/foundation/PropertyList.h"

namespace tvx {
namespace {

QDateTime utc(qint64 msSinceEpoch) { return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC); }

// A tree with every type, as reading gives it back.
QVariant sampleTree() {
  QVariantMap inner{{QStringLiteral("empty array"), QVariantList()},
                    {QStringLiteral("empty dict"), QVariantMap()},
                    {QStringLiteral("empty data"), QByteArray()},
                    {QStringLiteral("empty string"), QString(QLatin1String(""))}};
  QVariantList numbers{qlonglong(0), qlonglong(-1), qlonglong(255), qlonglong(65536),
                       qlonglong(std::numeric_limits<qint64>::max()), qlonglong(std::numeric_limits<qint64>::min()),
                       0.1, -2.5e300, 1.0 / 3.0, true, false};
  return QVariantMap{{QStringLiteral("numbers"), numbers},
                     {QStringLiteral("text"), QStringLiteral("héllo wörld ✓ \U0001F600 <&>")},
                     {QStringLiteral("bytes"), QByteArray("\x00\x01\xff binary", 10)},
                     {QStringLiteral("nested"), inner},
                     {QStringLiteral("ünïcode key"), QStringLiteral("v")},
                     {QStringLiteral("date"), utc(1700000000000)}};
}

TEST(PropertyList, RoundTripsEveryTypeInBothForms) {
  for (PropertyListFormat format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
    SCOPED_TRACE(format == PropertyListFormat::Xml ? "xml" : "binary");
    QString error;
    const QByteArray bytes = PropertyList::write(sampleTree(), format, &error);
    ASSERT_FALSE(bytes.isEmpty()) << error.toStdString();
    PropertyListFormat read = format == PropertyListFormat::Xml ? PropertyListFormat::Binary : PropertyListFormat::Xml;
    const QVariant back = PropertyList::read(bytes, &error, &read);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(read, format);
    EXPECT_EQ(back, sampleTree());
  }
}

TEST(PropertyList, WritesTheSameBytesForTheSameTree) {
  // A QVariantHash has no order of its own; the writer sorts its keys.
  QVariantHash a, b;
  for (int i = 0; i < 50; ++i) a.insert(QString::number(i), i);
  for (int i = 49; i >= 0; --i) b.insert(QString::number(i), i);
  EXPECT_EQ(PropertyList::write(a, PropertyListFormat::Binary), PropertyList::write(b, PropertyListFormat::Binary));
  EXPECT_EQ(PropertyList::write(sampleTree(), PropertyListFormat::Binary),
            PropertyList::write(sampleTree(), PropertyListFormat::Binary));
}

TEST(PropertyList, DatesKeepMillisecondsInBinaryAndSecondsInXml) {
  // After, at and before the reference date of 2001, with fractions.
  for (qint64 ms : {978307200000LL + 1234567891, 978307200000LL, 978307200000LL - 100500, 946684800123LL}) {
    SCOPED_TRACE(ms);
    const QVariantList list{utc(ms)};
    EXPECT_EQ(PropertyList::read(PropertyList::write(list, PropertyListFormat::Binary)).toList().value(0), utc(ms));
    const QDateTime xml = PropertyList::read(PropertyList::write(list, PropertyListFormat::Xml)).toList().value(0).toDateTime();
    EXPECT_LT(std::abs(xml.toMSecsSinceEpoch() - ms), 1000);
    EXPECT_EQ(xml.toMSecsSinceEpoch() % 1000, 0);
  }
}

TEST(PropertyList, NormalizesValuesAsReadingWould) {
  const QVariantMap in{{QStringLiteral("int"), int(3)},
                       {QStringLiteral("float"), 1.5f},
                       {QStringLiteral("names"), QStringList{QStringLiteral("a"), QStringLiteral("b")}},
                       {QStringLiteral("dict"), QVariant::fromValue(Dictionary{{QStringLiteral("k"), 1u}})}};
  const QVariant n = PropertyList::normalized(in);
  EXPECT_EQ(n, PropertyList::read(PropertyList::write(in, PropertyListFormat::Binary)));
  EXPECT_EQ(n.toMap().value(QStringLiteral("int")).metaType().id(), QMetaType::LongLong);
}

TEST(PropertyList, RefusesValuesItCannotHold) {
  struct Case {
    const char* what;
    QVariant value;
  };
  const Case cases[] = {
      {"null", QVariant()},
      {"null inside", QVariantList{1, QVariant()}},
      {"point", QPointF(1, 2)},
      {"number key", QVariant::fromValue(Dictionary{{1, QStringLiteral("x")}})},
      {"NUL in string", QString(QChar(0)) + QStringLiteral("x")},
      {"NUL in key", QVariantMap{{QStringLiteral("a") + QChar(0), 1}}},
      {"huge unsigned", QVariant(quint64(1) << 63)},
      {"invalid date", QDateTime()},
      {"date libplist cannot read back", QDateTime(QDate(2100, 1, 1), QTime(12, 0), Qt::UTC)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QString error;
    EXPECT_TRUE(PropertyList::write(c.value, PropertyListFormat::Binary, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(PropertyList::isPropertyList(c.value));
  }
  QVariant deep = QVariantList{1};
  for (int i = 0; i < 600; ++i) deep = QVariantList{deep};
  QString error;
  EXPECT_TRUE(PropertyList::write(deep, PropertyListFormat::Xml, &error).isEmpty());
  EXPECT_TRUE(error.contains(QStringLiteral("deeper")));
}

// A binary property list assembled by hand: objects in order, one-byte references, two-byte
// offsets.
QByteArray binaryPlist(const QList<QByteArray>& objects, quint64 top = 0) {
  QByteArray data("bplist00");
  QList<int> offsets;
  for (const QByteArray& o : objects) {
    offsets.append(int(data.size()));
    data += o;
  }
  const quint64 table = quint64(data.size());
  for (int o : offsets) {
    data += char(o >> 8);
    data += char(o & 0xff);
  }
  QByteArray trailer(32, '\0');
  trailer[6] = 2;
  trailer[7] = 1;
  auto put = [&](int at, quint64 v) {
    for (int i = 7; i >= 0; --i, v >>= 8) trailer[at + i] = char(v & 0xff);
  };
  put(8, quint64(objects.size()));
  put(16, top);
  put(24, table);
  return data + trailer;
}

QByteArray arrayOf(const QList<int>& refs) {
  QByteArray a;
  if (refs.size() < 15) {
    a += char(0xa0 | refs.size());
  } else {
    a += char(0xaf);
    a += char(0x10);
    a += char(refs.size());
  }
  for (int r : refs) a += char(r);
  return a;
}

TEST(PropertyList, RejectsDamagedAndHostileInput) {
  const QByteArray integer("\x10\x05", 2);
  QList<int> sixteen(16, 1);
  // Twelve levels of sixteen references each to the next: 16^12 nodes once expanded.
  QList<QByteArray> bomb;
  for (int i = 0; i < 12; ++i) bomb.append(arrayOf(QList<int>(16, i + 1)));
  bomb.append(integer);
  QList<QByteArray> deep;
  for (int i = 0; i < 200; ++i) deep.append(arrayOf({i + 1}));
  deep.append(integer);
  QByteArray deepXml = "<plist><array>";
  for (int i = 0; i < 1000; ++i) deepXml += "<array>";
  for (int i = 0; i < 1000; ++i) deepXml += "</array>";
  deepXml += "</array></plist>";
  PropertyListLimits shallow;
  shallow.maxDepth = 100;
  // A date of that many seconds from 2001.
  auto date = [](double seconds) {
    quint64 bits;
    std::memcpy(&bits, &seconds, 8);
    QByteArray d("\x33", 1);
    for (int shift = 56; shift >= 0; shift -= 8) d += char((bits >> shift) & 0xff);
    return d;
  };

  struct Case {
    const char* what;
    QByteArray data;
    PropertyListLimits limits;
  };
  const Case cases[] = {
      {"empty", QByteArray(), {}},
      {"garbage", QByteArray("this is not a property list"), {}},
      {"bad xml", QByteArray("<plist><dict><key>a</key></plist>"), {}},
      {"header only", QByteArray("bplist00"), {}},
      {"array containing itself", binaryPlist({arrayOf({0})}), {}},
      {"reference out of range", binaryPlist({arrayOf({7})}), {}},
      {"top out of range", binaryPlist({integer}, 5), {}},
      {"expansion bomb", binaryPlist(bomb), {}},
      {"nested binary", binaryPlist(deep), shallow},
      {"nested xml", deepXml, {}},
      {"too large", QByteArray(2000, 'x'), PropertyListLimits{1000, 512}},
      {"NUL in a key", binaryPlist({QByteArray("\xd1\x01\x02", 3), QByteArray("\x53" "a\0b", 4), integer}), {}},
      {"number as a key", binaryPlist({QByteArray("\xd1\x01\x01", 3), integer}), {}},
      {"NUL in text", QByteArray("<plist><string>a\0b</string></plist>", 35), {}},
      // Dates that could not be written again (whole seconds from 2001 beyond 32 bits).
      {"date after 2069", binaryPlist({date(2147483648.0)}), {}},
      {"date before 1933", binaryPlist({date(-2147483649.5)}), {}},
      {"date in the year 3700", binaryPlist({date(5.5e10)}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QString error;
    EXPECT_FALSE(PropertyList::read(c.data, &error, nullptr, c.limits).isValid());
    EXPECT_FALSE(error.isEmpty());
  }
  // The hand-made form itself is sound.
  EXPECT_EQ(PropertyList::read(binaryPlist({arrayOf({1, 1}), integer})), QVariant(QVariantList{5LL, 5LL}));
  // The dates at the ends of the range read, and write again.
  for (double seconds : {2147483647.5, -2147483648.0}) {
    const QVariant read = PropertyList::read(binaryPlist({date(seconds)}));
    ASSERT_EQ(read.typeId(), QMetaType::QDateTime) << seconds;
    QString error;
    EXPECT_EQ(PropertyList::read(PropertyList::write(read, PropertyListFormat::Binary, &error)), read)
        << seconds << " " << error.toStdString();
  }
}

// A binary list may name one value from many places; reading shares it, but what is read is
// written out (and normalized) once per reference. Up to one value per two bytes of input (and
// 8,192 values in any input) reads; beyond, the list is refused before anything is built.
TEST(PropertyList, SharedReferencesAreBoundedByTheInputsSize) {
  auto references = [](quint32 count) {
    QByteArray array("\xaf\x12", 2);
    for (int shift = 24; shift >= 0; shift -= 8) array += char((count >> shift) & 0xff);
    array += QByteArray(qsizetype(count), '\0');  // each names object 0, the one `true`
    return binaryPlist({QByteArray("\x09", 1), array}, 1);
  };
  QString error;
  const QVariant few = PropertyList::read(references(8000), &error);
  ASSERT_EQ(few.toList().size(), 8000) << error.toStdString();
  EXPECT_EQ(few.toList().constLast(), QVariant(true));
  EXPECT_FALSE(PropertyList::read(references(100000), &error).isValid());
  EXPECT_TRUE(error.contains(QStringLiteral("expands to too much data"))) << error.toStdString();
  // As many values of their own read: each takes its bytes in the input.
  QVariantList distinct;
  for (int i = 0; i < 100000; ++i) distinct.append(QStringLiteral("v%1").arg(i));
  const QByteArray data = PropertyList::write(distinct, PropertyListFormat::Binary);
  EXPECT_EQ(PropertyList::read(data, &error), QVariant(distinct)) << error.toStdString();
}

// Markup that an XML parser reads as no element at all must not hide a level: each level below
// opens an array and then closes one inside a comment, a CDATA section, a processing
// instruction or the document type, which a parser reads as text.
TEST(PropertyList, XmlNestingIsCountedOnTheRealElements) {
  struct Case {
    const char* what;
    const char* prologue;  // before <plist>
    const char* level;     // repeated once per level
  };
  const Case cases[] = {
      {"processing instruction", "", "<array><?hide > </array> ?>"},
      {"comment", "", "<array><!-- > </array> -->"},
      {"CDATA", "", "<array><string><![CDATA[ > </array> ]]></string>"},
      {"document type", "<!DOCTYPE plist [ <?p > </array> ?> ]>", "<array>"},
  };
  auto document = [](const Case& c, int levels) {
    QByteArray xml = QByteArray(c.prologue) + "<plist>";
    for (int i = 0; i < levels; ++i) xml += c.level;
    for (int i = 0; i < levels; ++i) xml += "</array>";
    return xml + "</plist>";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QString error;
    EXPECT_FALSE(PropertyList::read(document(c, 2000), &error).isValid());
    EXPECT_TRUE(error.contains(QStringLiteral("deeper than 512"))) << error.toStdString();
    // The same markup at a depth within the limit reads.
    const QVariant shallow = PropertyList::read(document(c, 3), &error);
    EXPECT_TRUE(shallow.isValid()) << error.toStdString();
  }
}

TEST(PropertyList, XmlEntitiesAreNeitherDeclaredNorFetched) {
  QByteArray laughs = "<!DOCTYPE plist [<!ENTITY a \"lol\">";
  for (char c = 'b'; c <= 'k'; ++c)
    laughs += QByteArray("<!ENTITY ") + c + " \"" + QByteArray("&").append(char(c - 1)).append(';').repeated(10) + "\">";
  laughs += "]><plist><string>&k;</string></plist>";
  const QByteArray external =
      "<!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><plist><string>&x;</string></plist>";
  for (const QByteArray& xml : {laughs, external}) {
    QString error;
    EXPECT_FALSE(PropertyList::read(xml, &error).isValid());
    EXPECT_TRUE(error.contains(QStringLiteral("entit"))) << error.toStdString();
  }
  // The predefined entities and character references are text, as always.
  EXPECT_EQ(PropertyList::read("<plist><string>&lt;&amp;&#x41;</string></plist>"), QVariant(QStringLiteral("<&A")));
  // The usual document type names a DTD that is never fetched.
  EXPECT_EQ(PropertyList::read("<?xml version=\"1.0\"?><!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"><plist><true/></plist>"),
            QVariant(true));
}

TEST(PropertyList, EveryTruncationOfAFileIsAnError) {
  for (PropertyListFormat format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
    const QByteArray bytes = PropertyList::write(sampleTree(), format);
    for (qsizetype n = 0; n < bytes.size(); ++n) {
      QString error;
      const QVariant v = PropertyList::read(bytes.left(n), &error);
      // An XML text cut after its last element may still read; it must then be the whole tree.
      if (v.isValid())
        EXPECT_EQ(v, sampleTree()) << n;
      else
        EXPECT_FALSE(error.isEmpty()) << n;
    }
  }
}

TEST(PropertyList, FilesAreWrittenAndReadWhole) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("sub/Settings.plist"));
  QString error;
  ASSERT_TRUE(PropertyList::writeFile(path, sampleTree(), PropertyListFormat::Binary, &error)) << error.toStdString();
  EXPECT_EQ(PropertyList::readFile(path, &error), sampleTree());
  EXPECT_FALSE(PropertyList::writeFile(path, QVariant(), PropertyListFormat::Binary, &error));
  EXPECT_EQ(PropertyList::readFile(path), sampleTree()) << "a refused write leaves the file alone";
  EXPECT_FALSE(PropertyList::readFile(dir.filePath(QStringLiteral("missing.plist")), &error).isValid());
  EXPECT_TRUE(error.contains(QStringLiteral("missing.plist")));
}

}  // namespace
}  // namespace tvx
