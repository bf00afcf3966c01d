#pragma once
// User defaults: the settings of one domain (a bundle identifier), kept as a binary property
// list "<domain>.plist" in System::defaultsFolder(domain).
//
// A value set here is visible at once and reaches the file on its own: a change schedules a
// write a moment later (changes in between share it), and every instance still holding
// changes writes them when the application is about to quit, when it is destroyed and when the
// program exits, so nothing set is lost when the program quits. Values registered with
// registerDefaults are the answers for keys that hold no stored value; they are never written.
//
// Values are property-list values (PropertyList.h); anything else (objects, colours, fonts) is
// stored as its keyed archive with setArchivedObject. Getters convert like the platform's:
// boolForKey of the string "YES" is true, integerForKey of 2.7 is 2, a missing or unfitting
// value answers 0 / NO / null.
//
// Reading and writing values is safe from any thread; change handlers run on the main thread.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

namespace tvx {

class ClassInfo;

class UserDefaults {
 public:
  // The program's own domain, "com.quorvel.Tavolux". Lives until the program ends.
  static UserDefaults& standardUserDefaults();

  explicit UserDefaults(const QString& domain);
  ~UserDefaults();  // writes pending changes
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  QString domain() const;
  QString filePath() const;

  // The stored value, else the registered one, else null.
  QVariant objectForKey(const QString& key) const;
  bool boolForKey(const QString& key) const;
  qint64 integerForKey(const QString& key) const;
  double doubleForKey(const QString& key) const;
  float floatForKey(const QString& key) const;
  QString stringForKey(const QString& key) const;  // numbers answer their text
  QByteArray dataForKey(const QString& key) const;
  QVariantList arrayForKey(const QString& key) const;
  QStringList stringArrayForKey(const QString& key) const;  // empty unless every element is a string
  QVariantMap dictionaryForKey(const QString& key) const;
  // The value stored as a keyed archive; null (and `error`, when the data is not a usable
  // archive) otherwise.
  QVariant archivedObjectForKey(const QString& key, const QList<const ClassInfo*>& allowedClasses,
                                QString* error = nullptr) const;

  // A null value removes the key. A value that is not a property list is refused (logged).
  void setObject(const QVariant& value, const QString& key);
  void setBool(bool value, const QString& key);
  void setInteger(qint64 value, const QString& key);
  void setDouble(double value, const QString& key);
  void setFloat(float value, const QString& key);
  void setString(const QString& value, const QString& key);
  void setData(const QByteArray& value, const QString& key);
  void setArray(const QVariantList& value, const QString& key);
  void setDictionary(const QVariantMap& value, const QString& key);
  // Stores the value's keyed archive (KeyedArchiver.h); false (and `error`) when it cannot be
  // archived.
  bool setArchivedObject(const QVariant& value, const QString& key, QString* error = nullptr);
  void removeObjectForKey(const QString& key);

  // Initial values; a stored value overrides them. Later registrations add to earlier ones.
  void registerDefaults(const QVariantMap& values);
  QVariantMap registeredDefaults() const;
  // Stored values only / stored values over registered ones.
  QVariantMap persistentDomain() const;
  QVariantMap dictionaryRepresentation() const;

  // Reads the file again, where other programs may have written (their values win for every key
  // this instance did not change since its last write), then writes pending changes. False when
  // the file could not be written. Every scheduled write merges the same way.
  bool synchronize();
  bool hasUnsavedChanges() const;

  // Runs `handler` around every change of a key's visible value: with prior true before the
  // change, with prior false after it. On the main thread; a change made on another thread is
  // announced there afterwards (both calls then come after the change).
  using ChangeHandler = std::function<void(const QString& key, bool prior)>;
  void addChangeHandler(const void* owner, ChangeHandler handler);
  void removeChangeHandlers(const void* owner);

  // Writes the pending changes of every instance (the exit and quit hooks call it).
  static void synchronizeAll();

  struct Impl;

 private:
  std::shared_ptr<Impl> d_;
};

}  // namespace tvx
