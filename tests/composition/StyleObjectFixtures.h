#pragma once
// A document fixture with style controllers of its own and text objects placed in it; for the
// tests of the objects that draw with styles and of the composition's style copies.

#include "../clips/StyleFixtures.h"
#include "CompositionFixtures.h"
#include "composition/CompositionArchiving.h"
#include "composition/CompositionTextObject.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"

namespace tvx::test {

class StyleDocumentFixture : public DocumentFixture {
 protected:
  void SetUp() override {
    styles = std::make_unique<StyleDefaults>();
    DocumentFixture::SetUp();
  }
  void TearDown() override {
    DocumentFixture::TearDown();
    styles.reset();
  }
  // A new text object from start to end, added to the container.
  Ref<CompositionTextObject> textObject(double start = 0, double end = 4) {
    auto o = alloc<CompositionTextObject>();
    o->initWithCompositionObjectsContainer(container);
    o->setStartTimeEndTime(CompositionTime(start), CompositionTime(end));
    container->addObject(o);
    return o;
  }
  // A user style of the text kind in the pinned font.
  Ref<TextVisualization> userTextStyle(const QString& name, double points = 20) {
    auto s = std::dynamic_pointer_cast<TextVisualization>(styles->text->addNewVisualization());
    s->setName(name);
    s->setFont(dejaVu(points));
    return s;
  }

  // The container's archive, and a container read back from one.
  QByteArray archive() const {
    QString error;
    QByteArray data = archivedDataWithRootObject(container, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return data;
  }
  static Ref<CompositionObjectsContainer> unarchive(const QByteArray& data, QString* error = nullptr) {
    QString why;
    auto c = objectFromVariant<CompositionObjectsContainer>(
        unarchiveObjectWithData(data, compositionArchiveClasses(), &why));
    EXPECT_TRUE(c || error) << why.toStdString();
    if (error) *error = why;
    return c;
  }

  std::unique_ptr<StyleDefaults> styles;
};

// Edits the dictionaries of one class in an archive's $objects.
inline QByteArray editArchive(const QByteArray& data, const QString& className,
                              const std::function<void(QVariantMap&)>& change) {
  QVariantMap root = PropertyList::read(data).toMap();
  QVariantList objects = root.value(QStringLiteral("$objects")).toList();
  for (QVariant& o : objects) {
    QVariantMap dict = o.toMap();
    const QVariant uid = dict.value(QStringLiteral("$class"));
    if (!uid.canConvert<PropertyListUid>()) continue;
    const QVariantMap cls = objects.value(qsizetype(uid.value<PropertyListUid>().value)).toMap();
    if (cls.value(QStringLiteral("$classname")).toString() != className) continue;
    change(dict);
    o = dict;
  }
  root.insert(QStringLiteral("$objects"), objects);
  return PropertyList::write(root, PropertyListFormat::Binary);
}

}  // namespace tvx::test
