/*
 * Fills a pop-up with the attached screens and keeps each item's index equal to its screen's place
 * in the list, so the stored "videoSource" number is simply that index. Loading the pane hands the
 * pop-up to the chooser and then builds the list; a finished display change runs the same rebuild.
 * The registered builder makes the widgets and publishes them as named outlets, which nibDidLoad
 * looks up by the same names, so the two have to change together.
 */
#include "frontend/panes/VideoPane.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QLabel>
#include <QProcess>

#include "composition/Helpers.h"
#include "frontend/panes/PaneControls.h"
#include "frontend/panes/core/VideoRules.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx {

namespace {
const QString kVideoSource = QStringLiteral("videoSource");

// A function-local static is built on first use, so the setter may run at any time, static
// initialisation included. Returning a reference lets the setter replace the source in place.
ScreenListSource& screenSource() {
  static ScreenListSource source;
  return source;
}

// Tries three names in turn: the product name, the name looked up by display id, then the screen's
// own name, which is returned even when empty.
QString displayName(const Screen& s) {
  if (!s.productName.isEmpty()) return s.productName;
  const QString name = screenNameForDisplay(s.displayId);
  return name.isEmpty() ? s.name : name;
}
}  // namespace

void setVideoPaneScreenSource(ScreenListSource source) { screenSource() = std::move(source); }

// ---- the chooser ------------------------------------------------------------------------------------

void VideoOptionsController::setSourceControl(QComboBox* control) {
  sourceControl_ = control;
  if (!control) return;
  // QComboBox emits activated only for a choice by the user, so a rebuild that moves the selection
  // never overwrites the stored value. With the control as context object, the connection ends
  // when the control is destroyed.
  QObject::connect(control, &QComboBox::activated, control,
                   [](int index) { paneUserDefaults().setInteger(index, kVideoSource); });
}

void VideoOptionsController::scanForMonitors() {
  displays_ = screenSource() ? screenSource()() : screens();
  for (const Screen& s : displays_) panes::generateSettingsForDisplayRect(paneUserDefaults(), s.frame);
}

// The scan comes before the control check, so displays() and the seeded areas are brought up to
// date even when there is no pop-up.
void VideoOptionsController::displayConfigurationChanged() {
  ++rebuilds_;
  scanForMonitors();
  if (!sourceControl_) return;
  // Keeps clear, insertItem and setCurrentIndex from sending index-change signals while the list
  // is only partly built.
  const QSignalBlocker block(sourceControl_);
  sourceControl_->clear();
  const QString format = localizedString(QStringLiteral("_VideoOptionsController_MonitorDesc"));
  for (int i = 0; i < displays_.size(); ++i) {
    const Screen& s = displays_[i];
    sourceControl_->insertItem(i, panes::screenTitle(displayName(s), s.frame, s.depth, format));
  }
  // The stored value is left alone when no item matches. With two screens a stored 2 selects
  // nothing, and it selects the third screen again once that one returns.
  sourceControl_->setCurrentIndex(
      panes::selectedIndexForVideoSource(paneUserDefaults().integerForKey(kVideoSource), sourceControl_->count()));
}

// ---- the pane ---------------------------------------------------------------------------------------

VideoPane::~VideoPane() { removeObservers(); }

void VideoPane::nibDidLoad() {
  // The control has to be set before the rebuild below, which returns early without one.
  videoOptionsController_.setSourceControl(nib().outlet<QComboBox>(QStringLiteral("sourceControl")));
  displaysButton_ = nib().outlet<QPushButton>(QStringLiteral("displaysButton"));
  if (displaysButton_) {
    displaysButton_->setHidden(!panes::displaySettingsCommand().isValid());
    connect(displaysButton_, &QPushButton::clicked, this, &VideoPane::changeResolution);
  }
  videoOptionsController_.displayConfigurationChanged();
  TavoluxBasePaneController::nibDidLoad();
}

void VideoPane::installObservers() {
  // The callback holds a QPointer rather than a bare this, so a notice that arrives after the pane
  // is destroyed finds null and does nothing.
  QPointer<VideoPane> self(this);
  reconfigurationToken_ = addDisplayReconfigurationCallback([self](quint32 id, quint32 flags) {
    if (self) self->displayReconfigured(id, flags);
  });
}

void VideoPane::removeObservers() {
  // A token of 0 means nothing is registered. Resetting it makes a repeated call harmless, which
  // matters because the destructor calls this as well.
  if (reconfigurationToken_) removeDisplayReconfigurationCallback(reconfigurationToken_);
  reconfigurationToken_ = 0;
}

void VideoPane::displayReconfigured(quint32, quint32 flags) {
  // Any notice without the begin bit counts as a completion, whatever other flags it carries.
  if (flags & DisplayChangeBegin) return;
  displayConfigurationChanged();
}

void VideoPane::changeResolution() {
  // Searches again instead of reusing the result from loading, so a program removed in the
  // meantime is not started.
  const panes::ProgramCommand command = panes::displaySettingsCommand();
  if (!command.isValid()) return;
  if (!QProcess::startDetached(command.program, command.arguments))
    logLine(QStringLiteral("VideoPane: QProcess::startDetached(%1) failed").arg(command.program));
}

void registerVideoPaneBuilder() {
  ui::registerViewBuilder(QStringLiteral("Video"), [](Object*) {
    ui::NibContents nib;
    // Made without a parent and handed over through nib.topLevel; the pop-up and the button are
    // its children and are deleted with it.
    auto* view = new QWidget;
    view->resize(560, 300);
    auto* form = new QFormLayout(view);
    auto text = [](const char* key) { return localizedString(QString::fromLatin1(key)); };
    auto* source = new QComboBox(view);
    source->setObjectName(QStringLiteral("sourceControl"));
    source->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    form->addRow(text("VideoPane_Screen"), source);
    auto* displays = new QPushButton(text("VideoPane_Displays"), view);
    form->addRow(QString(), displays);
    form->addRow(tiedCheckBox(view, QStringLiteral("displayRecordArea"), text("VideoPane_ShowRecordArea")));
    form->addRow(tiedCheckBox(view, QStringLiteral("hideDesktopBackground"), text("VideoPane_HideDesktopBackground")));
    form->addRow(tiedCheckBox(view, QStringLiteral("hideDesktopIcons"), text("VideoPane_HideDesktopIcons")));
    form->addRow(tiedCheckBox(view, QStringLiteral("suppressIdling"), text("VideoPane_SuppressIdling")));
    form->addRow(text("VideoPane_FrameRate"), tiedSpinBox(view, QStringLiteral("maximumRecordingFrameRate"), 1, 60));
    nib.topLevel = view;
    nib.outlets.insert(QStringLiteral("view"), view);
    nib.outlets.insert(QStringLiteral("sourceControl"), source);
    nib.outlets.insert(QStringLiteral("displaysButton"), displays);
    return nib;
  });
}

}  // namespace tvx
