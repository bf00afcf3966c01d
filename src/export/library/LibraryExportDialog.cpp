// The settings dialog of the library exporters: the video and sound settings through the
// export's two compression dialogs, each with its description line, and the picture size in
// two linked fields (empty: the movie's own size).

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "export/MovieExporter.h"
#include "export/library/ExportComponents.h"
#include "export/library/MovieCompositor.h"
#include "platform/foundation/Strings.h"

namespace tvx {

namespace {

// Looks the key up at each call, so labels come from the localized strings at the time the dialog
// is built.
QString text(const char* key) { return localizedString(QString::fromLatin1(key)); }

// Keeps no state between runs: whatever is being edited lives in locals of run(), which is why one
// shared instance can serve repeated calls.
class QtLibraryExportDialog : public LibraryExportDialog {
 public:
  bool run(LibraryExportSettings& settings, const ExportComponent& component, const MovieFile& movie,
           QWidget* parent) override {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("libraryExportDialog"));
    dialog.setWindowTitle(formatString(text("Library_Export_Dialog_Title"), {component.name}));
    dialog.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    auto* form = new QFormLayout(&dialog);
    // The rows and both compression dialogs change this copy. It is written back after OK, so
    // Cancel also discards changes already confirmed in a compression dialog.
    LibraryExportSettings edited = settings;
    // For a Wave exporter the video row and the size fields are not built; `width` and `height`
    // then stay null and the stored size passes through unchanged.
    const bool withVideo = component.description.componentSubType != fourCC("WAVE");

    auto* videoLine = new QLabel;
    auto* soundLine = new QLabel;
    // Captures by reference and reads `edited` when called, so it has to run again after a
    // compression dialog returns, or the description lines would show the former settings.
    auto refresh = [&] {
      videoLine->setText(videoDescription(edited.video.codec, edited.video.frameRate));
      soundLine->setText(soundDescription(edited.sound.asbd));
    };
    auto row = [&](const char* label, QLabel* line, const char* name, auto onClick) {
      auto* box = new QHBoxLayout;
      auto* button = new QPushButton(text("Movie_Export_Settings_Button"));
      button->setObjectName(QString::fromLatin1(name));
      box->addWidget(line, 1);
      box->addWidget(button);
      form->addRow(text(label), box);
      // The click handlers hold references to locals of run(). That works because exec() below
      // blocks until the dialog closes, and the dialog as context object ends the connections with
      // it.
      QObject::connect(button, &QPushButton::clicked, &dialog, onClick);
    };
    if (withVideo)
      row("Movie_Export_Video_Label", videoLine, "videoSettings", [&] {
        exportSettingsDialogs().runVideoSettingsDialog(edited.video, &dialog);
        refresh();
      });
    row("Movie_Export_Audio_Label", soundLine, "soundSettings", [&] {
      exportSettingsDialogs().runSoundSettingsDialog(edited.sound, &dialog);
      refresh();
    });
    refresh();

    QLineEdit* width = nullptr;
    QLineEdit* height = nullptr;
    if (withVideo) {
      const QSize box = MovieCompositor::movieBoxSize(movie);
      width = new QLineEdit;
      height = new QLineEdit;
      width->setObjectName(QStringLiteral("width"));
      height->setObjectName(QStringLiteral("height"));
      for (QLineEdit* f : {width, height}) {
        f->setValidator(new QIntValidator(0, 16384, f));
        f->setPlaceholderText(text("Library_Export_Size_Source"));
      }
      // A size with a missing or zero side leaves both fields empty, so the placeholder for the
      // source's size shows.
      if (edited.size.width() > 0 && edited.size.height() > 0) {
        width->setText(QString::number(edited.size.width()));
        height->setText(QString::number(edited.size.height()));
      }
      // A typed side gives the other by the movie's aspect.
      QObject::connect(width, &QLineEdit::textEdited, &dialog, [=](const QString& t) {
        // textEdited comes from typing and not from setText(), so filling the other field does not
        // call its handler back. Clearing one field clears both.
        height->setText(t.isEmpty() ? QString() : QString::number(heightForWidth(t.toUInt(), box)));
      });
      QObject::connect(height, &QLineEdit::textEdited, &dialog, [=](const QString& t) {
        width->setText(t.isEmpty() ? QString() : QString::number(widthForHeight(t.toUInt(), box)));
      });
      auto* sizeBox = new QHBoxLayout;
      sizeBox->addWidget(width);
      sizeBox->addWidget(new QLabel(QStringLiteral("×")));
      sizeBox->addWidget(height);
      form->addRow(text("Movie_Export_Size_Label"), sizeBox);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) return false;
    if (width && height) {
      // Empty text converts to 0, and one zero side is enough to give QSize(), whose sides are -1.
      // The `> 0` tests here and in transcodeVideoSize() take that as the movie's own size.
      const int w = width->text().toInt(), h = height->text().toInt();
      edited.size = w > 0 && h > 0 ? QSize(w, h) : QSize();
    }
    settings = edited;
    return true;
  }
};

// Not owned: whoever installs a dialog must keep it alive until another one or nullptr is set.
LibraryExportDialog* installed = nullptr;

}  // namespace

LibraryExportDialog& libraryExportDialog() {
  static QtLibraryExportDialog qtDialog;
  return installed ? *installed : qtDialog;
}

void setLibraryExportDialog(LibraryExportDialog* dialog) { installed = dialog; }

}  // namespace tvx
