// The document controller: the count notice on every addition and removal, and the combined
// export progress of the exporting documents.

#include "PackageFixtures.h"

namespace tvx::test {
namespace {

class DocumentControllerTest : public PackageFixture {
 protected:
  void SetUp() override {
    PackageFixture::SetUp();
    NotificationCenter::defaultCenter().addObserver(
        this, kCompositionDocumentControllerDocumentCountChangedNotification, controller.get(),
        [this](const Notification& n) {
          EXPECT_EQ(n.object, controller.get());
          counts.append(int(controller->documents().size()));
        });
    controller->setExportProgressReceiver([this](double progress, bool show) { reports.append({progress, show}); });
  }
  // A document exporting at `progress` (its container in export mode), as the exporter sets it.
  void exportAt(const Ref<CompositionDocument>& d, double progress) {
    d->compositionObjectContainer()->setIsInExport(true);
    d->setCurrentExportProgress(progress);
  }
  void finishExport(const Ref<CompositionDocument>& d) {
    d->compositionObjectContainer()->setIsInExport(false);
    d->setCurrentExportProgress(1.0);
  }

  QList<int> counts;  // the number of documents at each notice
  QList<QPair<double, bool>> reports;
};

TEST_F(DocumentControllerTest, CountNoticeAfterEachChange) {
  auto first = controller->openUntitledDocument();
  EXPECT_EQ(counts, (QList<int>{1}));
  auto second = create<CompositionDocument>();
  controller->addDocument(second);
  controller->addDocument(second);  // already listed: nothing
  EXPECT_EQ(counts, (QList<int>{1, 2}));
  controller->closeDocument(first);
  EXPECT_TRUE(first->isClosed());
  EXPECT_EQ(counts, (QList<int>{1, 2, 1}));
  // A document closing itself leaves the list too.
  second->close();
  EXPECT_EQ(counts, (QList<int>{1, 2, 1, 0}));
  controller->removeDocument(second);
  EXPECT_EQ(counts.size(), 4);
  // Opening a package posts once as well.
  ASSERT_TRUE(save(document, path("doc")));
  ASSERT_TRUE(controller->openDocumentWithContentsOfURL(path("doc")));
  EXPECT_EQ(counts, (QList<int>{1, 2, 1, 0, 1}));
}

TEST_F(DocumentControllerTest, CombinedExportProgress) {
  auto a = controller->openUntitledDocument(), b = controller->openUntitledDocument();
  exportAt(a, 0.2);
  exportAt(b, 0.6);
  ASSERT_EQ(controller->currentlyExportingDocuments(), (CompositionDocumentController::DocumentList{a, b}));
  EXPECT_NEAR(reports.last().first, 0.4, 1e-12);
  EXPECT_TRUE(reports.last().second);
  // The first finishes: its next report takes it off the list.
  finishExport(a);
  EXPECT_EQ(controller->currentlyExportingDocuments(), (CompositionDocumentController::DocumentList{b}));
  EXPECT_NEAR(reports.last().first, 0.6, 1e-12);
  EXPECT_TRUE(reports.last().second);
  // Everything at 1.0 is reported but hidden.
  exportAt(b, 1.0);
  EXPECT_DOUBLE_EQ(reports.last().first, 1.0);
  EXPECT_FALSE(reports.last().second);
  finishExport(b);
  EXPECT_EQ(reports.last(), qMakePair(0.0, false));
  EXPECT_TRUE(controller->currentlyExportingDocuments().isEmpty());
}

TEST_F(DocumentControllerTest, ClosedDuringExportLeavesTheExportList) {
  auto a = controller->openUntitledDocument(), b = controller->openUntitledDocument();
  exportAt(a, 0.5);
  exportAt(b, 0.1);
  controller->closeDocument(a);
  EXPECT_EQ(controller->currentlyExportingDocuments(), (CompositionDocumentController::DocumentList{b}));
  EXPECT_NEAR(reports.last().first, 0.1, 1e-12);
  b->close();
  EXPECT_TRUE(controller->currentlyExportingDocuments().isEmpty());
  EXPECT_EQ(reports.last(), qMakePair(0.0, false));
}

TEST_F(DocumentControllerTest, SharedControllerIsMadeOnDemand) {
  CompositionDocumentController::setSharedDocumentController(nullptr);
  auto made = CompositionDocumentController::sharedDocumentController();
  ASSERT_TRUE(made);
  EXPECT_EQ(CompositionDocumentController::sharedDocumentController(), made);
  CompositionDocumentController::setSharedDocumentController(controller);
  EXPECT_EQ(CompositionDocumentController::sharedDocumentController(), controller);
}

}  // namespace
}  // namespace tvx::test
