/*
 * Carries values between a view and the key paths of observed objects. Changes in a model arrive
 * through an observer, pass the transformer and reach the view's update function; pushValue()
 * takes the opposite way and mutes that function for the binding while it writes. Each binding
 * name has one entry, which outlives unbind() so that the update function given to expose() serves
 * the next bind().
 */
#include "platform/ui/Bindings.h"

namespace tvx::ui {

namespace {
QHash<QString, std::shared_ptr<ValueTransformer>>& transformers() {
  // Built on first use, so transformers can be registered even during static initialisation.
  static QHash<QString, std::shared_ptr<ValueTransformer>> table;
  return table;
}
}  // namespace

void ValueTransformer::setValueTransformer(const QString& name, std::shared_ptr<ValueTransformer> transformer) {
  if (transformer)
    transformers().insert(name, std::move(transformer));
  else
    transformers().remove(name);
}

std::shared_ptr<ValueTransformer> ValueTransformer::valueTransformerForName(const QString& name) {
  return transformers().value(name);
}

std::shared_ptr<ValueTransformer> BindingInfo::transformer() const {
  const QString name = options.value(QString::fromLatin1(kValueTransformerNameBindingOption)).toString();
  return name.isEmpty() ? nullptr : ValueTransformer::valueTransformerForName(name);
}

Bindings::~Bindings() {
  // The observer callbacks capture this, so they must be removed before the table goes. unbind()
  // erases no entry, which keeps the iterator valid.
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if (it.value()->bound) unbind(it.key());
}

void Bindings::expose(const QString& binding, UpdateFunction update) {
  auto& e = entries_[binding];
  if (!e) e = std::make_shared<Entry>();
  e->update = std::move(update);
}

void Bindings::observe(const QString& binding, Entry& e) {
  Ref<Object> object = e.info.observedObject.lock();
  if (!object) return;
  QVariant value = object->valueForKeyPath(e.info.keyPath);
  // Looked up by name for each change, so a transformer registered after bind() takes effect from
  // the next change on.
  if (auto t = e.info.transformer()) value = t->transformedValue(value);
  if (e.update && !e.pushing) e.update(value);
}

void Bindings::bind(const QString& binding, const Ref<Object>& observed, const QString& keyPath,
                    const QVariantMap& options) {
  unbind(binding);
  auto& slot = entries_[binding];
  if (!slot) slot = std::make_shared<Entry>();
  std::shared_ptr<Entry> e = slot;
  e->info = BindingInfo{observed, keyPath, options};
  e->bound = true;
  std::weak_ptr<Entry> weak = e;
  // The entry's address identifies the observer, and unbind() must pass the same address and key
  // path. The callback holds the entry weakly, so it does not keep it alive.
  observed->addObserver(e.get(), keyPath, ObservingNew, nullptr,
                        [this, binding, weak](const QString&, Object*, const KeyValueChange& change, void*) {
                          if (change.isPrior) return;
                          if (auto entry = weak.lock()) observe(binding, *entry);
                        });
  // Sends the present value, so expose() has to come before bind() for the view to receive it.
  observe(binding, *e);
}

void Bindings::unbind(const QString& binding) {
  auto it = entries_.find(binding);
  if (it == entries_.end() || !it.value()->bound) return;
  Entry& e = *it.value();
  if (Ref<Object> object = e.info.observedObject.lock()) object->removeObserver(&e, e.info.keyPath);
  e.bound = false;
  e.info = {};
}

const BindingInfo* Bindings::infoForBinding(const QString& binding) const {
  auto it = entries_.constFind(binding);
  if (it == entries_.constEnd() || !it.value()->bound || it.value()->info.observedObject.expired()) return nullptr;
  return &it.value()->info;
}

void Bindings::pushValue(const QString& binding, const QVariant& value) {
  auto it = entries_.find(binding);
  if (it == entries_.end() || !it.value()->bound) return;
  // Holds the entry through the write below, which can run observers that change the table.
  std::shared_ptr<Entry> e = it.value();
  Ref<Object> object = e->info.observedObject.lock();
  if (!object) return;
  QVariant copy = value;
  auto t = e->info.transformer();
  if (t && t->allowsReverseTransformation()) copy = t->reverseTransformedValue(copy);
  const QVariant bound = object->valueForKeyPath(e->info.keyPath);
  // Two invalid values count as equal, and an invalid one differs from a valid one. Stopping on
  // equal values saves observers a needless notice.
  const bool differ = bound.isValid() != copy.isValid() || (bound.isValid() && bound != copy);
  if (!differ) return;
  e->pushing = true;
  object->setValueForKeyPath(copy, e->info.keyPath);
  e->pushing = false;
}

}  // namespace tvx::ui
