#include "platform/foundation/UserDefaultsController.h"

#include "platform/foundation/UserDefaults.h"

namespace tvx {

TVX_DEFINE_CLASS(UserDefaultsValues) {}

TVX_DEFINE_CLASS(UserDefaultsController) {
  b.readOnly("values", &UserDefaultsController::values)
      .readOnly("initialValues", &UserDefaultsController::initialValues);
}

QVariant UserDefaultsValues::valueForUndefinedKey(const QString& key) const {
  if (!controller_ || !controller_->defaults()) return {};
  QVariant v = controller_->defaults()->objectForKey(key);
  return v.isValid() ? v : controller_->initialValues().value(key);
}

void UserDefaultsValues::setValueForUndefinedKey(const QVariant& value, const QString& key) {
  // The defaults announce the change through the controller's handler.
  if (controller_ && controller_->defaults()) controller_->defaults()->setObject(value, key);
}

const Ref<UserDefaultsController>& UserDefaultsController::sharedUserDefaultsController() {
  static const Ref<UserDefaultsController>* shared = [] {
    auto* c = new Ref<UserDefaultsController>(alloc<UserDefaultsController>());
    (*c)->initWithDefaults(&UserDefaults::standardUserDefaults());
    return c;
  }();
  return *shared;
}

void UserDefaultsController::initWithDefaults(UserDefaults* defaults, const QVariantMap& initialValues) {
  init();
  TVX_ASSERT(defaults, "a defaults controller has user defaults");
  defaults_ = defaults;
  values_ = alloc<UserDefaultsValues>();
  values_->init();
  values_->controller_ = this;
  UserDefaultsValues* proxy = values_.get();
  defaults_->addChangeHandler(this, [proxy](const QString& key, bool prior) {
    if (prior)
      proxy->willChangeValueForKey(key);
    else
      proxy->didChangeValueForKey(key);
  });
  if (!initialValues.isEmpty()) setInitialValues(initialValues);
}

UserDefaultsController::~UserDefaultsController() {
  if (defaults_) defaults_->removeChangeHandlers(this);
  if (values_) values_->controller_ = nullptr;
}

void UserDefaultsController::setInitialValues(const QVariantMap& values) {
  willChangeValueForKey(QStringLiteral("initialValues"));
  initialValues_ = values;
  didChangeValueForKey(QStringLiteral("initialValues"));
  if (defaults_) defaults_->registerDefaults(values);
}

void UserDefaultsController::revertToInitialValues() {
  if (!defaults_) return;
  for (auto it = initialValues_.begin(); it != initialValues_.end(); ++it) defaults_->removeObjectForKey(it.key());
}

}  // namespace tvx
