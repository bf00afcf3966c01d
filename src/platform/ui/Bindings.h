#pragma once
// Bindings of view values to key paths of model objects, and named value transformers.
//
// A view that exposes a binding (the image browser's "selectedIndexes") keeps a Bindings
// table. bind() connects a binding name to an observed object and key path with options;
// "NSValueTransformerName" in the options names a registered transformer. While bound, a change
// of the observed key path reaches the view through its update function (forward transformed);
// the view pushes its own changes back with pushValue (reverse transformed when the transformer
// allows it). The observed object is held weakly: a binding to an object that is gone is
// unbound.

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "platform/foundation/Object.h"

namespace tvx::ui {

inline const char* const kValueTransformerNameBindingOption = "NSValueTransformerName";

class ValueTransformer {
 public:
  virtual ~ValueTransformer() = default;
  virtual QVariant transformedValue(const QVariant& value) const = 0;
  virtual bool allowsReverseTransformation() const { return false; }
  virtual QVariant reverseTransformedValue(const QVariant& value) const { return value; }

  // Registered transformers by name (main thread).
  static void setValueTransformer(const QString& name, std::shared_ptr<ValueTransformer> transformer);
  static std::shared_ptr<ValueTransformer> valueTransformerForName(const QString& name);
};

struct BindingInfo {
  WeakRef<Object> observedObject;
  QString keyPath;
  QVariantMap options;
  std::shared_ptr<ValueTransformer> transformer() const;
};

class Bindings {
 public:
  // `update` receives the bound value (forward transformed) when the model changes.
  using UpdateFunction = std::function<void(const QVariant& value)>;

  Bindings() = default;
  ~Bindings();
  Bindings(const Bindings&) = delete;
  Bindings& operator=(const Bindings&) = delete;

  // Declares a binding name of the view and what it does with incoming values.
  void expose(const QString& binding, UpdateFunction update);
  // Connects a binding (replacing an earlier one) and sends the current value to the view.
  void bind(const QString& binding, const Ref<Object>& observed, const QString& keyPath,
            const QVariantMap& options = {});
  void unbind(const QString& binding);
  // The binding's connection, or nullptr when it is not bound (or the object is gone).
  const BindingInfo* infoForBinding(const QString& binding) const;

  // Sets `value` (reverse transformed where the transformer allows it) at the bound key path
  // when it differs from the bound value. Nothing when the binding is not bound.
  void pushValue(const QString& binding, const QVariant& value);

 private:
  struct Entry {
    UpdateFunction update;
    BindingInfo info;
    bool bound = false;
    bool pushing = false;
  };
  void observe(const QString& binding, Entry& e);
  QHash<QString, std::shared_ptr<Entry>> entries_;
};

}  // namespace tvx::ui
