#pragma once
// The timeline pane as the editor window builds it: its view ("CompositionSequencerView") is a
// SequencerView whose pointer events go to the pointer tools and whose zoom, redraws and pop-up
// commands go through the pane controller. `registerTimelinePane` registers the pane's factory
// and its view builder; the window makes both when it opens a document.

#include <QWidget>
#include <memory>

#include "platform/foundation/Object.h"

class QMenu;

namespace tvx {

struct MenuDescription;

class CompositionMainWindowController;
class CompositionSequencerViewController;
class SequencerView;
class SequencerViewPopups;
class TimelinePopupOpener;
class TimelineRulerView;
class TrackHeaderView;
namespace timeline {
class SequencerEditingTools;
}

// The pane's top-level widget: the timeline view, the pointer tools and the links between the
// view, the tools and the pane controller. Destroying it detaches them.
class SequencerPaneWidget : public QWidget {
 public:
  SequencerPaneWidget(const Ref<CompositionMainWindowController>& windowController,
                      const Ref<CompositionSequencerViewController>& pane, QWidget* parent = nullptr);
  ~SequencerPaneWidget() override;

 protected:
  // Places the ruler and the track header when the view's viewport changes size.
  bool eventFilter(QObject* watched, QEvent* event) override;

 public:
  SequencerView* sequencerView() const { return view_; }
  SequencerViewPopups* popups() const { return popups_; }
  // The ruler in the view's top band and the track header in its side column.
  TimelineRulerView* ruler() const { return ruler_; }
  TrackHeaderView* trackHeader() const { return header_; }
  timeline::SequencerEditingTools* tools() const;
  Ref<CompositionSequencerViewController> pane() const { return pane_.lock(); }

 private:
  class Links;
  SequencerView* view_ = nullptr;
  SequencerViewPopups* popups_ = nullptr;  // a child of the view
  TimelineRulerView* ruler_ = nullptr;      // children of the view, in its margins
  TrackHeaderView* header_ = nullptr;
  std::unique_ptr<Links> links_;
  WeakRef<CompositionSequencerViewController> pane_;
};

// The opener of the timeline's pop-ups, when one is registered (the pop-over windows).
void setTimelinePopupOpener(TimelinePopupOpener* opener);

// Adds the described items to a real menu; an item chosen performs its action.
QMenu* fillContextMenu(QMenu& menu, const MenuDescription& description);

void registerTimelinePane();

}  // namespace tvx
