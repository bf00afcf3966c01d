#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

namespace tvx {

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter center;
  return center;
}

quint64 NotificationCenter::addObserver(const void* observer, const QString& name, const Object* object,
                                        NotificationCallback callback) {
  auto r = std::make_shared<Registration>();
  r->token = nextToken_++;
  r->observer = observer;
  r->name = name;
  r->object = object;
  r->callback = std::move(callback);
  registrations_.push_back(r);
  return r->token;
}


void NotificationCenter::removeObserver(const void* observer) {
  std::erase_if(registrations_, [&](const std::shared_ptr<Registration>& r) {
    if (r->observer != observer) return false;
    r->alive = false;
    return true;
  });
}

void NotificationCenter::removeObserver(const void* observer, const QString& name, const Object* object) {
  std::erase_if(registrations_, [&](const std::shared_ptr<Registration>& r) {
    if (r->observer != observer || (!name.isEmpty() && r->name != name) || (object && r->object != object))
      return false;
    r->alive = false;
    return true;
  });
}

void NotificationCenter::removeToken(quint64 token) {
  std::erase_if(registrations_, [&](const std::shared_ptr<Registration>& r) {
    if (r->token != token) return false;
    r->alive = false;
    return true;
  });
}

void NotificationCenter::post(const QString& name, Object* object, const QVariantMap& userInfo) {
  post(Notification{name, object, userInfo});
}

void NotificationCenter::post(const Notification& n) {
  TVX_ASSERT(isMainThread(), QStringLiteral("notification %1 is posted on the main thread").arg(n.name));
  // Registrations removed during delivery are marked dead and skipped; those added during
  // delivery wait for the next post.
  std::vector<std::shared_ptr<Registration>> matching;
  matching.reserve(registrations_.size());
  for (const auto& r : registrations_)
    if ((r->name.isEmpty() || r->name == n.name) && (!r->object || r->object == n.object)) matching.push_back(r);
  for (const auto& r : matching)
    if (r->alive) r->callback(n);
}

}  // namespace tvx
