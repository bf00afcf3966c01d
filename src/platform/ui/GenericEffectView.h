#pragma once
// The editor view of an effect unit that has no view of its own: one labelled slider per
// parameter (logarithmic for frequencies and times) with the value and its unit beside it.
// Moving a slider sets the parameter; refresh() shows the unit's present values.

#include <QWidget>
#include <vector>

class QLabel;
class QSlider;

namespace tvx::audio {
class EffectUnit;
}

namespace tvx {

class GenericEffectView : public QWidget {
 public:
  explicit GenericEffectView(audio::EffectUnit* unit, QWidget* parent = nullptr);
  void refresh();
  int controlCount() const { return int(rows_.size()); }
  QSlider* sliderAt(int index) const { return rows_[size_t(index)].slider; }
  // Slider positions run 0..kSteps.
  static constexpr int kSteps = 1000;

 private:
  struct Row {
    uint32_t id;
    QSlider* slider;
    QLabel* value;
  };
  float valueForPosition(size_t row, int position) const;
  int positionForValue(size_t row, float value) const;
  void showValue(size_t row);

  audio::EffectUnit* unit_;
  std::vector<Row> rows_;
  bool updating_ = false;
};

}  // namespace tvx
