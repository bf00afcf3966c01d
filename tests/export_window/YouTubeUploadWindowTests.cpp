// The upload as a user meets it, in the real editor window on the test X server, against the
// loopback TLS site: File ▸ Upload…, the login, the form, the export's progress in the panel,
// the upload's progress, the result, with a picture of the panel at each step; the movie the
// site receives read by ffprobe; and every end of the flow removing the temporary movie.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "../export/YouTubeTestSite.h"
#include "../platform/movie/MovieTestSupport.h"
#include "../support/editor/EditorWindowFixture.h"
#include "ExportWindowServices.h"
#include "composition/CompositionBaseObject.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "editor/window/view/CompositionMainWindow.h"
#include "export/CompositionDocumentYouTubeExport.h"
#include "export/YouTubeUploader.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Strings.h"

namespace tvx::test {
namespace {

// Answers the alerts that come while it lives (they run their own event loop), keeping their
// texts and a picture of each.
class AlertAnswerer {
 public:
  // A modal alert with its own event loop keeps the test's code from going on until it is closed.
  // The timer fires inside that nested loop, looks every 50 ms for an active message box and
  // presses its first button.
  AlertAnswerer() {
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      // The main text comes first, then a bar and the informative text, so a test can check the
      // title with startsWith.
      texts << box->text() + QLatin1Char('|') + box->informativeText();
      // The click must close the box before the next tick, or the same alert would be recorded
      // twice and upset the count of alerts.
      if (!box->buttons().isEmpty()) box->buttons().first()->click();
    });
    timer.start();
  }
  QTimer timer;
  QStringList texts;
};

// Points TMPDIR at a folder of its own, so a movie that the upload flow leaves behind shows up in
// temporaryFiles. The helpers work on the panel's widgets by object name, and flow gives the
// window's upload object for checks on its uploader, exporter and temporary file.
class UploadWindowTest : public EditorWindowFixture {
 protected:
  static constexpr int kOutcomeMs = 60000;

  void SetUp() override {
    useExportServices();
    ASSERT_NO_FATAL_FAILURE(prepare(QStringLiteral("Upload Fixture.tavolux"), /*needsXTest=*/false));
    ASSERT_TRUE(temp.isValid());
    ASSERT_TRUE(site.ok) << site.server.errorString().toStdString();
    ASSERT_TRUE(writeFixturePackage(package));
    // The temporary movies go where the test sees them.
    savedTmp = qgetenv("TMPDIR");
    // The temp folder itself was made before this, in the usual place. The variable is
    // process-wide, which is why the old value is kept for TearDown.
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
  }
  // This also undoes the change that one failure case makes to TMPDIR. An empty saved value is
  // treated as unset.
  void TearDown() override {
    if (savedTmp.isEmpty()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", savedTmp);
  }

  // Hidden and system entries are included so that a dot file or an odd entry is not overlooked;
  // subfolders are not listed.
  QStringList temporaryFiles() const { return QDir(temp.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }
  CompositionDocumentYouTubeExport* flow(EditorWindowSession& s) {
    return CompositionDocumentYouTubeExport::forWindow(*s.window());
  }
  // A missing widget is reported by its name; EXPECT is used because the function has to return a
  // value.
  template <class T> T* in(QDialog* panel, const char* name) {
    T* w = panel->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  int tab(QDialog* panel) { return in<QStackedWidget>(panel, "contentTabView")->currentIndex(); }
  // The picture is named after the running test and the label, with a hyphen between, so the same
  // label in two tests gives two files. grab draws the panel itself, not what the screen shows.
  void shot(QDialog* panel, const QString& label) {
    const QString folder = QStringLiteral(TAVOLUX_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString file = folder + QLatin1Char('/') + QString::fromLatin1(info->name()) + QLatin1Char('-') + label + ".png";
    EXPECT_TRUE(panel->grab().save(file)) << file.toStdString();
  }

  // File ▸ Upload… up to the visible login panel.
  QDialog* openPanel(EditorWindowSession& session) {
    chooseMenuItem(session.window(), EditorMenu::File, QStringLiteral("uploadCompositionToYouTube:"), kOutcomeMs);
    QDialog* panel = waitForVisibleChild<QDialog>(session.window(), QStringLiteral("uploadPanel"), kOutcomeMs);
    EXPECT_NE(panel, nullptr) << "no upload panel";
    if (panel) {
      EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
      // The panel has to be on screen before mouse and key events are sent to it.
      EXPECT_TRUE(QTest::qWaitForWindowExposed(panel, kOutcomeMs));
      // Each opening starts at the login, also when an earlier flow in this window had already
      // logged in.
      EXPECT_EQ(tab(panel), YouTubeUploader::LoginTab);
    }
    return panel;
  }
  // The click gives the field focus and selectAll lets the typed text replace what was there.
  // Going through key events exercises the field as a user would; setText would skip them.
  void typeInto(QDialog* panel, const char* field, const QString& value) {
    auto* edit = in<QLineEdit>(panel, field);
    QTest::mouseClick(edit, Qt::LeftButton);
    edit->selectAll();
    QTest::keyClicks(edit, value);
    EXPECT_EQ(edit->text(), value);
  }
  // Takes QAbstractButton so that it serves the agreement check box as well as the push buttons.
  // Checking visibility and state first names the button at fault; a click on a disabled one would
  // do nothing and surface later as a timeout.
  void click(QDialog* panel, const char* button) {
    auto* b = in<QAbstractButton>(panel, button);
    ASSERT_TRUE(b->isVisible() && b->isEnabled()) << button;
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
  }
  // The login typed and sent, up to the form with its categories.
  void logIn(QDialog* panel) {
    typeInto(panel, "usernameTextField", QStringLiteral("someone"));
    // The & and + have meanings of their own in form-encoded data, so such a password would not
    // survive being sent there unescaped.
    typeInto(panel, "passwordTextField", QStringLiteral("pa&ss+word"));
    // One button serves the whole flow: it sends the login here, starts the upload from the form
    // and closes the result at the end.
    click(panel, "uploadButton");
    // The form tab alone is not enough; the category list has to be enabled too before the form is
    // filled in.
    ASSERT_TRUE(waitUntil([&] { return tab(panel) == YouTubeUploader::FormTab &&
                                       in<QComboBox>(panel, "uploadCategoryPopupButton")->isEnabled(); },
                          kOutcomeMs))
        << "the form did not come";
  }
  // Call this on the form tab, after logIn. The title is already filled in from the package's
  // name, so tags and the agreement are what is left before Upload is enabled.
  void fillForm(QDialog* panel) {
    typeInto(panel, "uploadTagsTextField", QStringLiteral("demo, screen"));
    click(panel, "uploadAgreeCopyrightedMaterialsButton");
    ASSERT_TRUE(in<QPushButton>(panel, "uploadButton")->isEnabled());
  }
  // The uploader exists while a flow runs. It is null before the first flow as well, so ask after
  // the panel has been opened.
  bool flowEnded(EditorWindowSession& s) { return flow(s)->uploader() == nullptr; }

  QTemporaryDir temp;
  QByteArray savedTmp;
  TestVideoSite site;
};

// Goes through the five tabs in order, then takes apart what the site received. The composition
// lasts 3 s, with a tone from 1 s to 2 s and a chapter mark at 2 s.
TEST_F(UploadWindowTest, FromTheFileMenuToTheResultWithThePictureOfEachStep) {
  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  auto document = session.document();
  auto oval = document->compositionObjectContainer()->cachedOnlyObjects().value(0);
  ASSERT_TRUE(oval);
  oval->setStartTimeEndTime(CompositionTime(0), CompositionTime(3));
  // A sound clip from 1 s on, and a chapter mark: neither may change where the upload's sound
  // starts nor add a chapter track.
  const QString tone = dir.filePath(QStringLiteral("tone.wav"));
  ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac", "2", tone}));
  // An empty result from the import means that nothing was added, and the sound checks at the end
  // would then test nothing.
  ASSERT_FALSE(document->addMovieFromPath(tone, CompositionTime(1), false).isEmpty()) << "the sound was not imported";
  auto container = document->compositionObjectContainer();
  container->addChapterMark(container->createChapterMarkAtTime(CompositionTime(2)));
  ASSERT_TRUE(container->hasChapterMarks());
  // The site answers the upload late enough that its progress tab is seen.
  site.server.script(kUploadPath, {.status = 201, .body = site.uploadReply(site.selfLink()), .delayMs = 300});

  QDialog* panel = openPanel(session);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(in<QLineEdit>(panel, "uploadTitleTextField")->text(), QStringLiteral("Upload Fixture"));
  typeInto(panel, "usernameTextField", QStringLiteral("someone"));
  shot(panel, QStringLiteral("1-login"));
  logIn(panel);
  fillForm(panel);
  in<QComboBox>(panel, "uploadMaximumSizePopupButton")->setCurrentIndex(2);  // 640 × 480
  shot(panel, QStringLiteral("2-form"));

  // The wait before the uploader's verification is measured on this clock. It is put in place
  // before Upload is clicked and moved by hand below, so the test need not sit through the real
  // delay.
  FakeClock clock;
  ScopedClock useClock(clock);
  click(panel, "uploadButton");
  ASSERT_TRUE(waitUntil([&] { return tab(panel) == YouTubeUploader::ExportTab; }, kOutcomeMs));
  shot(panel, QStringLiteral("3-export-progress"));
  // Taken while the flow runs, because the flow's end clears the name and the path is needed later
  // to check the removal.
  const QString movie = flow(session)->temporaryFilename();
  ASSERT_FALSE(movie.isEmpty());
  EXPECT_TRUE(QFileInfo(movie).suffix().isEmpty()) << movie.toStdString();
  EXPECT_EQ(QFileInfo(movie).absolutePath(), QDir(temp.path()).absolutePath());
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(movie).constData(), &st), 0);
  // The mask drops the file type and keeps the permission bits: 0100600 & 0777 is 0600, read and
  // write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(waitUntil([&] { return tab(panel) == YouTubeUploader::UploadTab; }, kOutcomeMs)) << "no upload";
  shot(panel, QStringLiteral("4-upload-progress"));
  ASSERT_TRUE(waitUntil([&] { return flow(session)->uploader()->currentState() == YouTubeUploader::VerificationState; },
                        kOutcomeMs));
  EXPECT_TRUE(QFileInfo::exists(movie));
  // The clock moves only once the verification state is reached. Moved earlier, the delay would be
  // counted from the later time and would not run out.
  clock.advance(YouTubeUploader::kVerificationDelay);
  ASSERT_TRUE(waitUntil([&] { return tab(panel) == YouTubeUploader::ResultTab; }, kOutcomeMs)) << "no result";
  shot(panel, QStringLiteral("5-result"));
  EXPECT_EQ(in<QLabel>(panel, "uploadDoneStatusField")->text(), localizedString(QStringLiteral("_YouTube_Export_Done")));

  // What the site received is a movie ffprobe reads: H.264 at the chosen size, sound from 0,
  // no chapters.
  const RecordedRequest* upload = nullptr;
  // The login and category requests are recorded too, so the upload is picked by its path; with
  // several matches the last one stays.
  for (const auto& r : site.server.requests())
    if (r.path == kUploadPath) upload = &r;
  ASSERT_NE(upload, nullptr);
  const auto parts = TestVideoSite::splitUpload(*upload);
  ASSERT_TRUE(parts.ok);
  // The name sent to the site is built from the multipart boundary: a boundary of abc gives
  // abc.mp4. The temporary file itself has no extension.
  EXPECT_EQ(upload->header("Slug"), parts.boundary + ".mp4");
  const QString received = dir.filePath(QStringLiteral("received.mov"));
  QFile out(received);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(parts.movie);
  // ffprobe is a separate process, so buffered bytes must be written out before it reads the file.
  out.close();
  const QJsonObject probe = ffprobe(received);
  int video = 0, sound = 0, other = 0;
  for (const QJsonValue& value : probe["streams"].toArray()) {
    const QJsonObject s = value.toObject();
    const QString type = s["codec_type"].toString();
    if (type == QLatin1String("video")) {
      ++video;
      EXPECT_EQ(s["codec_name"].toString(), QStringLiteral("h264"));
      // The chosen size is a limit, not an exact result: a 16:9 picture fitted into 640 × 480
      // comes out at 640 × 360.
      EXPECT_LE(s["width"].toInt(), 640);
      EXPECT_LE(s["height"].toInt(), 480);
    } else if (type == QLatin1String("audio")) {
      ++sound;
      // ffprobe gives the start time as text, such as 0.000000. The clip begins at 1 s, so a track
      // that simply started with the clip would show 1 here; the second of silence has to be part
      // of the track.
      EXPECT_DOUBLE_EQ(s["start_time"].toString().toDouble(), 0.0) << "a sound track does not start at 0";
    } else {
      ++other;
    }
  }
  EXPECT_EQ(video, 1);
  EXPECT_EQ(sound, 1);
  // A chapter track would be neither video nor audio and would be counted here.
  EXPECT_EQ(other, 0) << "the upload carries a chapter or other track";
  EXPECT_TRUE(probe["chapters"].toArray().isEmpty());

  click(panel, "uploadButton");  // Done
  ASSERT_TRUE(waitUntil([&] { return flowEnded(session) && !panel->isVisible(); }, kOutcomeMs));
  EXPECT_FALSE(QFileInfo::exists(movie));
  EXPECT_TRUE(temporaryFiles().isEmpty()) << temporaryFiles().join(',').toStdString();
}

// Ends the flow from two places in the same window, which also shows that the panel can be opened
// again after a cancel.
TEST_F(UploadWindowTest, CancelInTheLoginOrTheFormEndsTheFlowWithoutAFile) {
  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  QDialog* panel = openPanel(session);
  ASSERT_NE(panel, nullptr);
  click(panel, "uploadCancelButton");
  ASSERT_TRUE(waitUntil([&] { return flowEnded(session) && !panel->isVisible(); }, kOutcomeMs));
  EXPECT_TRUE(flow(session)->temporaryFilename().isEmpty());
  EXPECT_TRUE(temporaryFiles().isEmpty());

  panel = openPanel(session);
  ASSERT_NE(panel, nullptr);
  logIn(panel);
  QTest::keyClick(panel, Qt::Key_Escape);  // Escape is the form's Cancel
  ASSERT_TRUE(waitUntil([&] { return flowEnded(session) && !panel->isVisible(); }, kOutcomeMs));
  EXPECT_TRUE(temporaryFiles().isEmpty());
}

TEST_F(UploadWindowTest, CancelDuringTheExportRemovesThePartialMovie) {
  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  auto oval = session.document()->compositionObjectContainer()->cachedOnlyObjects().value(0);
  oval->setStartTimeEndTime(CompositionTime(0), CompositionTime(600));  // long enough to cancel
  QDialog* panel = openPanel(session);
  ASSERT_NE(panel, nullptr);
  logIn(panel);
  fillForm(panel);
  click(panel, "uploadButton");
  ASSERT_TRUE(waitUntil([&] { return tab(panel) == YouTubeUploader::ExportTab; }, kOutcomeMs));
  const QString movie = flow(session)->temporaryFilename();
  ASSERT_TRUE(QFileInfo::exists(movie));
  auto* bar = in<QProgressBar>(panel, "exportProgressIndicator");
  // Waiting for real progress makes Cancel hit a running export, not one that is just being set
  // up.
  ASSERT_TRUE(waitUntil([&] { return bar->value() > 0; }, kOutcomeMs)) << "the export shows no progress";
  shot(panel, QStringLiteral("exporting"));
  click(panel, "uploadCancelButton");
  ASSERT_TRUE(waitUntil([&] { return flowEnded(session) && !panel->isVisible(); }, kOutcomeMs));
  EXPECT_EQ(flow(session)->exporter(), nullptr);
  EXPECT_FALSE(QFileInfo::exists(movie));
  EXPECT_TRUE(temporaryFiles().isEmpty());
  // The login did reach the site, so the count is taken for the upload path alone.
  EXPECT_EQ(site.server.requestCount(kUploadPath), 0);
}

// Runs the flow once for each kind of failure in one window, so each case also depends on the one
// before it having ended properly.
TEST_F(UploadWindowTest, FailuresShowTheirAlertAndEndTheFlowWithoutAFile) {
  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  auto oval = session.document()->compositionObjectContainer()->cachedOnlyObjects().value(0);
  oval->setStartTimeEndTime(CompositionTime(0), CompositionTime(1));
  // arrange sets up the failure after the form is filled in and just before Upload is clicked, so
  // the login still works. alertKey is the localization key of the text the alert must begin with.
  struct Case {
    const char* name;
    std::function<void(QDialog*)> arrange;
    const char* alertKey;
  };
  // The second case names a folder that does not exist, so no file can be created there. In the
  // third, index -1 leaves the size list with no selection, and the export has no size to work
  // with.
  const std::vector<Case> cases = {
      {"an upload reply that is not XML",
       [&](QDialog*) { site.server.script(kUploadPath, {.status = 201, .body = "not xml"}); },
       "_YouTube_Export_Communication_Error_Title"},
      {"no temporary movie can be made",
       [&](QDialog*) { qputenv("TMPDIR", QFile::encodeName(temp.filePath(QStringLiteral("missing/folder")))); },
       "Movie_Export_Error_Title"},
      {"the export fails",
       [&](QDialog* panel) { in<QComboBox>(panel, "uploadMaximumSizePopupButton")->setCurrentIndex(-1); },
       "Movie_Export_Error_Title"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes what the previous case arranged: the scripted reply here, and the temporary folder on
    // the next line.
    site.acceptEverything();
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    QDialog* panel = openPanel(session);
    ASSERT_NE(panel, nullptr);
    logIn(panel);
    fillForm(panel);
    c.arrange(panel);
    // Must be alive before the click, as the alert may block in its own event loop. A new one for
    // each case starts with no texts, so the count below belongs to this case.
    AlertAnswerer alerts;
    click(panel, "uploadButton");
    ASSERT_TRUE(waitUntil([&] { return flowEnded(session) && !panel->isVisible(); }, kOutcomeMs)) << "the flow went on";
    // Exactly one: a failure must not go unreported, nor raise a second alert while the flow is
    // closing.
    ASSERT_EQ(alerts.texts.size(), 1) << alerts.texts.join('\n').toStdString();
    EXPECT_TRUE(alerts.texts[0].startsWith(localizedString(QString::fromLatin1(c.alertKey))))
        << alerts.texts[0].toStdString();
    EXPECT_TRUE(flow(session)->temporaryFilename().isEmpty());
    EXPECT_TRUE(temporaryFiles().isEmpty()) << temporaryFiles().join(',').toStdString();
  }
}

}  // namespace
}  // namespace tvx::test
