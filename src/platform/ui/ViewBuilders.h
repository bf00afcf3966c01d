#pragma once
// Window and view descriptions by name. Where the Mac program loads a nib, we run a view
// builder registered under the nib's name: it makes the widgets in code and answers them with
// their outlet names. A name without a builder is a nib that does not load.
//
//   registerViewBuilder("QVAutoUpdatePrefPane", [](tvx::Object* owner) {
//     tvx::ui::NibContents nib;
//     auto* box = new QCheckBox;
//     nib.topLevel = ...;            // the view or window the nib holds, parent of the rest
//     nib.outlets["checkForUpdatesCheckBox"] = box;
//     return nib;
//   });
//   auto nib = tvx::ui::loadNibNamed("QVAutoUpdatePrefPane.nib", pane);  // ".nib" is optional
//
// The owner is the nib's "File's Owner": builders may read it (its class, its keys) to connect
// actions. The caller owns the top-level widget and takes the outlets it knows by name; an
// outlet the caller does not find is a missing outlet, not an error.

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace tvx {
class Object;
}

namespace tvx::ui {

struct NibContents {
  QWidget* topLevel = nullptr;                 // owned by the caller; parent of every outlet
  QHash<QString, QPointer<QWidget>> outlets;   // outlet name -> widget

  // The outlet of that name as a T, or nullptr when the nib has none (or one of another type).
  template <class T> T* outlet(const QString& name) const {
    auto it = outlets.constFind(name);
    return it == outlets.constEnd() ? nullptr : qobject_cast<T*>(it->data());
  }
};

using ViewBuilder = std::function<NibContents(Object* owner)>;

// The nib name without a trailing ".nib".
QString nibBaseName(const QString& nibName);

// Registers (or replaces) the builder of a nib name. Main thread; usually at start-up.
void registerViewBuilder(const QString& nibName, ViewBuilder builder);
void unregisterViewBuilder(const QString& nibName);
bool hasViewBuilder(const QString& nibName);

// Runs the builder of the nib with its owner. Nothing (and a log line naming the nib) when no
// builder is registered or the builder made no top-level widget.
std::optional<NibContents> loadNibNamed(const QString& nibName, Object* owner);

}  // namespace tvx::ui
