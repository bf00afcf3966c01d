// Collection, colour, string, file and time helpers.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "composition/CompositionEditorInterface.h"
#include "composition/Helpers.h"
#include "platform/foundation/Log.h"

namespace tvx {
namespace {

// Runs the helper functions on small inputs with known results, many of them as tables of cases.
// The object classes at the top serve the collection tests: a plain item with a value, a subclass
// that tells the kind filters apart, and a class with the Copying interface, so that a copied
// object can be told from one carried over. Two tests touch state that outlives them, the trash
// folder and the program's composition services, and put it back at their end.
class HelpersItem : public Object {
  TVX_OBJECT(HelpersItem, Object)
 public:
  int value = 0;
  // The copy has the same value but another identity, which is what the deep copy test compares.
  // The method is not virtual and names its class, so on a HelpersSpecialItem it would still make
  // a plain HelpersItem.
  Ref<HelpersItem> copy() const {
    auto c = create<HelpersItem>();
    c->value = value;
    return c;
  }
};
class HelpersSpecialItem : public HelpersItem {
  TVX_OBJECT(HelpersSpecialItem, HelpersItem)
};
class HelpersCopyableThing : public Object, public Copying {
  TVX_OBJECT(HelpersCopyableThing, Object)
 public:
  // There is no state to carry over, so a copy is recognised by being another object of the same
  // class.
  ObjectRef copyObject() const override { return create<HelpersCopyableThing>(); }
};

TVX_DEFINE_CLASS(HelpersItem) {}
TVX_DEFINE_CLASS(HelpersSpecialItem) {}
TVX_DEFINE_CLASS(HelpersCopyableThing) {}

TEST(Helpers, RemovingObjectsFromAnArray) {
  const QVariantList list{1, QStringLiteral("a"), 2, 1, QStringLiteral("b")};
  QVariantList same = arrayByRemovingObjectsFromArray(list, QVariantList());
  EXPECT_TRUE(same.isSharedWith(list));  // the receiver itself, not a copy
  // Every element equal to a listed one goes, not just the first: both 1s are dropped along with
  // "b", and the rest keeps its order.
  QVariantList removed = arrayByRemovingObjectsFromArray(list, QVariantList{1, QStringLiteral("b")});
  EXPECT_EQ(removed, (QVariantList{QStringLiteral("a"), 2}));
  EXPECT_FALSE(removed.isSharedWith(list));

  EXPECT_EQ(indexOfObjectThatIsEqualButNotNecessarilyTheSame(list, QVariant(QStringLiteral("b"))), 4);
  EXPECT_EQ(indexOfObjectThatIsEqualButNotNecessarilyTheSame(list, QVariant(7)), kNotFound);
}

TEST(Helpers, ObjectsOfKind) {
  auto plain = create<HelpersItem>();
  auto special = create<HelpersSpecialItem>();
  auto other = create<HelpersCopyableThing>();
  QVariantList list{toVariant(plain), 3, toVariant(special), toVariant(other)};
  // A subclass counts as the kind, so the special item is included. The number 3 is no object: it
  // is left out here and kept by objectsNotOfKind, so the two results together hold the whole
  // list.
  QVariantList items = objectsOfKind(list, HelpersItem::staticClass());
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(objectFromVariant(items[0]), plain);
  EXPECT_EQ(objectFromVariant(items[1]), special);
  QVariantList rest = objectsNotOfKind(list, HelpersItem::staticClass());
  ASSERT_EQ(rest.size(), 2);
  EXPECT_EQ(rest[0], QVariant(3));

  QList<Ref<HelpersItem>> typed{plain, special};
  // The typed form returns a list of the input's element type, even when the filter names a
  // subclass.
  EXPECT_EQ(objectsOfKind(typed, HelpersSpecialItem::staticClass()), QList<Ref<HelpersItem>>{special});
  EXPECT_EQ(objectsNotOfKind(typed, HelpersSpecialItem::staticClass()), QList<Ref<HelpersItem>>{plain});
}

TEST(Helpers, DeepCopiesOneLevel) {
  auto a = create<HelpersItem>();
  a->value = 5;
  QList<Ref<HelpersItem>> typed{a};
  QList<Ref<HelpersItem>> copied = mutableDeepCopy(typed);
  ASSERT_EQ(copied.size(), 1);
  EXPECT_NE(copied[0], a);
  EXPECT_EQ(copied[0]->value, 5);

  auto thing = create<HelpersCopyableThing>();
  auto plain = create<HelpersItem>();  // no Copying interface: taken as it is in a variant list
  const QVariantList inner{toVariant(plain), 1};
  const QVariantList list{toVariant(thing), toVariant(plain), QVariant(inner), QStringLiteral("x")};
  // The outcome depends on the element: one that can copy itself is replaced, one that cannot is
  // shared with the source, and a nested list is not followed further down.
  QVariantList copy = deepCopy(list);
  ASSERT_EQ(copy.size(), 4);
  EXPECT_NE(objectFromVariant(copy[0]), thing);
  EXPECT_TRUE(objectFromVariant(copy[0])->isKindOf<HelpersCopyableThing>());
  EXPECT_EQ(objectFromVariant(copy[1]), plain);
  // The nested list is a copy whose elements are the same objects.
  EXPECT_EQ(objectFromVariant(copy[2].toList()[0]), plain);
  EXPECT_EQ(copy[3], QVariant(QStringLiteral("x")));

  QVariantMap map{{QStringLiteral("t"), toVariant(thing)}, {QStringLiteral("n"), 2}};
  QVariantMap mapCopy = mutableDeepCopy(map);
  EXPECT_NE(objectFromVariant(mapCopy[QStringLiteral("t")]), thing);
  EXPECT_EQ(mapCopy[QStringLiteral("n")], QVariant(2));
}

TEST(Helpers, Colours) {
  Color grey = Color::calibratedWhite(0.5f, 0.8f);
  Color rgb = rgbColor(grey);
  EXPECT_TRUE(rgb.isRGB());
  EXPECT_NEAR(rgb.redComponent(), 0.5f, 1e-4);
  EXPECT_NEAR(rgb.greenComponent(), 0.5f, 1e-4);
  EXPECT_NEAR(rgb.alphaComponent(), 0.8f, 1e-4);
  // An invalid colour stays invalid here, whereas colorByAddingHue below answers grey for it.
  EXPECT_FALSE(rgbColor(Color()).isValid());

  Color swapped = colorBySwappingRedAndBlue(Color::deviceRGB(0.9f, 0.5f, 0.1f, 0.7f));
  EXPECT_EQ(swapped.colorSpace(), ColorSpace::DeviceRGB);
  EXPECT_NEAR(swapped.redComponent(), 0.1f, 1e-3);
  EXPECT_NEAR(swapped.greenComponent(), 0.5f, 1e-3);
  EXPECT_NEAR(swapped.blueComponent(), 0.9f, 1e-3);
  EXPECT_NEAR(swapped.alphaComponent(), 0.7f, 1e-3);

  EXPECT_EQ(colorWithAlpha(Color::calibratedRGB(0.2f, 0.4f, 0.6f, 1), 0.3f), Color::deviceRGB(0.2f, 0.4f, 0.6f, 0.3f));

  // The amounts are added in hue, saturation, brightness and alpha: hue 0 + 1/3 is green,
  // brightness and alpha are both 1 − 0.5 = 0.5.
  Color shifted = colorByAddingHue(Color::deviceRGB(1, 0, 0, 1), 1.0f / 3, 0, -0.5f, -0.5f);
  EXPECT_EQ(shifted.colorSpace(), ColorSpace::CalibratedRGB);
  EXPECT_NEAR(shifted.greenComponent(), 0.5f, 1e-3);  // red turned to green at half brightness
  EXPECT_NEAR(shifted.redComponent(), 0, 1e-3);
  EXPECT_NEAR(shifted.alphaComponent(), 0.5f, 1e-3);
  EXPECT_EQ(colorByAddingHue(Color(), 0, 0, 0, 0), Color::grayColor());

  // Filter-layer colours carry no alpha across.
  FilterColor ci = ciColor(Color::calibratedWhite(0.5f, 0.2f));
  EXPECT_NEAR(ci.red, 0.5f, 1e-4);
  EXPECT_NEAR(ci.blue, 0.5f, 1e-4);
  EXPECT_EQ(ci.alpha, 1);
  EXPECT_EQ(colorFromCIColor(FilterColor(0.1f, 0.2f, 0.3f, 0.4f)), Color::deviceRGB(0.1f, 0.2f, 0.3f, 1));
}

TEST(Helpers, FileNames) {
  // Leading dots are removed first, then leading tildes, and slashes become hyphens, so
  // "..~My/Movie" ends as "My-Movie". In "~.hidden" no dot leads at first, so the one behind the
  // tilde survives. A name is valid when this leaves it unchanged and it is not empty.
  struct Case {
    const char* text;
    const char* valid;
    bool isValid;
  } cases[] = {
      {"..~My/Movie", "My-Movie", false},
      {"~.hidden", ".hidden", false},  // leading dots go before leading tildes
      {"a/b/c", "a-b-c", false},
      {"Movie 1.mov", "Movie 1.mov", true},
      {"...", "", false},
      {"", "", false},
      {"..", "", false},
  };
  for (const Case& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(validFileName(text), QString::fromUtf8(c.valid)) << c.text;
    EXPECT_EQ(isValidFilename(text), c.isValid) << c.text;
  }
  QString s = QStringLiteral("abababc");
  // The prefix is removed as long as the string starts with it: "abababc" loses "ab" three times.
  removeFromBeginningOf(QStringLiteral("ab"), s);
  EXPECT_EQ(s, QStringLiteral("c"));
  removeFromBeginningOf(QString(), s);  // returns instead of looping forever
  EXPECT_EQ(s, QStringLiteral("c"));
}

TEST(Helpers, TypeOfFileAndConformance) {
  QTemporaryDir dir;
  const QString png = dir.filePath(QStringLiteral("picture.png"));
  QImage(4, 4, QImage::Format_ARGB32).save(png);
  const QString mov = dir.filePath(QStringLiteral("clip.mov"));
  QFile f(mov);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The literal is split because the hex escape would otherwise take in the f that follows it. The
  // length is given since the zero bytes would end a plain C string at once.
  f.write(QByteArray("\0\0\0\x14" "ftypqt  \0\0\0\0qt  ", 20));
  f.close();

  EXPECT_EQ(typeOfFile(png), QStringLiteral("image/png"));
  EXPECT_EQ(typeOfFile(mov), QStringLiteral("video/quicktime"));
  EXPECT_EQ(typeOfFile(dir.path()), QStringLiteral("inode/directory"));
  // A missing file has no type, even though its extension would suggest one.
  EXPECT_TRUE(typeOfFile(dir.filePath(QStringLiteral("nothing.png"))).isNull());

  // The kind may be a uniform type identifier or a MIME type. A folder is an item of its own that
  // does not count as data, SVG conforms to XML, its parent type, and an empty type conforms to
  // nothing.
  struct Case {
    const char* type;
    const char* kind;
    bool conforms;
  } cases[] = {
      {"image/png", "public.image", true},   {"image/png", "public.movie", false},
      {"video/quicktime", "public.movie", true}, {"video/quicktime", "com.apple.quicktime-movie", true},
      {"video/mp4", "public.audiovisual-content", true}, {"audio/mpeg", "public.audio", true},
      {"inode/directory", "public.folder", true}, {"inode/directory", "public.data", false},
      {"image/svg+xml", "application/xml", true}, {"text/plain", "public.image", false},
      {"image/png", "public.item", true},    {"", "public.image", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(typeConformsTo(QString::fromLatin1(c.type), QString::fromLatin1(c.kind)), c.conforms)
        << c.type << " as " << c.kind;
}

TEST(Helpers, TimeTexts) {
  // Seconds are rounded down before the sign is split off: 75.9 gives 75, but −75.2 gives −76 and
  // so "-01:16". The short form drops the hours when they are zero, and hours may grow past two
  // digits.
  struct Case {
    double seconds;
    bool shortForm;
    const char* text;
  } cases[] = {
      {75.9, true, "01:15"},     {75.9, false, "00:01:15"}, {3725, true, "01:02:05"},
      {-75.2, true, "-01:16"},   {-1.5, false, "-00:00:02"}, {0, true, "00:00"},
      {360000, true, "100:00:00"}, {59.999, true, "00:59"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hoursMinutesSecondsFromTime(c.seconds, c.shortForm), QString::fromLatin1(c.text))
        << c.seconds << (c.shortForm ? " short" : "");

  // The last part is hundredths of a second, so 0.25 gives 25. Here a negative time is cut towards
  // zero and the parts keep their own signs: −75.25 is −1 minute, −15 seconds and −25 hundredths.
  struct FrameCase {
    double seconds;
    const char* text;
  } frames[] = {
      {3725.25, "01:02:05.25"}, {0, "00:00:00.00"}, {59.5, "00:00:59.50"}, {-75.25, "00:-1:-15.-25"},
  };
  for (const FrameCase& c : frames)
    EXPECT_EQ(hoursMinutesSecondsFramesFromTime(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
  // Values that are not finite do not crash.
  EXPECT_FALSE(hoursMinutesSecondsFromTime(std::nan(""), false).isEmpty());
  // This value is finite but far beyond a 64-bit integer. The test asks for some text, not for a
  // particular one.
  EXPECT_FALSE(hoursMinutesSecondsFramesFromTime(1e300).isEmpty());
}

TEST(Helpers, ExtensionListWords) {
  // A name counts when it stands as a whole word, with a blank or the end of the list on both
  // sides. In "XGL_A GL_A" the first hit follows an X, so the search has to go on to the second.
  // An empty name or one with a blank is never found.
  struct Case {
    const char* list;
    const char* name;
    bool found;
  } cases[] = {
      {"GL_EXT_foobar GL_EXT_foo", "GL_EXT_foo", true},  // first occurrence rejected
      {"GL_EXT_foobar GL_EXT_foo", "GL_EXT_fo", false},
      {"GL_A GL_B GL_C", "GL_B", true},
      {"GL_A GL_B GL_C", "GL_C", true},
      {"GL_A GL_B GL_C", "GL_", false},
      {"XGL_A GL_A", "GL_A", true},
      {"XGL_A", "GL_A", false},
      {"GL_A GL_B", "GL_A GL_B", false},  // a name with a blank
      {"GL_A", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(queryExtensionOpenGL(c.list, c.name), c.found) << c.name << " in " << c.list;
}

TEST(Helpers, MoveToTrash) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("old.txt"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("bye");
  f.close();
  EXPECT_TRUE(moveToTrash(path));
  EXPECT_FALSE(QFile::exists(path));
  // In the data folder's trash (the test-mode folder), not beside the working directory.
  const QString trash =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
  EXPECT_TRUE(QFile::exists(trash + QStringLiteral("/files/old.txt")));
  EXPECT_FALSE(QFile::exists(QStringLiteral("files/old.txt")));
  // Removing the trashed file and its info record leaves the name old.txt free for the next run; a
  // leftover would make the trash pick another name.
  QFile::remove(trash + QStringLiteral("/files/old.txt"));
  QFile::remove(trash + QStringLiteral("/info/old.txt.trashinfo"));
  EXPECT_FALSE(moveToTrash(path));  // nothing there any more
}

TEST(Helpers, ScreenNamesComeFromTheProgramsScreenService) {
  // Without a service (the model alone) no screen has a name.
  EXPECT_TRUE(screenNameForDisplay(1).isNull());
  compositionServices().screenNameForDisplay = [](quint32 id) {
    return id == 7 ? QStringLiteral("Studio Display") : QString(QStringLiteral(""));
  };
  EXPECT_EQ(screenNameForDisplay(7), QStringLiteral("Studio Display"));
  EXPECT_TRUE(screenNameForDisplay(8).isNull());  // an empty name reads as none
  // The services are shared by the whole program, so a name service left in place would reach
  // later tests. The checks above are EXPECTs, which carry on after a failure, so this line is
  // still reached.
  compositionServices() = CompositionServices();
}

}  // namespace
}  // namespace tvx
