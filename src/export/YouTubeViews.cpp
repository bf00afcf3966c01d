// The window description "YouTube": the upload panel. A window-modal dialog whose pages
// (contentTabView, a stacked widget) are, by index: 0 the upload form, 1 upload progress,
// 2 result, 3 communication error, 4 login, 5 export progress. One row of buttons under the
// pages: uploadCancelButton and the default button uploadButton, whose title and action change
// with the step.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include "export/ExportRegistration.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/ViewBuilders.h"

namespace tvx {

namespace {

// Builds the widget tree of the "YouTube" panel. buildUploadPanel creates the dialog, calls one
// builder per page and adds the button row that the pages share. The builders pass the widgets
// that other code must reach through named(), which files them in the NibContents handed along by
// reference, so the caller gets the dialog and its lookup table in one value. No signals are
// connected here; the controls only receive their starting state. Captions are looked up by text()
// while the widgets are built, so an existing panel keeps the language it was built with.
QString text(const char* key) { return localizedString(QString::fromLatin1(key)); }

// Escape (and the window's close box) cancel through the Cancel button while it is offered,
// so every way out runs the current step's cancel.
class UploadPanel : public QDialog {
 public:
  // QDialog::reject() is not called, so Escape and the close box don't hide the panel themselves;
  // that is left to the action behind the clicked button. While Cancel is shown but disabled,
  // neither branch clicks anything and the panel stays open.
  void reject() override {
    auto* cancel = findChild<QPushButton*>(QStringLiteral("uploadCancelButton"));
    if (cancel && cancel->isVisible() && cancel->isEnabled()) {
      cancel->click();
      return;
    }
    auto* done = findChild<QPushButton*>(QStringLiteral("uploadButton"));
    if (done && done->isVisible() && done->isEnabled() && !cancel->isVisible()) done->click();
  }
};

// Object name and outlet key are the same string, so findChild() and the outlets map find the same
// widget. Names must be unique within the panel: a second widget with the same name would replace
// the first in the map. The pointer is returned with its own type so that a call can sit inside
// addWidget() or addRow().
template <class T> T* named(ui::NibContents& nib, T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  nib.outlets[widget->objectName()] = widget;
  return widget;
}

// The icon is taken from the widget's style at 16 by 16 pixels. The image isn't hidden here, so it
// shows with its page until other code hides it; the tooltip carries the explanation.
QLabel* warningImage(ui::NibContents& nib, const char* name, const char* tip) {
  auto* image = named(nib, new QLabel, name);
  image->setPixmap(image->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
  image->setToolTip(text(tip));
  return image;
}

// The order fixes the indices: 0 allowed, 1 moderated, 2 denied. Qt selects the first item added
// to an empty combo box, so the menu starts at allowed.
QComboBox* permissionMenu(ui::NibContents& nib, const char* name) {
  auto* menu = named(nib, new QComboBox, name);
  menu->addItems({text("YouTube_Choice_Allowed"), text("YouTube_Choice_Moderated"), text("YouTube_Choice_Denied")});
  return menu;
}

QWidget* buildLoginTab(ui::NibContents& nib) {
  auto* page = new QWidget;
  auto* form = new QFormLayout(page);
  auto* intro = new QLabel(text("YouTube_Login_Intro"));
  intro->setWordWrap(true);
  form->addRow(intro);
  form->addRow(text("YouTube_Login_User"), named(nib, new QLineEdit, "usernameTextField"));
  auto* password = named(nib, new QLineEdit, "passwordTextField");
  password->setEchoMode(QLineEdit::Password);
  form->addRow(text("YouTube_Login_Password"), password);
  form->addRow(named(nib, new QCheckBox(text("YouTube_Login_Remember")), "rememberLoginCheckbox"));
  form->addRow(named(nib, new QCheckBox(text("YouTube_Login_StorePassword")), "storePasswordInKeychainCheckbox"));
  auto* state = named(nib, new QLabel, "stateTextField");
  state->setWordWrap(true);
  state->setStyleSheet(QStringLiteral("color: #b00000"));
  // An explicit hide() outlasts the showing of the page, so the empty red label stays out of the
  // layout until something calls show() on it.
  state->hide();
  form->addRow(state);
  return page;
}

QWidget* buildFormTab(ui::NibContents& nib) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* tabs = named(nib, new QTabWidget, "uploadTabView");
  layout->addWidget(tabs);

  auto* video = new QWidget;
  auto* grid = new QGridLayout(video);
  grid->addWidget(new QLabel(text("YouTube_Form_Title")), 0, 0);
  grid->addWidget(named(nib, new QLineEdit, "uploadTitleTextField"), 0, 1);
  grid->addWidget(warningImage(nib, "titleWarningImageView", "YouTube_Warning_Title"), 0, 2);
  grid->addWidget(new QLabel(text("YouTube_Form_Tags")), 1, 0);
  grid->addWidget(named(nib, new QLineEdit, "uploadTagsTextField"), 1, 1);
  grid->addWidget(warningImage(nib, "tagsWarningImageView", "YouTube_Warning_Tags"), 1, 2);
  grid->addWidget(new QLabel(text("YouTube_Form_Category")), 2, 0);
  auto* category = named(nib, new QComboBox, "uploadCategoryPopupButton");
  category->setEnabled(false);  // until the categories arrived
  grid->addWidget(category, 2, 1);
  grid->addWidget(new QLabel(text("YouTube_Form_Size")), 3, 0);
  auto* size = named(nib, new QComboBox, "uploadMaximumSizePopupButton");
  size->addItems({text("YouTube_Size_0"), text("YouTube_Size_1"), text("YouTube_Size_2"), text("YouTube_Size_3")});
  // Indices start at 0, so this preselects the second entry, YouTube_Size_1.
  size->setCurrentIndex(1);
  grid->addWidget(size, 3, 1);
  // The check box spans columns 0 and 1, which leaves column 2 free for its warning image, in line
  // with those of the title and tags rows.
  grid->addWidget(named(nib, new QCheckBox(text("YouTube_Form_Rights")), "uploadAgreeCopyrightedMaterialsButton"), 4, 0,
                  1, 2);
  grid->addWidget(warningImage(nib, "rightsAgreedWarningImageView", "YouTube_Warning_Rights"), 4, 2);
  // Row 5 is empty and takes up the spare height, so rows 0 to 4 stay together at the top.
  grid->setRowStretch(5, 1);
  tabs->addTab(video, text("YouTube_Form_Tab_Video"));

  // No values are set on this page: the check boxes start unchecked and both menus on their first
  // item until other code fills them in.
  auto* access = new QWidget;
  auto* form = new QFormLayout(access);
  form->addRow(named(nib, new QCheckBox(text("YouTube_Form_Private")), "uploadPrivateButton"));
  form->addRow(named(nib, new QCheckBox(text("YouTube_Form_AllowRating")), "uploadAllowRatingButton"));
  form->addRow(text("YouTube_Form_Comments"), permissionMenu(nib, "uploadAllowCommentsPopupButton"));
  form->addRow(named(nib, new QCheckBox(text("YouTube_Form_AllowCommentVote")), "uploadAllowCommentVoteButton"));
  form->addRow(text("YouTube_Form_VideoResponses"), permissionMenu(nib, "uploadAllowVideoRespondPopupButton"));
  form->addRow(named(nib, new QCheckBox(text("YouTube_Form_AllowList")), "uploadAllowListButton"));
  form->addRow(named(nib, new QCheckBox(text("YouTube_Form_AllowEmbedding")), "uploadAllowEmbeddingButton"));
  form->addRow(named(nib, new QCheckBox(text("YouTube_Form_AllowSyndication")), "uploadAllowSyndicationButton"));
  tabs->addTab(access, text("YouTube_Form_Tab_Access"));
  return page;
}

QWidget* buildUploadTab(ui::NibContents& nib) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* title = named(nib, new QLabel(text("_YouTube_Export_Uploading")), "uploadTabActivityTitleField");
  layout->addWidget(title);
  auto* bar = named(nib, new QProgressBar, "bigProgressIndicator");
  bar->setTextVisible(false);
  // Progress is counted in thousandths: a value of 250 fills a quarter of the bar.
  bar->setRange(0, 1000);
  bar->hide();
  layout->addWidget(bar);
  layout->addStretch();
  return page;
}

QWidget* buildResultTab(ui::NibContents& nib) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* status = named(nib, new QLabel(text("_YouTube_Export_Done")), "uploadDoneStatusField");
  status->setWordWrap(true);
  layout->addWidget(status);
  auto* message = named(nib, new QLabel, "uploadDoneFailMessageField");
  message->setWordWrap(true);
  message->hide();
  layout->addWidget(message);
  // The left alignment keeps the button at its natural width; without it the layout would stretch
  // it across the page.
  layout->addWidget(named(nib, new QPushButton(text("YouTube_Result_OpenInBrowser")), "openInBrowserButton"), 0,
                    Qt::AlignLeft);
  layout->addStretch();
  return page;
}

QWidget* buildErrorTab(ui::NibContents& nib) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(new QLabel(text("_YouTube_Export_Error_Title")));
  auto* description = named(nib, new QLabel, "uploadErrorDescriptionField");
  description->setWordWrap(true);
  layout->addWidget(description);
  layout->addStretch();
  return page;
}

QWidget* buildExportTab(ui::NibContents& nib) {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  grid->addWidget(named(nib, new QLabel, "exportStatusTextField"), 0, 0, 1, 2);
  // No range is set, so the bar starts with Qt's default of 0 to 100, unlike the upload bar with
  // its 0 to 1000.
  auto* bar = named(nib, new QProgressBar, "exportProgressIndicator");
  bar->setTextVisible(false);
  grid->addWidget(bar, 1, 0, 1, 2);
  grid->addWidget(named(nib, new QLabel(text("Movie_Export_Time_Remaining")), "exportTimeRemainingStaticLabel"), 2, 0);
  grid->addWidget(named(nib, new QLabel, "exportRemainingTimeTextField"), 2, 1);
  grid->setRowStretch(3, 1);
  return page;
}

ui::NibContents buildUploadPanel(Object*) {
  ui::NibContents nib;
  auto* panel = named(nib, new UploadPanel, "uploadPanel");
  panel->setWindowTitle(text("YouTube_Panel_Title"));
  panel->setMinimumWidth(460);
  auto* layout = new QVBoxLayout(panel);
  auto* pages = named(nib, new QStackedWidget, "contentTabView");
  // A page's index is its insertion order and must match YouTubeUploader::Tab. Putting a new page
  // before the form, for example, would move LoginTab from 4 to 5 and make the wrong page appear;
  // add new pages at the end.
  pages->addWidget(buildFormTab(nib));    // 0
  pages->addWidget(buildUploadTab(nib));  // 1
  pages->addWidget(buildResultTab(nib));  // 2
  pages->addWidget(buildErrorTab(nib));   // 3
  pages->addWidget(buildLoginTab(nib));   // 4
  pages->addWidget(buildExportTab(nib));  // 5
  // Index 4 is the login page, which is why uploadButton below starts with the login caption.
  pages->setCurrentIndex(4);
  layout->addWidget(pages, 1);
  auto* row = new QHBoxLayout;
  auto* small = named(nib, new QProgressBar, "uploadSmallProgressIndicator");
  small->setRange(0, 0);  // busy
  small->setTextVisible(false);
  small->setMaximumWidth(80);
  small->hide();
  row->addWidget(small);
  row->addStretch();
  row->addWidget(named(nib, new QPushButton(text("YouTube_Cancel")), "uploadCancelButton"));
  auto* button = named(nib, new QPushButton(text("YouTube_Login_Button")), "uploadButton");
  // Enter presses this button unless another auto-default button has the focus.
  button->setDefault(true);
  button->setAutoDefault(true);
  row->addWidget(button);
  // The row has no parent widget until now; this call makes its buttons and the small indicator
  // children of the panel. UploadPanel::reject() depends on that, since findChild() searches only
  // the panel's descendants.
  layout->addLayout(row);
  // The other widgets have become descendants of the panel through the layouts, so deleting the
  // panel deletes them too and leaves the plain pointers in outlets dangling.
  nib.topLevel = panel;
  return nib;
}

}  // namespace

// Only the function pointer is handed over; no widget is created until the builder is called. The
// builders sit in the unnamed namespace, so this function is the only way to them from outside.
void registerYouTubeViewBuilders() { ui::registerViewBuilder(QStringLiteral("YouTube"), buildUploadPanel); }

}  // namespace tvx
