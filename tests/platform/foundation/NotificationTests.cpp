// The notification centre: matching by name and sender, and removal during delivery.

#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"

namespace tvx {
namespace {

struct NotificationCenterTest : ::testing::Test {
  NotificationCenter center;  // a private centre keeps tests apart
  ObjectRef a = create<Object>(), b = create<Object>();
};

TEST_F(NotificationCenterTest, MatchesNamesAndSendersWithWildcards) {
  QStringList seen;
  int o1 = 0, o2 = 0, o3 = 0, o4 = 0;
  center.addObserver(&o1, QStringLiteral("changed"), a.get(), [&](const Notification&) { seen << "name+a"; });
  center.addObserver(&o2, QStringLiteral("changed"), nullptr, [&](const Notification&) { seen << "name"; });
  center.addObserver(&o3, QString(), b.get(), [&](const Notification&) { seen << "b"; });
  center.addObserver(&o4, QString(), nullptr, [&](const Notification& n) { seen << "all:" + n.name; });
  center.post(QStringLiteral("changed"), a.get(), {{QStringLiteral("changedObject"), 1}});
  EXPECT_EQ(seen, QStringList({"name+a", "name", "all:changed"}));
  seen.clear();
  center.post(QStringLiteral("other"), b.get());
  EXPECT_EQ(seen, QStringList({"b", "all:other"}));
}

TEST_F(NotificationCenterTest, CarriesUserInfoAndSender) {
  Notification got;
  int o = 0;
  center.addObserver(&o, QStringLiteral("objectChanged"), nullptr, [&](const Notification& n) { got = n; });
  center.post(QStringLiteral("objectChanged"), a.get(), {{QStringLiteral("changedObject"), toVariant(b)}});
  EXPECT_EQ(got.object, a.get());
  EXPECT_EQ(objectFromVariant(got.userInfo.value(QStringLiteral("changedObject"))), b);
}

TEST_F(NotificationCenterTest, RemovalDuringDeliveryIsSafe) {
  int o1 = 0, o2 = 0, o3 = 0;
  int calls1 = 0, calls2 = 0, calls3 = 0;
  center.addObserver(&o1, QStringLiteral("n"), nullptr, [&](const Notification&) {
    ++calls1;
    center.removeObserver(&o1);
    center.removeObserver(&o2);
  });
  center.addObserver(&o2, QStringLiteral("n"), nullptr, [&](const Notification&) { ++calls2; });
  center.addObserver(&o3, QStringLiteral("n"), nullptr, [&](const Notification&) {
    ++calls3;
    center.addObserver(&o1, QStringLiteral("n"), nullptr, [&](const Notification&) { ++calls1; });
  });
  center.post(QStringLiteral("n"));
  EXPECT_EQ(calls1, 1);
  EXPECT_EQ(calls2, 0);
  EXPECT_EQ(calls3, 1);  // the one added during delivery waits for the next post
  center.post(QStringLiteral("n"));
  EXPECT_EQ(calls1, 2);
}

TEST_F(NotificationCenterTest, OneCallRemovesEveryRegistrationOfAnObserver) {
  int o = 0, other = 0;
  int calls = 0;
  center.addObserver(&o, QStringLiteral("x"), nullptr, [&](const Notification&) { ++calls; });
  center.addObserver(&o, QStringLiteral("y"), a.get(), [&](const Notification&) { ++calls; });
  quint64 token = center.addObserver(&other, QStringLiteral("x"), nullptr, [&](const Notification&) { ++calls; });
  center.removeObserver(&o);
  center.post(QStringLiteral("x"));
  center.post(QStringLiteral("y"), a.get());
  EXPECT_EQ(calls, 1);
  center.removeToken(token);
  EXPECT_EQ(center.registrationCount(), 0);
}

TEST(NotificationCenterDeath, PostingFromAWorkerThreadIsAProgrammingError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::thread t([] { NotificationCenter::defaultCenter().post(QStringLiteral("x")); });
        t.join();
      },
      "posted on the main thread");
}

}  // namespace
}  // namespace tvx
