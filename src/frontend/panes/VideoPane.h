#pragma once
// The Video pane: the screen a recording uses ("videoSource"), each screen titled with its
// name, size, colour depth and position; a button that opens the desktop's display settings
// (hidden when no known settings program is installed); and a list that follows display
// changes. Building the list also seeds each screen's stored recording area.

#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <functional>

#include "frontend/TavoluxBasePaneController.h"
#include "platform/display/Screens.h"

namespace tvx {

// The screen list the pane shows; tests may replace it (nullptr: the display's screens()).
using ScreenListSource = std::function<QList<Screen>()>;
void setVideoPaneScreenSource(ScreenListSource source);

// The chooser's controller: the screens in the system's order and the pop-up listing them.
class VideoOptionsController {
 public:
  void setSourceControl(QComboBox* control);
  QComboBox* sourceControl() const { return sourceControl_; }
  const QList<Screen>& displays() const { return displays_; }
  // Reads the screens and seeds each one's stored area.
  void scanForMonitors();
  // Rebuilds the pop-up and selects the stored "videoSource".
  void displayConfigurationChanged();
  int rebuildCount() const { return rebuilds_; }

 private:
  QPointer<QComboBox> sourceControl_;
  QList<Screen> displays_;
  int rebuilds_ = 0;
};

class VideoPane : public TavoluxBasePaneController {
  Q_OBJECT
 public:
  explicit VideoPane(QObject* parent = nullptr) : TavoluxBasePaneController(parent) {}
  ~VideoPane() override;
  QString nibName() const override { return QStringLiteral("Video"); }

  // The display reconfiguration notice: a begin changes nothing, a completion rebuilds.
  void displayReconfigured(quint32 displayId, quint32 flags);
  void displayConfigurationChanged() { videoOptionsController_.displayConfigurationChanged(); }
  // Starts the display-settings program.
  void changeResolution();
  VideoOptionsController& videoOptionsController() { return videoOptionsController_; }
  QPushButton* displaysButton() const { return displaysButton_; }

 protected:
  void nibDidLoad() override;
  void installObservers() override;
  void removeObservers() override;

 private:
  VideoOptionsController videoOptionsController_;
  QPointer<QPushButton> displaysButton_;
  quint64 reconfigurationToken_ = 0;
};

void registerVideoPaneBuilder();

}  // namespace tvx
