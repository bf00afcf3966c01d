// The view builder "QVAutoUpdate": the update window with its four control views, and the
// consent window for the anonymous profile. Frames are in the window's own (y-down) terms: the
// control area sits at the bottom of the update window, the information box above it.

#include <QDialog>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>

#include "QuorvelMacCore/FrameworkBundle.h"
#include "QuorvelMacCore/QVAutoUpdate.h"
#include "platform/ui/ViewBuilders.h"

namespace qv {

using namespace tvx;

namespace {

// QTextBrowser asks loadResource for the images and style sheets that its HTML names, and for the
// document given to setSource. With the empty answer, the change log has to be handed over as
// text.
class ChangeLogBrowser : public QTextBrowser {
 public:
  using QTextBrowser::QTextBrowser;
  // Nothing is loaded: no images, files or addresses the change log names.
  QVariant loadResource(int, const QUrl&) override { return {}; }
};

// Push buttons in a QDialog are auto-default unless told otherwise, so whichever had the focus
// would take the Return key. With that off, Return stays with the one button that the caller marks
// with setDefault.
QPushButton* button(QWidget* parent, const QRect& frame) {
  auto* b = new QPushButton(parent);
  b->setGeometry(frame);
  b->setAutoDefault(false);
  return b;
}

// Plain text is forced because QLabel otherwise guesses the format: a string such as "<b>2.0</b>"
// would be drawn bold instead of being shown as written. Top alignment makes wrapped text start at
// the upper edge of its frame; QLabel centres it vertically by default.
QLabel* label(QWidget* parent, const QRect& frame, bool wrap = false) {
  auto* l = new QLabel(parent);
  l->setGeometry(frame);
  l->setWordWrap(wrap);
  l->setTextFormat(Qt::PlainText);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return l;
}

// The explicit hide matters: a child hidden this way stays hidden when its window is shown. No
// position is set, so all four control views would otherwise lie on top of each other in the
// window's upper left corner.
QWidget* controlView(QWidget* window, int height) {
  auto* v = new QWidget(window);
  v->resize(580, height);
  v->hide();
  return v;
}

}  // namespace

// A second call leaves the builder already registered in place. The registered function makes a
// new set of widgets on each run, files them under outlet names and connects the buttons to the
// owner.
void registerAutoUpdateBuilder() {
  if (ui::hasViewBuilder(QStringLiteral("QVAutoUpdate"))) return;
  ui::registerViewBuilder(QStringLiteral("QVAutoUpdate"), [](Object* owner) {
    ui::NibContents nib;
    auto* window = new QVAutoUpdateWindow;
    window->setFixedSize(580, 400);
    nib.topLevel = window;
    // The names given here are the keys by which the owner looks up its widgets, so renaming one
    // means changing the lookup as well.
    auto put = [&nib](const char* name, QWidget* w) { nib.outlets.insert(QString::fromLatin1(name), w); };
    put("updateWindow", window);

    auto* icon = new QLabel(window);
    icon->setGeometry(20, 20, 64, 64);
    put("appIcon", icon);
    auto* title = label(window, QRect(100, 18, 460, 22));
    // Copied from the label's own font, so only the weight changes; the consent window's header
    // uses it again below.
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    put("updateAvailableTextField", title);
    put("updateAvailableInfoTextField", label(window, QRect(100, 42, 460, 44), true));

    auto* box = new QGroupBox(window);
    // The box ends at 92 + 252 = 344, where the control area begins, and that area's 56 reach the
    // window's height of 400. Frames of the box's children count from the box: its first label at
    // (10, 22) lies at (110, 114) in the window.
    box->setGeometry(100, 92, 460, 252);
    put("infoBox", box);
    put("currentVersionTextField", label(box, QRect(10, 22, 440, 18)));
    put("newVersionTextField", label(box, QRect(10, 42, 440, 18)));
    put("changesDescriptionTextField", label(box, QRect(10, 66, 440, 18)));
    auto* web = new ChangeLogBrowser(box);
    web->setGeometry(10, 88, 440, 154);
    web->setOpenLinks(false);
    web->setOpenExternalLinks(false);
    web->setContextMenuPolicy(Qt::NoContextMenu);
    web->setAcceptDrops(false);
    // In a scroll area the viewport is the widget under the mouse, so drops are refused there as
    // well as on the browser itself.
    web->viewport()->setAcceptDrops(false);
    web->setTextInteractionFlags(Qt::NoTextInteraction);  // nothing selected, so nothing dragged out
    put("webView", web);

    // The control area; empty until the first control view moves in.
    auto* controls = new QWidget(window);
    controls->setGeometry(0, 344, 580, 56);
    put("controlsView", controls);

    QWidget* download = controlView(window, 56);
    put("controlViewDownloadButtons", download);
    QPushButton* cancel = button(download, QRect(100, 14, 96, 28));
    QPushButton* skip = button(download, QRect(360, 14, 96, 28));
    // The right-hand button ends at 464 + 96 = 560, in line with the title and the box. The
    // install view repeats the outer two positions, so the buttons don't jump when the views are
    // swapped.
    QPushButton* load = button(download, QRect(464, 14, 96, 28));
    load->setDefault(true);
    put("cancelButton", cancel);
    put("skipVersionButton", skip);
    put("loadButton", load);

    QWidget* install = controlView(window, 56);
    put("controlViewInstallButtons", install);
    QPushButton* cancelInstall = button(install, QRect(100, 14, 96, 28));
    QPushButton* installNow = button(install, QRect(464, 14, 96, 28));
    installNow->setDefault(true);
    put("cancelInstallButton", cancelInstall);
    put("installButton", installNow);

    // The two progress views are 64 high, not 56, because a line of text sits under the bar and
    // ends at 42 + 16 = 58.
    QWidget* progress = controlView(window, 64);
    put("controlViewDownloadProgress", progress);
    QPushButton* cancelDownload = button(progress, QRect(100, 16, 96, 28));
    put("cancelDownloadButton", cancelDownload);
    auto* bar = new QProgressBar(progress);
    bar->setGeometry(204, 20, 356, 20);
    bar->setTextVisible(false);
    put("download_indicator", bar);
    put("progressTextField", label(progress, QRect(204, 42, 356, 16)));

    QWidget* installing = controlView(window, 64);
    put("controlViewInstallProgress", installing);
    auto* spinner = new QProgressBar(installing);
    spinner->setGeometry(100, 20, 460, 20);
    spinner->setTextVisible(false);
    put("install_indicator", spinner);
    put("progressInstallTextField", label(installing, QRect(100, 42, 460, 16)));

    // The consent question: its own window, closed only by one of its two buttons.
    auto* consent = new QDialog(window, Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    // Its parent deletes it along with the update window, while Qt::Window keeps it a separate
    // window on screen. CustomizeWindowHint with only the title hint leaves out the close button.
    consent->setFixedSize(480, 220);
    put("anonymSystemInfoWindow", consent);
    auto* header = label(consent, QRect(20, 16, 440, 20));
    header->setFont(bold);
    put("profileHeaderTextfield", header);
    put("profileQuestionTextfield", label(consent, QRect(20, 40, 440, 40), true));
    put("profileInfoTextfield", label(consent, QRect(20, 84, 440, 80), true));
    QPushButton* dontSend = button(consent, QRect(20, 176, 96, 28));
    QPushButton* send = button(consent, QRect(364, 176, 96, 28));
    send->setDefault(true);
    put("cancelProfileButton", dontSend);
    put("sendProfileButton", send);

    // For an owner of another type the widgets are still built and returned, but their buttons do
    // nothing. The window is the context object of each connection, so the connections end when it
    // is deleted.
    if (auto* updater = dynamic_cast<QVAutoUpdate*>(owner)) {
      auto target = [updater](void (QVAutoUpdate::*action)()) { return frameworkAction(updater, action); };
      QObject::connect(load, &QPushButton::clicked, window, target(&QVAutoUpdate::downloadUpdate));
      QObject::connect(skip, &QPushButton::clicked, window, target(&QVAutoUpdate::skipUpdate));
      QObject::connect(installNow, &QPushButton::clicked, window, target(&QVAutoUpdate::installUpdate));
      // One action serves the cancel buttons of three control views, so it has to work out for
      // itself which stage is being cancelled.
      for (QPushButton* c : {cancel, cancelInstall, cancelDownload})
        QObject::connect(c, &QPushButton::clicked, window, target(&QVAutoUpdate::cancelAutoUpdate));
      QObject::connect(send, &QPushButton::clicked, window, target(&QVAutoUpdate::sendProfileInfo));
      QObject::connect(dontSend, &QPushButton::clicked, window, target(&QVAutoUpdate::cancelProfileInfo));
    }
    return nib;
  });
}

}  // namespace qv
