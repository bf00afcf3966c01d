#pragma once
// The program's notification centre: named notifications with an object and a user-info
// dictionary, delivered synchronously on the main thread to every matching registration.

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

namespace tvx {

class Object;

struct Notification {
  QString name;
  Object* object = nullptr;  // the sender; alive for the whole delivery
  QVariantMap userInfo;
};

using NotificationCallback = std::function<void(const Notification&)>;

class NotificationCenter {
 public:
  static NotificationCenter& defaultCenter();

  // An empty name matches every name; a null object matches every sender. `observer` is any
  // address that identifies the registration for removal. Answers a token for removeToken.
  quint64 addObserver(const void* observer, const QString& name, const Object* object,
                      NotificationCallback callback);
  // Removes every registration of `observer`.
  void removeObserver(const void* observer);
  // Removes the registrations of `observer` for this name (empty: any) and object (null: any).
  void removeObserver(const void* observer, const QString& name, const Object* object);
  void removeToken(quint64 token);

  void post(const QString& name, Object* object = nullptr, const QVariantMap& userInfo = {});
  void post(const Notification& notification);

  qsizetype registrationCount() const { return registrations_.size(); }

 private:
  struct Registration {
    quint64 token;
    const void* observer;
    QString name;
    const Object* object;
    NotificationCallback callback;
    bool alive = true;
  };
  std::vector<std::shared_ptr<Registration>> registrations_;
  quint64 nextToken_ = 1;
};

}  // namespace tvx
