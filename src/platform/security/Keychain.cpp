/*
 * Stores and finds passwords through the Secret Service with libsecret's blocking calls, or in a
 * hash table for tests. shared() picks which: the override if one is set, else a Secret Service
 * keychain made on first use. That one asks the session bus before each operation and logs
 * libsecret's errors instead of passing them on. A lookup therefore answers the same for a missing
 * service, a failed call and a missing item.
 */
#include "platform/security/Keychain.h"

// glib's headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

#include "platform/foundation/Log.h"

namespace tvx::security {

namespace {

constexpr const char* kSecretServiceName = "org.freedesktop.secrets";

// Generic passwords keyed by service and account, like the platform keychain's items.
const SecretSchema* genericPasswordSchema() {
  // With this flag libsecret compares the attributes but not the schema name, so an item with the
  // same service and account stored under another schema name matches too. The null entry ends the
  // attribute list.
  static const SecretSchema schema = {
      "com.quorvel.Tavolux.GenericPassword",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SecretSchemaAttributeType(0)}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

void logGError(const char* call, GError* error) {
  logLine(QStringLiteral("%1 error %2 (%3)")
              .arg(QLatin1String(call))
              .arg(error ? error->code : -1)
              .arg(error && error->message ? QString::fromUtf8(error->message) : QString()));
}

class SecretServiceKeychain : public Keychain {
 public:
  bool isAvailable() override {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    bool available = false;
    // A service that is not running may still be started by the bus on demand, so when the name
    // has no owner the activatable names count as well. Without a session bus the answer stays
    // false.
    if (bus) {
      const QDBusReply<bool> owned = bus->isServiceRegistered(QString::fromLatin1(kSecretServiceName));
      available = owned.isValid() && owned.value();
      if (!available) {
        const QDBusReply<QStringList> activatable = bus->activatableServiceNames();
        available = activatable.isValid() && activatable.value().contains(QString::fromLatin1(kSecretServiceName));
      }
    }
    // Logs the change to missing, not each call: missing, missing, back, missing gives two lines.
    if (!available && !reportedMissing_)
      logLine(QStringLiteral("keychain: no Secret Service (%1) on the session bus; passwords are not stored")
                  .arg(QLatin1String(kSecretServiceName)));
    reportedMissing_ = !available;
    return available;
  }

  std::optional<QString> findGenericPassword(const QString& service, const QString& account) override {
    if (!isAvailable()) return std::nullopt;
    GError* error = nullptr;
    // Named copies, because the call receives bare pointers into them. In its arguments the
    // attribute names must be those of the schema, and the null after the last pair ends the list.
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    gchar* password = secret_password_lookup_sync(genericPasswordSchema(), nullptr, &error, "service", s.constData(),
                                                  "account", a.constData(), nullptr);
    if (error) {
      logGError("secret_password_lookup_sync", error);
      g_error_free(error);
      return std::nullopt;
    }
    if (!password) return std::nullopt;
    QString result = QString::fromUtf8(password);
    secret_password_free(password);  // wipes the copy
    return result;
  }

  bool addGenericPassword(const QString& service, const QString& account, const QString& password) override {
    if (!isAvailable()) return false;
    GError* error = nullptr;
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    QByteArray p = password.toUtf8();
    // For people to read, not for matching: service "Mail" and account "ann" give "Mail (ann)".
    const QByteArray label = (service + QLatin1String(" (") + account + QLatin1Char(')')).toUtf8();
    const gboolean ok = secret_password_store_sync(genericPasswordSchema(), SECRET_COLLECTION_DEFAULT,
                                                   label.constData(), p.constData(), nullptr, &error, "service",
                                                   s.constData(), "account", a.constData(), nullptr);
    // Overwrites the UTF-8 copy once libsecret has finished with it, ahead of the error check so
    // that both outcomes pass here. The caller's QString is untouched.
    p.fill('\0');
    if (error) {
      logGError("secret_password_store_sync", error);
      g_error_free(error);
      return false;
    }
    return ok;
  }

  bool deleteGenericPassword(const QString& service, const QString& account) override {
    if (!isAvailable()) return false;
    GError* error = nullptr;
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    const gboolean removed = secret_password_clear_sync(genericPasswordSchema(), nullptr, &error, "service",
                                                        s.constData(), "account", a.constData(), nullptr);
    if (error) {
      logGError("secret_password_clear_sync", error);
      g_error_free(error);
      return false;
    }
    return removed;
  }

 private:
  bool reportedMissing_ = false;
};

Keychain* override_ = nullptr;

}  // namespace

std::unique_ptr<Keychain> makeSecretServiceKeychain() { return std::make_unique<SecretServiceKeychain>(); }

Keychain& Keychain::shared() {
  if (override_) return *override_;
  // Released from its unique_ptr so that no destructor runs at exit and late callers can still use
  // it. While an override is set, this line is not reached.
  static Keychain* login = makeSecretServiceKeychain().release();  // lives until the program ends
  return *login;
}

// The pointer is not owned: the caller keeps the object alive until it sets another or nullptr.
// References already taken from shared() do not change.
void Keychain::setShared(Keychain* keychain) { override_ = keychain; }

std::optional<QString> MemoryKeychain::findGenericPassword(const QString& service, const QString& account) {
  // Counted before the availability check, so tests also see refused attempts; adds and deletes
  // work the same way.
  ++lookups;
  if (!available) return std::nullopt;
  auto it = items.constFind({service, account});
  if (it == items.constEnd()) return std::nullopt;
  return *it;
}

bool MemoryKeychain::addGenericPassword(const QString& service, const QString& account, const QString& password) {
  ++adds;
  if (!available) return false;
  items.insert({service, account}, password);
  return true;
}

bool MemoryKeychain::deleteGenericPassword(const QString& service, const QString& account) {
  ++deletes;
  if (!available) return false;
  return items.remove({service, account}) > 0;
}

}  // namespace tvx::security
