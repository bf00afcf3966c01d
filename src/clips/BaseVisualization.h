#pragma once
// Named drawing styles for mouse clicks and texts, and the controllers that keep them.
//
// A style (`BaseVisualization`) has a name, a globally unique identifier and two flags: built
// into the program ("tavoluxOwn") and "a composition's own copy" (`isProjectCopy`, with the
// identifier of the style it was copied from). Styles live in three places:
//   * the built-in styles, made by the program;
//   * the user's styles, one list per kind kept as a keyed archive in the user defaults under
//     the kind's key ("mouseVisualizations", "textVisualizations");
//   * a composition's own copies, kept and archived by its objects container.
//
// One controller per kind (`BaseVisualizationController` subclasses) holds the built-in and
// the user's styles. Every edit reaches the user defaults when it is made: the controller
// observes the styles of its list and writes the list again after any change of what a style
// archives, and after every addition and removal (the defaults write their file shortly after;
// `synchronize` writes it at once). The list is never empty: when its last style is removed,
// or when the defaults hold nothing usable, the built-in styles are made again.
//
// Main thread only.

#include <QList>
#include <QString>
#include <QStringList>

#include "clips/VisualizationMenu.h"
#include "platform/foundation/Object.h"

namespace tvx {

class CompositionDocument;
class UserDefaults;

class BaseVisualization : public Object {
  TVX_OBJECT(BaseVisualization, Object)
 public:
  // A new identifier; both flags NO; no name and no original identifier.
  void init() override;
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool initWithCoder(KeyedUnarchiver& coder) override;

  // A new style of the receiver's class made with init (so with a new identifier), with the
  // receiver's name and not built-in. Subclasses copy their own fields after this.
  virtual Ref<BaseVisualization> copy() const;
  template <class T> Ref<T> copyAs() const { return std::dynamic_pointer_cast<T>(copy()); }

  QString name() const { return name_; }
  void setName(const QString& name) { setAndNotify(name_, name, QStringLiteral("name")); }
  QString uid() const { return uid_; }
  void setUid(const QString& uid) { setAndNotify(uid_, uid, QStringLiteral("uid")); }
  bool isTavoluxOwn() const { return tavoluxOwn_; }
  void setIsTavoluxOwn(bool own) { setAndNotify(tavoluxOwn_, own, QStringLiteral("tavoluxOwn")); }
  bool isProjectCopy() const { return isProjectCopy_; }
  void setIsProjectCopy(bool copy) { setAndNotify(isProjectCopy_, copy, QStringLiteral("isProjectCopy")); }
  QString originalVisualizationUID() const { return originalVisualizationUID_; }
  void setOriginalVisualizationUID(const QString& uid) {
    setAndNotify(originalVisualizationUID_, uid, QStringLiteral("originalVisualizationUID"));
  }

  // "<Class: address> name: … uid: … originalUID: …"
  virtual QString description() const;
  // The key paths whose changes are edits of what the style archives (the controllers write
  // the defaults when one changes).
  virtual QStringList archivedKeyPaths() const;

  static QString globallyUniqueString();

 private:
  QString name_;
  QString uid_;
  bool tavoluxOwn_ = false;
  bool isProjectCopy_ = false;
  QString originalVisualizationUID_;
};

// Styles sorted by name ascending (stable for equal names).
QList<Ref<BaseVisualization>> sortedByName(QList<Ref<BaseVisualization>> styles);

class BaseVisualizationController : public Object {
  TVX_OBJECT(BaseVisualizationController, Object)
 public:
  ~BaseVisualizationController() override;
  // Over the standard user defaults.
  void init() override;
  // Over `defaults`, which outlive the controller: reads the kind's list from them (an empty
  // or unreadable entry gives the built-in styles, which are not written until the next edit).
  virtual void initWithDefaults(UserDefaults* defaults);

  // The controller initialised last, of whatever kind; one of this base class when none was.
  static Ref<BaseVisualizationController> sharedInstance();

  // ---- per kind
  virtual QString userDefaultsKey() const { return QString(); }
  virtual const ClassInfo& visualizationClass() const { return BaseVisualization::staticClass(); }
  virtual void generateStandardVisualizations() {}
  // The composition's own styles of this kind (after dropping those no object needs).
  virtual QList<Ref<BaseVisualization>> visualizationsDocument(const Ref<CompositionDocument>& document) const;

  // ---- the list
  UserDefaults* defaults() const { return defaults_; }
  const QList<Ref<BaseVisualization>>& visualizations() const { return visualizations_; }
  const QList<Ref<BaseVisualization>>& availableVisualizations() const { return visualizations_; }
  // Built-in styles / the user's styles (neither built-in nor project copies), by name.
  QList<Ref<BaseVisualization>> visualizationsTavoluxOwn() const;
  QList<Ref<BaseVisualization>> visualizationsUser() const;
  // The style at the index; the first style for an index outside the list.
  Ref<BaseVisualization> visualizationAtIndex(qsizetype index) const;
  // A new style of the kind with its initial values, appended.
  Ref<BaseVisualization> addNewVisualization();
  // Append / remove (identity), announcing the change of "visualizations". Removing the last
  // style brings the built-in styles back.
  void addVisualization(const Ref<BaseVisualization>& style);
  void removeVisualization(const Ref<BaseVisualization>& style);
  // The indexed operations of "visualizations" (announced; no write of the defaults).
  void insertVisualizationAtIndex(const Ref<BaseVisualization>& style, qsizetype index);
  void removeVisualizationAtIndex(qsizetype index);
  // A copy with a new identifier, neither built-in nor a project copy, appended.
  Ref<BaseVisualization> copyOfVisualization(const Ref<BaseVisualization>& style);
  // A project copy (new identifier, the style's identifier as original), not added.
  Ref<BaseVisualization> projectCopyOfVisualization(const Ref<BaseVisualization>& style) const;
  // Writes the list into the defaults and the defaults to their file now; false when the
  // list cannot be archived or the file cannot be written.
  bool synchronize();

  // ---- menus
  // "Visualizations": the built-in group, a separator, the user's group, a separator and the
  // document's group; each a disabled title item followed by one item per style (indented,
  // represented object = the style, with the action and target). Items are not auto-enabled.
  MenuDescription visualizationsMenuForDocument(const Ref<CompositionDocument>& document, const MenuAction& action,
                                                const void* target) const;
  static void addVisualizations(const QList<Ref<BaseVisualization>>& styles, MenuDescription& menu,
                                const QString& title, const void* target, const MenuAction& action);

  // The classes a style archive may hold.
  static QList<const ClassInfo*> archiveClasses();

  void observeValueForKeyPath(const QString& keyPath, Object* object, const KeyValueChange& change,
                              void* context) override;

 protected:
  // Writes the list's archive into the defaults (their file follows on its own); false when it
  // cannot be archived. Nothing while writes are held back.
  bool storeVisualizations();
  // Holds back the writes of edits made while it lives (making the built-in styles).
  class QuietWrites {
   public:
    explicit QuietWrites(BaseVisualizationController& c) : c_(c) { ++c_.quiet_; }
    ~QuietWrites() { --c_.quiet_; }

   private:
    BaseVisualizationController& c_;
  };

 private:
  void loadVisualizations();
  void observe(BaseVisualization& style);
  void stopObserving(BaseVisualization& style);

  UserDefaults* defaults_ = nullptr;
  QList<Ref<BaseVisualization>> visualizations_;
  int quiet_ = 0;
};

}  // namespace tvx
