#pragma once
// The user's keychain: generic passwords by service and account.
//
// Keychain::shared() is the login keychain, the default collection of the Secret Service on
// the session bus (libsecret); tests put a MemoryKeychain in its place. Without a Secret
// Service nothing is stored or found: isAvailable() answers NO and one log line says so.
// Passwords are handed over and kept only in memory; they are never logged.

#include <QHash>
#include <QPair>
#include <QString>
#include <memory>
#include <optional>

namespace tvx::security {

class Keychain {
 public:
  virtual ~Keychain() = default;
  // A Secret Service runs or can be started on the session bus.
  virtual bool isAvailable() = 0;
  // The password of the item with these attributes, or nothing.
  virtual std::optional<QString> findGenericPassword(const QString& service, const QString& account) = 0;
  // Adds the item (an item with the same service and account is replaced). False when nothing
  // was stored.
  virtual bool addGenericPassword(const QString& service, const QString& account, const QString& password) = 0;
  // Removes the item; false when there was none or it could not be removed.
  virtual bool deleteGenericPassword(const QString& service, const QString& account) = 0;

  // The login keychain unless a test set another (nullptr restores it). Main thread.
  static Keychain& shared();
  static void setShared(Keychain* keychain);
};

// The Secret Service keychain (libsecret), as shared() answers it.
std::unique_ptr<Keychain> makeSecretServiceKeychain();

// Items in memory, for tests.
class MemoryKeychain : public Keychain {
 public:
  bool isAvailable() override { return available; }
  std::optional<QString> findGenericPassword(const QString& service, const QString& account) override;
  bool addGenericPassword(const QString& service, const QString& account, const QString& password) override;
  bool deleteGenericPassword(const QString& service, const QString& account) override;

  bool available = true;
  QHash<QPair<QString, QString>, QString> items;  // (service, account) -> password
  int adds = 0, deletes = 0, lookups = 0;
};

}  // namespace tvx::security
