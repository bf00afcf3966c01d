// The window descriptions of the export: the save panel's accessory view
// ("CompositionExportSettingsAuxView") and the progress sheet ("CompositionExportSheet").

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "export/ExportRegistration.h"
#include "export/MovieExporter.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/ViewBuilders.h"

namespace tvx {

namespace {

// Builds the widget trees for the save panel's accessory view and for the progress sheet, and
// hands each back as a NibContents with a top-level widget and a table of outlets. Outlets are
// keyed mostly by the widgets' object names, so those strings link the layout to the code that
// looks the widgets up. The accessory view also wires its two settings buttons to the owning
// MovieExporter. registerExportViewBuilders enters both builders under their view names.
QString text(const char* key) { return localizedString(QString::fromLatin1(key)); }

// The owner is used only to connect the settings buttons. With a null owner or one that is not a
// MovieExporter the view is still built in full, but those buttons do nothing.
ui::NibContents buildSettingsAuxView(Object* owner) {
  ui::NibContents nib;
  auto* root = new QWidget;
  root->setObjectName(QStringLiteral("CompositionExportSettingsAuxView"));
  auto* layout = new QVBoxLayout(root);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* tabs = new QTabWidget(root);
  // This name is also the outlet key set in the loop at the end, so renaming a widget changes the
  // key it is found under.
  tabs->setObjectName(QStringLiteral("exportConfigurationTabView"));
  layout->addWidget(tabs);

  // Tab 0: the custom settings.
  auto* custom = new QWidget;
  auto* grid = new QGridLayout(custom);
  auto* videoLabel = new QLabel(text("Movie_Export_Video_Label"));
  auto* videoDescription = new QLabel;
  videoDescription->setObjectName(QStringLiteral("videoDescriptionTextField"));
  auto* videoButton = new QPushButton(text("Movie_Export_Settings_Button"));
  videoButton->setObjectName(QStringLiteral("configureVideoSettingsButton"));
  auto* audioLabel = new QLabel(text("Movie_Export_Audio_Label"));
  auto* audioDescription = new QLabel;
  audioDescription->setObjectName(QStringLiteral("audioDescriptionTextField"));
  auto* audioButton = new QPushButton(text("Movie_Export_Settings_Button"));
  audioButton->setObjectName(QStringLiteral("configureAudioSettingsButton"));
  auto* sizeLabel = new QLabel(text("Movie_Export_Size_Label"));
  auto* width = new QLineEdit;
  width->setObjectName(QStringLiteral("exportSizeWidthField"));
  auto* height = new QLineEdit;
  height->setObjectName(QStringLiteral("exportSizeHeightField"));
  // No validator: an emptied or mistyped field must reach the exporter, which beeps and shows
  // the size it keeps.
  for (QLineEdit* field : {width, height}) field->setMaximumWidth(80);
  auto* sizeRow = new QHBoxLayout;
  sizeRow->addWidget(width);
  sizeRow->addWidget(new QLabel(QStringLiteral("×")));
  sizeRow->addWidget(height);
  sizeRow->addStretch();
  grid->addWidget(videoLabel, 0, 0);
  grid->addWidget(videoDescription, 0, 1);
  grid->addWidget(videoButton, 0, 2);
  grid->addWidget(audioLabel, 1, 0);
  grid->addWidget(audioDescription, 1, 1);
  grid->addWidget(audioButton, 1, 2);
  grid->addWidget(sizeLabel, 2, 0);
  // The size row spans columns 1 and 2, since this row has no settings button.
  grid->addLayout(sizeRow, 2, 1, 1, 2);
  tabs->addTab(custom, text("Movie_Export_Tab_Custom"));

  // Tab 1: the presets.
  auto* presets = new QWidget;
  auto* presetLayout = new QHBoxLayout(presets);
  auto* chooser = new QComboBox;
  chooser->setObjectName(QStringLiteral("presetChooserPopupButton"));
  // The entries follow the preset indices 0, 1 and 2, so an item's position in the list equals the
  // index of its preset.
  chooser->addItems({text("Movie_Export_Preset_0"), text("Movie_Export_Preset_1"), text("Movie_Export_Preset_2")});
  presetLayout->addWidget(new QLabel(text("Movie_Export_Preset_Label")));
  presetLayout->addWidget(chooser, 1);
  tabs->addTab(presets, text("Movie_Export_Tab_Presets"));

  if (auto* exporter = dynamic_cast<MovieExporter*>(owner)) {
    // The click handlers hold only a weak reference, so the view does not keep the exporter alive.
    // Each click locks it for the duration of the call, and a click after the exporter is gone
    // does nothing.
    WeakRef<MovieExporter> weak = exporter->selfAs<MovieExporter>();
    // Passing the button as context ties the connection to the button's lifetime.
    QObject::connect(videoButton, &QPushButton::clicked, videoButton, [weak] {
      if (auto self = weak.lock()) self->configureVideoSettings(false);
    });
    QObject::connect(audioButton, &QPushButton::clicked, audioButton, [weak] {
      if (auto self = weak.lock()) self->configureAudioSettings(false);
    });
  }
  nib.topLevel = root;
  // The root goes under "auxView" rather than its object name, which is why the loop below leaves
  // it out.
  nib.outlets[QStringLiteral("auxView")] = root;
  // Only widgets that were given an object name are listed. The fixed labels have none, and would
  // all land on the same empty key.
  for (QWidget* w : std::initializer_list<QWidget*>{tabs, chooser, videoDescription, audioDescription, audioButton,
                                                    videoButton, width, height})
    nib.outlets[w->objectName()] = w;
  return nib;
}

// Ignores the owner and gives the cancel button no click action of its own; the button is
// published as an outlet so that its action can be connected from outside.
ui::NibContents buildExportSheet(Object*) {
  ui::NibContents nib;
  auto* sheet = new QDialog;
  sheet->setObjectName(QStringLiteral("exportSheet"));
  sheet->setWindowTitle(text("Movie_Export_Sheet_Title"));
  auto* layout = new QGridLayout(sheet);
  auto* activity = new QLabel;
  activity->setObjectName(QStringLiteral("activityTextField"));
  auto* bar = new QProgressBar;
  bar->setObjectName(QStringLiteral("progressIndicator"));
  // The bar shows no percentage; the text labels around it carry the activity and the remaining
  // time.
  bar->setTextVisible(false);
  bar->setMinimumWidth(320);
  auto* staticLabel = new QLabel(text("Movie_Export_Time_Remaining"));
  staticLabel->setObjectName(QStringLiteral("timeRemainingStaticLabel"));
  auto* remaining = new QLabel;
  remaining->setObjectName(QStringLiteral("remainingTimeTextField"));
  auto* cancel = new QPushButton(text("Movie_Export_Cancel"));
  cancel->setObjectName(QStringLiteral("cancelButton"));
  layout->addWidget(activity, 0, 0, 1, 3);
  layout->addWidget(bar, 1, 0, 1, 3);
  layout->addWidget(staticLabel, 2, 0);
  layout->addWidget(remaining, 2, 1);
  layout->addWidget(cancel, 2, 2, Qt::AlignRight);
  // Escape cancels the export through the button, not by closing the sheet.
  QObject::connect(sheet, &QDialog::rejected, cancel, [cancel, sheet] {
    if (cancel->isEnabled()) cancel->click();
    if (cancel->isEnabled()) sheet->open();
  });
  nib.topLevel = sheet;
  // Unlike the accessory view's root, the sheet itself is an outlet under its own object name,
  // "exportSheet".
  for (QWidget* w : std::initializer_list<QWidget*>{sheet, activity, bar, staticLabel, remaining, cancel})
    nib.outlets[w->objectName()] = w;
  return nib;
}

}  // namespace

// Passes the builder functions themselves, so no widget is created by this call. The names must
// match those used to request the views.
void registerExportViewBuilders() {
  ui::registerViewBuilder(QStringLiteral("CompositionExportSettingsAuxView"), buildSettingsAuxView);
  ui::registerViewBuilder(QStringLiteral("CompositionExportSheet"), buildExportSheet);
}

}  // namespace tvx
