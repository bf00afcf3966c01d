/*
 * Builds the two preference views in code and connects them to their panes. Each builder lists its
 * widgets as outlets by name, and takeOutlets picks them up by the same names and connects the
 * pane's button. For the hot keys, loadNib then gives each widget its HotKey from the table.
 * Editing or resetting follows one sequence: global keys off, combinations changed, labels
 * updated, start keys on again. The eight hot keys stand in several lists matched by index, so
 * these must keep the same order.
 */
#include "frontend/panes/PreferencePanes.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "frontend/AppHotKeys.h"
#include "frontend/panes/PaneControls.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ViewBuilders.h"

using tvx::HotKeyWidget;

TVX_DEFINE_CLASS(HotKeysPane) {}
TVX_DEFINE_CLASS(GeneralPreferencesController) {}

namespace {
// The widgets' outlet names and labels, in the table's order.
const char* const kHotKeyOutlets[][2] = {
    {"fixedRectHotKey", "Fixed Area"}, {"fullScreenHotKey", "Fullscreen"},
    {"mouseAreaHotKey", "Mouse Area"}, {"singleWindowHotKey", "Single Window"},
    {"stopHotKey", "Stop"},            {"pauseHotKey", "Pause"},
    {"lockMouseFollowHotkey", "Lock Mouse Follow"}, {"addChapterMarkHotkey", "Add Chapter Mark"}};
}  // namespace

// Looked up on each call and possibly null, so the callers test the result before using it.
tvx::AppHotKeys* HotKeysPane::hotKeyTable() const { return table_ ? table_ : tvx::AppHotKeys::instance(); }

// An entry is null before takeOutlets has filled it and after its widget is deleted (the fields
// are QPointers), so callers test each one.
QList<HotKeyWidget*> HotKeysPane::widgets() const {
  return {fixedRectHotKey_, fullScreenHotKey_, mouseAreaHotKey_,      singleWindowHotKey_,
          stopHotKey_,      pauseHotKey_,      lockMouseFollowHotkey_, addChapterMarkHotkey_};
}

void HotKeysPane::takeOutlets(const tvx::ui::NibContents& nib) {
  QPointer<HotKeyWidget>* fields[] = {&fixedRectHotKey_, &fullScreenHotKey_, &mouseAreaHotKey_, &singleWindowHotKey_,
                                      &stopHotKey_,      &pauseHotKey_,      &lockMouseFollowHotkey_,
                                      &addChapterMarkHotkey_};
  // The index joins the two lists: 4 looks up "stopHotKey" and fills stopHotKey_. A further hot
  // key needs the same place in every list, and the count of 8 raised here, in loadNib and in the
  // view builder.
  for (int i = 0; i < 8; ++i) *fields[i] = nib.outlet<HotKeyWidget>(QString::fromLatin1(kHotKeyOutlets[i][0]));
  if (auto* button = nib.outlet<QPushButton>(QStringLiteral("defaultsButton")))
    QObject::connect(button, &QPushButton::clicked, button, [this] { setDefaultHotkeys(); });
}

void HotKeysPane::loadNib() {
  // Comes first because the widgets must be in place before they are given their keys below.
  qv::QvrPreferencePane::loadNib();
  tvx::AppHotKeys* table = hotKeyTable();
  if (!table) return;
  tvx::HotKey* keys[] = {table->fixedAreaHotKey(), table->fullScreenHotKey(),  table->mouseAreaHotKey(),
                         table->singleWindowHotKey(), table->stopHotKey(),      table->pauseHotKey(),
                         table->lockMouseFollowHotKey(), table->addChapterMarkHotKey()};
  const QList<HotKeyWidget*> fields = widgets();
  for (int i = 0; i < 8; ++i)
    if (fields[i] && keys[i]) fields[i]->setupWithHotKey(keys[i], this, table);
}

// The global keys are off while a combination is being recorded; otherwise pressing one already in
// use could trigger its action.
void HotKeysPane::beginEditHotKeyInView(HotKeyWidget*) {
  tvx::AppHotKeys* table = hotKeyTable();
  if (!table) return;
  table->enableStartHotKeys(false);
  table->enableStopPauseHotKeys(false);
}

void HotKeysPane::endEditHotKeyInView(HotKeyWidget* widget) {
  // Stored before the labels are updated and the start keys turned on, so that both follow the new
  // combination. Without a widget nothing is stored, but the keys are still switched back.
  if (widget) widget->store();
  tvx::AppHotKeys* table = hotKeyTable();
  if (!table) return;
  table->updateHotKeyLabels();
  table->enableStartHotKeys(true);
  // Only the start keys come back after an edit; stop and pause stay off.
  table->enableStopPauseHotKeys(false);
}

void HotKeysPane::setDefaultHotkeys() {
  tvx::AppHotKeys* table = hotKeyTable();
  if (!table) return;
  table->enableStartHotKeys(false);
  table->enableStopPauseHotKeys(false);
  for (tvx::HotKey* key : {table->fixedAreaHotKey(), table->fullScreenHotKey(), table->mouseAreaHotKey(),
                           table->singleWindowHotKey(), table->stopHotKey(), table->pauseHotKey(),
                           table->lockMouseFollowHotKey(), table->addChapterMarkHotKey()})
    if (key) key->reset();
  table->updateHotKeyLabels();
  // The keys were reset in the table, not through the widgets, so each widget is asked to repaint.
  for (HotKeyWidget* w : widgets())
    if (w) w->update();
  table->enableStartHotKeys(true);
  table->enableStopPauseHotKeys(false);
}

void GeneralPreferencesController::takeOutlets(const tvx::ui::NibContents& nib) {
  if (auto* button = nib.outlet<QPushButton>(QStringLiteral("resetWarningsButton")))
    QObject::connect(button, &QPushButton::clicked, button, [this] { resetWarnings(); });
}

void GeneralPreferencesController::resetWarnings() {
  // Taken from paneUserDefaults, so that a domain set in place of the program's own is the one
  // changed.
  tvx::UserDefaults& d = tvx::paneUserDefaults();
  // Removing the key, rather than storing false, lets any default value for it apply again.
  // Another remembered answer would need its own line here.
  d.removeObjectForKey(QStringLiteral("dontAskAgainToCreateComposition"));
  d.synchronize();
}

namespace tvx {

// The results of staticClass are dropped; the calls are made for their effect of registering the
// classes.
void registerPreferencePanes() {
  (void)HotKeysPane::staticClass();
  (void)GeneralPreferencesController::staticClass();
  ui::registerViewBuilder(QStringLiteral("Hotkeys"), [](Object*) {
    ui::NibContents nib;
    // Has no parent: it is handed over as topLevel, and the labels, fields and button made below
    // are its children.
    auto* view = new QWidget;
    view->resize(480, 320);
    auto* grid = new QGridLayout(view);
    for (int i = 0; i < 8; ++i) {
      auto* label = new QLabel(localizedString(QString::fromLatin1(kHotKeyOutlets[i][1])), view);
      auto* field = new HotKeyWidget(view);
      field->setObjectName(QString::fromLatin1(kHotKeyOutlets[i][0]));
      field->setMinimumSize(160, 22);
      grid->addWidget(label, i, 0, Qt::AlignRight);
      grid->addWidget(field, i, 1);
      // The object name doubles as the outlet name, which has to be the one takeOutlets asks for.
      nib.outlets.insert(field->objectName(), field);
    }
    auto* defaults = new QPushButton(localizedString(QStringLiteral("HotKeysPane_Defaults")), view);
    // Row 8 is the first free one, as the hot keys take rows 0 to 7.
    grid->addWidget(defaults, 8, 1, Qt::AlignRight);
    nib.topLevel = view;
    nib.outlets.insert(QStringLiteral("view"), view);
    nib.outlets.insert(QStringLiteral("defaultsButton"), defaults);
    return nib;
  });
  ui::registerViewBuilder(QStringLiteral("GeneralPreferences"), [](Object*) {
    ui::NibContents nib;
    auto* view = new QWidget;
    view->resize(480, 140);
    auto* column = new QVBoxLayout(view);
    auto* text = new QLabel(localizedString(QStringLiteral("GeneralPreferences_ResetWarningsText")), view);
    text->setWordWrap(true);
    auto* button = new QPushButton(localizedString(QStringLiteral("GeneralPreferences_ResetWarnings")), view);
    column->addWidget(text);
    column->addWidget(button, 0, Qt::AlignLeft);
    // Takes up the spare height, so that the text and button stay at the top.
    column->addStretch();
    nib.topLevel = view;
    nib.outlets.insert(QStringLiteral("view"), view);
    nib.outlets.insert(QStringLiteral("resetWarningsButton"), button);
    return nib;
  });
}

}  // namespace tvx
