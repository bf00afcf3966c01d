#pragma once
// A private defaults domain for the panes of one test (named after the test), the panes
// registered, and a pane opened by type.

#include <gtest/gtest.h>

#include <QDir>
#include <memory>

#include "frontend/panes/PaneControls.h"
#include "frontend/panes/SetUpPanes.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx::test {

class PaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    domain_ = QStringLiteral("com.quorvel.TavoluxTests.Panes.%1.%2")
                  .arg(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()),
                       QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    QDir(System::defaultsFolder(domain_)).removeRecursively();
    defaults_ = std::make_unique<UserDefaults>(domain_);
    setPaneUserDefaults(defaults_.get());
    registerSetUpPanes();
  }
  void TearDown() override {
    setPaneUserDefaults(nullptr);
    defaults_.reset();
    QDir(System::defaultsFolder(domain_)).removeRecursively();
  }
  template <class P> std::unique_ptr<P> open() {
    auto pane = std::make_unique<P>();
    pane->init();
    return pane;
  }

  QString domain_;
  std::unique_ptr<UserDefaults> defaults_;
};

}  // namespace tvx::test
