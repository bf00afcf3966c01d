/*
 * Keeps one domain's settings in memory and merges them with a property-list file that other
 * programs may change too. A new value is normalised, put in the `stored` map and written after a
 * short delay; getters look in `stored` first, then in `registered`, and convert what they find.
 * Each write reads the file again, lays the keys changed here over it and announces what else
 * differs. The state sits in a reference-counted Impl that timers and the list of live instances
 * hold weakly, so neither keeps a destroyed instance alive. Change handlers run without the value
 * mutex held, because they may read settings.
 */
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/System.h"
#include "platform/foundation/VariantNumber.h"

namespace tvx {

namespace {

// Changes within this many seconds share one write.
constexpr double kWriteDelay = 1.0;

}  // namespace

// Has to be owned by a shared_ptr, since scheduleWrite and announceLater call weak_from_this.
// Where both locks are needed, writeMutex is taken before mutex; taking them the other way round
// could deadlock with write().
struct UserDefaults::Impl : std::enable_shared_from_this<UserDefaults::Impl> {
  QString domain;
  QString path;
  mutable QMutex mutex;  // guards the maps and flags
  QVariantMap stored;
  QVariantMap registered;
  // Says that a write is due. It is cleared when the snapshot is taken, whereas changedKeys lasts
  // until the file has really been written.
  bool dirty = false;
  QSet<QString> changedKeys;  // keys set or removed here since the last write
  bool damagedFile = false;  // the file could not be read; it is set aside before the next write
  QMutex writeMutex;         // one write at a time
  std::vector<std::pair<const void*, ChangeHandler>> handlers;  // main thread only

  // The caller must hold `mutex`. A stored value hides the registered one even when the two are
  // equal.
  QVariant visible(const QString& key) const {
    auto it = stored.constFind(key);
    return it != stored.constEnd() ? it.value() : registered.value(key);
  }

  // Takes no lock, because the constructor calls it before enlist makes the instance reachable
  // from elsewhere. A missing file is the normal first start and does not count as damaged.
  void load() {
    if (!QFile::exists(path)) return;
    QString error;
    const QVariant root = PropertyList::readFile(path, &error);
    if (root.metaType().id() == QMetaType::QVariantMap) {
      stored = root.toMap();
      return;
    }
    damagedFile = true;
    logLine(QStringLiteral("user defaults of %1 could not be read, starting empty: %2")
                .arg(domain, error.isEmpty() ? QStringLiteral("no dictionary at the root") : error));
  }

  // Writes the stored values when they changed. Other programs write some domains too (the
  // maker's shared ones), so the file is read again first: its values win for every key this
  // instance did not change since its last write, and the merged result is what gets written.
  bool write() {
    // Held from reading the file to replacing it, so two threads cannot interleave their read,
    // merge and write steps.
    QMutexLocker writing(&writeMutex);
    QVariantMap disk;
    bool haveDisk = false;
    if (QFile::exists(path)) {
      const QVariant root = PropertyList::readFile(path);
      haveDisk = root.metaType().id() == QMetaType::QVariantMap;
      if (haveDisk) disk = root.toMap();
    }
    QVariantMap snapshot;
    QStringList changedOnDisk;
    bool mustWrite = false;
    bool setAside = false;
    {
      // The file is read before this lock is taken, so getters and setters do not wait for the
      // disk. A key set in between is already in changedKeys and still wins the merge.
      QMutexLocker lock(&mutex);
      if (haveDisk && !damagedFile) {
        QVariantMap merged = disk;
        // Example: stored is {a:1, b:2}, a is set to 5 here, and another program writes {a:1,
        // b:3}. The merge gives {a:5, b:3} and only b is announced. A changed key that is no
        // longer in stored was removed here, so it leaves the merged map too.
        for (const QString& key : std::as_const(changedKeys)) {
          auto it = stored.constFind(key);
          if (it != stored.constEnd())
            merged.insert(key, it.value());
          else
            merged.remove(key);
        }
        for (auto it = merged.constBegin(); it != merged.constEnd(); ++it)
          if (!stored.contains(it.key()) || stored.value(it.key()) != it.value()) changedOnDisk.append(it.key());
        // The loop above finds new and differing keys; this one finds keys that another program
        // removed from the file.
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
          if (!merged.contains(it.key())) changedOnDisk.append(it.key());
        stored = merged;
      }
      // Clearing the flag together with taking the snapshot means that a value set while the file
      // is being written raises it again and is not mistaken for written.
      if (dirty) {
        mustWrite = true;
        snapshot = stored;
        dirty = false;
        setAside = damagedFile;
        damagedFile = false;
      }
    }
    // Comes after the mutex is released: handlers may call getters, which lock it, and it is not
    // recursive. The new values are already in place, so both the prior and the later call see
    // them.
    announce(changedOnDisk);
    if (!mustWrite) return true;
    if (setAside) {
      // Keep what could not be read instead of overwriting it.
      const QString aside = path + QStringLiteral(".damaged");
      // QFile::rename does not replace an existing file, so an earlier set-aside copy has to go
      // first. Only the latest one is kept.
      QFile::remove(aside);
      if (!QFile::rename(path, aside)) logLine(QStringLiteral("cannot set aside %1").arg(path));
    }
    QString error;
    if (PropertyList::writeFile(path, snapshot, PropertyListFormat::Binary, &error)) {
      QMutexLocker lock(&mutex);
      // When dirty is set again, some key changed after the snapshot. Which one is not recorded,
      // so the whole set stays; the extra keys merely win the next merge as well.
      if (!dirty) changedKeys.clear();
      return true;
    }
    logLine(QStringLiteral("user defaults of %1 could not be written: %2").arg(domain, error));
    QMutexLocker lock(&mutex);
    // changedKeys was left alone, so the next write merges and saves the same changes again.
    dirty = true;
    return false;
  }

  void scheduleWrite() {
    // A weak pointer, so a pending timer does not prolong the instance's life; the destructor
    // writes for itself.
    std::weak_ptr<Impl> weak = weak_from_this();
    auto schedule = [weak] {
      // Each change starts its own timer. With changes at 0.0 s and 0.4 s, the timer at 1.0 s
      // writes both, and the one at 1.4 s finds dirty false and only merges what is on disk.
      Clock::current().schedule(kWriteDelay, [weak] {
        if (auto self = weak.lock()) self->write();
      });
    };
    if (isMainThread())
      schedule();
    else if (QCoreApplication::instance())
      performOnMainThread(schedule, false);
    // Without an application object the exit hook writes.
  }

  // Main thread only, as `handlers` has no lock. The later calls run through the keys backwards so
  // that the pairs nest: for a and b the order is a before, b before, b after, a after.
  void notify(const QStringList& keys, bool prior) {
    auto copy = handlers;  // a handler may add or remove handlers
    if (prior) {
      for (const QString& k : keys)
        for (auto& h : copy) h.second(k, true);
    } else {
      for (auto k = keys.rbegin(); k != keys.rend(); ++k)
        for (auto& h : copy) h.second(*k, false);
    }
  }

  // Tells the handlers about values that changed under them (read from the file).
  void announce(const QStringList& keys) {
    if (keys.isEmpty()) return;
    if (isMainThread()) {
      notify(keys, true);
      notify(keys, false);
    } else {
      announceLater(keys);
    }
  }

  // Without an application object nothing is announced. The keys are copied into the queued call,
  // and the weak pointer drops it if the instance has gone by then.
  void announceLater(const QStringList& keys) {
    if (!QCoreApplication::instance()) return;
    std::weak_ptr<Impl> weak = weak_from_this();
    performOnMainThread([weak, keys] {
      if (auto self = weak.lock()) {
        self->notify(keys, true);
        self->notify(keys, false);
      }
    }, false);
  }

  // An invalid value means removal. Off the main thread there is no call before the change; both
  // calls are queued after it.
  void set(const QString& key, const QVariant& value) {
    const bool main = isMainThread();
    {
      QMutexLocker lock(&mutex);
      auto it = stored.constFind(key);
      // Setting an equal value or removing an absent key ends here, with no write and no notice.
      // The comparison is with `stored` alone, so setting a value equal to the registered default
      // still stores it.
      if (value.isValid() ? (it != stored.constEnd() && it.value() == value) : it == stored.constEnd()) return;
    }
    // The lock is released around this call, so a handler can still read the old value through the
    // getters.
    if (main) notify({key}, true);
    {
      QMutexLocker lock(&mutex);
      if (value.isValid())
        stored.insert(key, value);
      else
        stored.remove(key);
      dirty = true;
      changedKeys.insert(key);
    }
    scheduleWrite();
    if (main)
      notify({key}, false);
    else
      announceLater({key});
  }
};

// ---- every live instance, for the quit and exit hooks ------------------------------------------------

namespace {

struct LiveInstances {
  QMutex mutex;
  std::vector<std::weak_ptr<UserDefaults::Impl>> list;
  bool exitHookInstalled = false;
  bool quitHookInstalled = false;
};

LiveInstances& live() {
  static LiveInstances* instances = new LiveInstances;  // outlives every static destructor
  return *instances;
}

void writeAllAtExit() { UserDefaults::synchronizeAll(); }

// Also drops the entries of destroyed instances, so the list does not grow with each instance ever
// made.
void enlist(const std::shared_ptr<UserDefaults::Impl>& impl) {
  LiveInstances& l = live();
  QMutexLocker lock(&l.mutex);
  std::erase_if(l.list, [](const std::weak_ptr<UserDefaults::Impl>& w) { return w.expired(); });
  l.list.push_back(impl);
  if (!l.exitHookInstalled) {
    l.exitHookInstalled = true;
    std::atexit(writeAllAtExit);
  }
  // An instance may be created before the application object exists. The flag then stays false,
  // and the next instance to enlist tries again; until then the exit hook covers the writing.
  if (!l.quitHookInstalled) {
    if (auto* app = QCoreApplication::instance()) {
      l.quitHookInstalled = true;
      QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { UserDefaults::synchronizeAll(); });
    }
  }
}

QString trimmedText(const QVariant& v) { return v.toString().trimmed(); }

bool isNumber(const QVariant& v) { return isNumericVariant(v); }

// Converting a double outside the qint64 range is undefined in C++, so the limits, just inside
// ±2^63, are checked first. 2.7 gives 2, -2.7 gives -2, 1e19 gives the maximum, and NaN or
// infinity gives 0.
qint64 toInteger(double d) {
  if (!std::isfinite(d)) return 0;
  if (d >= 9.2e18) return std::numeric_limits<qint64>::max();
  if (d <= -9.2e18) return std::numeric_limits<qint64>::min();
  return qint64(d);
}

}  // namespace

// Collects strong references under the list lock and writes after releasing it. A handler run by a
// write may create a UserDefaults, whose enlist needs that same lock.
void UserDefaults::synchronizeAll() {
  std::vector<std::shared_ptr<Impl>> instances;
  {
    LiveInstances& l = live();
    QMutexLocker lock(&l.mutex);
    for (auto& w : l.list)
      if (auto s = w.lock()) instances.push_back(std::move(s));
  }
  for (auto& i : instances) i->write();
}

UserDefaults& UserDefaults::standardUserDefaults() {
  // Never deleted, so it is still usable when the exit hook runs, and that hook makes its last
  // write.
  static UserDefaults* standard = new UserDefaults(QString::fromLatin1(kTavoluxBundleIdentifier));
  return *standard;
}

// The file is loaded before enlisting, so synchronizeAll cannot meet a half-filled instance.
UserDefaults::UserDefaults(const QString& domain) : d_(std::make_shared<Impl>()) {
  d_->domain = domain;
  d_->path = QDir(System::defaultsFolder(domain)).absoluteFilePath(domain + QStringLiteral(".plist"));
  d_->load();
  enlist(d_);
}

UserDefaults::~UserDefaults() { d_->write(); }

QString UserDefaults::domain() const { return d_->domain; }
QString UserDefaults::filePath() const { return d_->path; }

QVariant UserDefaults::objectForKey(const QString& key) const {
  QMutexLocker lock(&d_->mutex);
  return d_->visible(key);
}

bool UserDefaults::boolForKey(const QString& key) const {
  const QVariant v = objectForKey(key);
  if (v.metaType().id() == QMetaType::QString) {
    // As the platform reads text: YES, true or a number other than 0.
    const QString s = trimmedText(v);
    if (s.isEmpty()) return false;
    const QChar c = s.front();
    if (c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') || c == QLatin1Char('t')) return true;
    return s.toDouble() != 0;
  }
  return isNumber(v) && v.toDouble() != 0;
}

qint64 UserDefaults::integerForKey(const QString& key) const {
  const QVariant v = objectForKey(key);
  switch (v.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool:
      return v.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
      return toInteger(v.toDouble());
    case QMetaType::QString: {
      bool ok = false;
      // Whole numbers are parsed directly to keep all their digits, which a double could lose
      // above 2^53. "2.7" fails here and becomes 2 by way of the double; text that is no number
      // gives 0.
      const qint64 i = trimmedText(v).toLongLong(&ok);
      return ok ? i : toInteger(trimmedText(v).toDouble());
    }
    default:
      return 0;
  }
}

double UserDefaults::doubleForKey(const QString& key) const {
  const QVariant v = objectForKey(key);
  if (v.metaType().id() == QMetaType::QString) return trimmedText(v).toDouble();
  return isNumber(v) ? v.toDouble() : 0.0;
}

float UserDefaults::floatForKey(const QString& key) const { return float(doubleForKey(key)); }

QString UserDefaults::stringForKey(const QString& key) const {
  const QVariant v = objectForKey(key);
  if (v.metaType().id() == QMetaType::QString) return v.toString();
  // QVariant would turn a bool into "true" or "false"; here it answers as the number does.
  if (v.metaType().id() == QMetaType::Bool) return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
  if (isNumber(v)) return v.toString();
  return {};
}

QByteArray UserDefaults::dataForKey(const QString& key) const {
  const QVariant v = objectForKey(key);
  return v.metaType().id() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QVariantList UserDefaults::arrayForKey(const QString& key) const {
  const QVariant v = objectForKey(key);
  const int id = v.metaType().id();
  return id == QMetaType::QVariantList || id == QMetaType::QStringList ? v.toList() : QVariantList();
}

QStringList UserDefaults::stringArrayForKey(const QString& key) const {
  QStringList out;
  for (const QVariant& e : arrayForKey(key)) {
    if (e.metaType().id() != QMetaType::QString) return {};
    out.append(e.toString());
  }
  return out;
}

QVariantMap UserDefaults::dictionaryForKey(const QString& key) const {
  const QVariant v = objectForKey(key);
  return v.metaType().id() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QVariant UserDefaults::archivedObjectForKey(const QString& key, const QList<const ClassInfo*>& allowedClasses,
                                            QString* error) const {
  const QByteArray data = dataForKey(key);
  // Cleared before the early return, so a missing value gives null with an empty error, and only a
  // failed unarchiving leaves a message.
  if (error) error->clear();
  if (data.isEmpty()) return {};
  return unarchiveObjectWithData(data, allowedClasses, error);
}

void UserDefaults::setObject(const QVariant& value, const QString& key) {
  if (!value.isValid()) {
    d_->set(key, QVariant());
    return;
  }
  QString error;
  // A refused value leaves the key's previous value in place.
  const QVariant plain = PropertyList::normalized(value, &error);
  if (!plain.isValid()) {
    logLine(QStringLiteral("user defaults: the value for key %1 is refused: %2").arg(key, error));
    return;
  }
  d_->set(key, plain);
}

void UserDefaults::setBool(bool value, const QString& key) { setObject(QVariant(value), key); }
void UserDefaults::setInteger(qint64 value, const QString& key) { setObject(QVariant(qlonglong(value)), key); }
void UserDefaults::setDouble(double value, const QString& key) { setObject(QVariant(value), key); }
void UserDefaults::setFloat(float value, const QString& key) { setObject(QVariant(double(value)), key); }
void UserDefaults::setString(const QString& value, const QString& key) {
  // A null string removes the key, while an empty but non-null one is a value. The test is needed
  // because a QVariant holding a null QString is still valid.
  setObject(value.isNull() ? QVariant() : QVariant(value), key);
}
// Unlike setString, a null byte array does not remove the key, since the variant around it is
// valid.
void UserDefaults::setData(const QByteArray& value, const QString& key) { setObject(QVariant(value), key); }
void UserDefaults::setArray(const QVariantList& value, const QString& key) { setObject(QVariant(value), key); }
void UserDefaults::setDictionary(const QVariantMap& value, const QString& key) { setObject(QVariant(value), key); }

bool UserDefaults::setArchivedObject(const QVariant& value, const QString& key, QString* error) {
  QString why;
  const QByteArray data = archivedDataWithRootObject(value, &why);
  if (error) *error = why;
  if (data.isEmpty()) {
    logLine(QStringLiteral("user defaults: the value for key %1 cannot be archived: %2").arg(key, why));
    return false;
  }
  setObject(QVariant(data), key);
  return true;
}

void UserDefaults::removeObjectForKey(const QString& key) { d_->set(key, QVariant()); }

void UserDefaults::registerDefaults(const QVariantMap& values) {
  QVariantMap plain;
  for (auto it = values.begin(); it != values.end(); ++it) {
    QString error;
    QVariant v = PropertyList::normalized(it.value(), &error);
    if (v.isValid())
      plain.insert(it.key(), v);
    else
      logLine(QStringLiteral("user defaults: the initial value for key %1 is refused: %2").arg(it.key(), error));
  }
  QStringList changed;
  {
    QMutexLocker lock(&d_->mutex);
    // Only keys whose visible value will change are announced: a stored value hides the new
    // default, and an equal default changes nothing. Neither dirty nor changedKeys is touched, so
    // defaults stay out of the file.
    for (auto it = plain.begin(); it != plain.end(); ++it)
      if (!d_->stored.contains(it.key()) && d_->registered.value(it.key()) != it.value()) changed.append(it.key());
  }
  const bool main = isMainThread();
  if (main) d_->notify(changed, true);
  {
    QMutexLocker lock(&d_->mutex);
    d_->registered.insert(plain);
  }
  if (main)
    d_->notify(changed, false);
  else if (!changed.isEmpty())
    d_->announceLater(changed);
}

QVariantMap UserDefaults::registeredDefaults() const {
  QMutexLocker lock(&d_->mutex);
  return d_->registered;
}

QVariantMap UserDefaults::persistentDomain() const {
  QMutexLocker lock(&d_->mutex);
  return d_->stored;
}

QVariantMap UserDefaults::dictionaryRepresentation() const {
  QMutexLocker lock(&d_->mutex);
  QVariantMap all = d_->registered;
  // Inserting the stored map second lets its values replace registered ones: {a:1, b:2} registered
  // and {a:5} stored give {a:5, b:2}.
  all.insert(d_->stored);
  return all;
}

bool UserDefaults::synchronize() { return d_->write(); }

bool UserDefaults::hasUnsavedChanges() const {
  QMutexLocker lock(&d_->mutex);
  return d_->dirty;
}

void UserDefaults::addChangeHandler(const void* owner, ChangeHandler handler) {
  TVX_ASSERT(isMainThread(), "user-defaults change handlers are added on the main thread");
  d_->handlers.emplace_back(owner, std::move(handler));
}

// The owner pointer is only compared, not followed, and all handlers added under it go at once. As
// `handlers` has no lock, this belongs on the main thread too.
void UserDefaults::removeChangeHandlers(const void* owner) {
  std::erase_if(d_->handlers, [owner](const auto& h) { return h.first == owner; });
}

}  // namespace tvx
