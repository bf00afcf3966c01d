#pragma once
// The recording front-end's two panes of the preference window: the hot keys ("Hotkeys"), in
// which the user records new combinations for the eight global hot keys or puts back their
// defaults, and the general pane ("GeneralPreferences"), whose button makes the program ask
// again the questions whose answers it was told to remember.

#include <QPointer>

#include "QuorvelMacCore/QvrPreferencePane.h"
#include "frontend/HotKeyWidget.h"

namespace tvx {
class AppHotKeys;
class UserDefaults;
}  // namespace tvx

class HotKeysPane : public qv::QvrPreferencePane, public tvx::HotKeyViewEvents {
  TVX_OBJECT(HotKeysPane, qv::QvrPreferencePane)
 public:
  QString nibName() const override { return QStringLiteral("Hotkeys"); }
  void loadNib() override;

  void beginEditHotKeyInView(tvx::HotKeyWidget* widget) override;
  void endEditHotKeyInView(tvx::HotKeyWidget* widget) override;
  void setDefaultHotkeys();

  // The table edited: the program's own unless set before loadNib.
  tvx::AppHotKeys* hotKeyTable() const;
  void setHotKeyTable(tvx::AppHotKeys* table) { table_ = table; }
  // In the order fixed area, full screen, mouse area, single window, stop, pause, lock mouse
  // follow, chapter mark.
  QList<tvx::HotKeyWidget*> widgets() const;

 protected:
  void takeOutlets(const tvx::ui::NibContents& nib) override;

 private:
  tvx::AppHotKeys* table_ = nullptr;
  QPointer<tvx::HotKeyWidget> fixedRectHotKey_, fullScreenHotKey_, mouseAreaHotKey_, singleWindowHotKey_;
  QPointer<tvx::HotKeyWidget> stopHotKey_, pauseHotKey_, lockMouseFollowHotkey_, addChapterMarkHotkey_;
};

class GeneralPreferencesController : public qv::QvrPreferencePane {
  TVX_OBJECT(GeneralPreferencesController, qv::QvrPreferencePane)
 public:
  QString nibName() const override { return QStringLiteral("GeneralPreferences"); }
  // Forgets "dontAskAgainToCreateComposition" and writes the defaults at once.
  void resetWarnings();

 protected:
  void takeOutlets(const tvx::ui::NibContents& nib) override;
};

namespace tvx {
// Registers both classes and the builders of their views.
void registerPreferencePanes();
}  // namespace tvx
