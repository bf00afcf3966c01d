#pragma once
// The shared defaults controller: every user-defaults key as the key path "values.<key>", for
// bindings and key-value observers. `values` is a proxy object whose keys are the defaults'
// keys: reading one answers the stored value, else the registered or initial one; setting one
// stores it; every change of a key's value (through the proxy or through UserDefaults itself)
// is announced to observers of "values.<key>" with will/did notices.

#include <QVariantMap>

#include "platform/foundation/Object.h"

namespace tvx {

class UserDefaults;
class UserDefaultsController;

// The `values` proxy of a controller.
class UserDefaultsValues : public Object {
  TVX_OBJECT(UserDefaultsValues, Object)
 public:
  QVariant valueForUndefinedKey(const QString& key) const override;
  void setValueForUndefinedKey(const QVariant& value, const QString& key) override;

 private:
  friend class UserDefaultsController;
  UserDefaultsController* controller_ = nullptr;  // the owner
};

class UserDefaultsController : public Object {
  TVX_OBJECT(UserDefaultsController, Object)
 public:
  // Over the standard user defaults; made on first use and kept until the program ends.
  static const Ref<UserDefaultsController>& sharedUserDefaultsController();

  // Second phase of construction: the controller of `defaults`, which outlives it.
  void initWithDefaults(UserDefaults* defaults, const QVariantMap& initialValues = {});
  ~UserDefaultsController() override;

  UserDefaults* defaults() const { return defaults_; }
  Ref<UserDefaultsValues> values() const { return values_; }

  // Initial values answer for keys the defaults hold no value for. They are registered with
  // the defaults too, so that code reading UserDefaults directly sees the same values.
  QVariantMap initialValues() const { return initialValues_; }
  void setInitialValues(const QVariantMap& values);
  // Removes the stored values of the keys that have initial values.
  void revertToInitialValues();

 private:
  UserDefaults* defaults_ = nullptr;
  Ref<UserDefaultsValues> values_;
  QVariantMap initialValues_;
};

}  // namespace tvx
