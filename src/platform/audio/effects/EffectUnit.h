#pragma once
// Our audio effect units. Each unit is known by the component identity the documents store
// (type 'aufx', a subtype such as 'lpas', manufacturer 'appl'), has a fixed table of parameters
// and processes planar stereo float blocks in place.
//
// Threads: parameters are atomic floats that any thread may set; the render thread reads each
// of them once per block. render() allocates nothing; initialize() prepares every buffer for
// the sample rate and the largest block.

#include <QList>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tvx::audio {

constexpr uint32_t fourCC(const char (&c)[5]) {
  return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
         uint32_t(uint8_t(c[3]));
}
inline constexpr uint32_t kEffectUnitType = fourCC("aufx");
inline constexpr uint32_t kEffectUnitManufacturer = fourCC("appl");
inline constexpr int32_t kEffectUnitVersion = 0x00010000;

// Statuses, as the documents' audio layer knows them.
inline constexpr int32_t kUnitNoErr = 0;
inline constexpr int32_t kUnitErrInvalidParameter = -10878;
inline constexpr int32_t kUnitErrInvalidPropertyValue = -10851;
inline constexpr int32_t kUnitErrInvalidPreset = -10870;

enum class ParameterUnit { Hertz, Decibels, Cents, Seconds, Milliseconds, Percent, Ratio, Generic };
QString parameterUnitName(ParameterUnit unit);

struct EffectParameter {
  uint32_t id;
  const char* name;
  ParameterUnit unit;
  float minValue;
  float maxValue;
  float defaultValue;
  bool logarithmic = false;  // shown on a log slider (frequencies, times)
};

struct EffectPreset {
  int32_t number;
  QString name;
  std::vector<std::pair<uint32_t, float>> values;  // parameters the preset sets; others go to their defaults
};

class EffectUnit {
 public:
  virtual ~EffectUnit() = default;
  EffectUnit(const EffectUnit&) = delete;
  EffectUnit& operator=(const EffectUnit&) = delete;

  uint32_t subtype() const { return subtype_; }
  QString name() const;  // "Low Pass Filter", ...
  const std::vector<EffectParameter>& parameters() const { return table_; }
  const EffectParameter* parameterInfo(uint32_t id) const;

  float parameter(uint32_t id) const;
  // Clamps into the parameter's range; false for an unknown id or a value that is not finite.
  // Calls the change listener (from the calling thread) when the value changed.
  bool setParameter(uint32_t id, float value);
  void resetParametersToDefaults();

  // Factory presets (from the resources); empty for a unit that has none.
  const QList<EffectPreset>& factoryPresets() const;
  // The present preset number; -1 after a parameter change or when none was chosen.
  int32_t presentPreset() const { return presentPreset_.load(); }
  QString presentPresetName() const;
  int32_t choosePreset(int32_t number);  // kUnitNoErr or kUnitErrInvalidPreset
  void setPresentPresetNumber(int32_t number) { presentPreset_ = number; }

  void setParameterListener(std::function<void(uint32_t id, float value)> listener) { listener_ = std::move(listener); }

  // Prepares the buffers and clears the state. Blocks longer than maxFrames are split.
  void initialize(double sampleRate, int maxFrames = 4096);
  bool initialized() const { return sampleRate_ > 0; }
  double sampleRate() const { return sampleRate_; }
  // Clears the memory of the signal (delay lines, envelopes), keeping the parameters.
  void reset();
  void render(float* left, float* right, int frames);
  // Frames by which the output lags the input (look-ahead, pitch shifting).
  virtual int latencyFrames() const { return 0; }

 protected:
  EffectUnit(uint32_t subtype, std::vector<EffectParameter> table);
  // Parameter values as read at the start of the present block (index = table position).
  float value(size_t index) const { return block_[index]; }
  virtual void prepare(int maxFrames) = 0;
  virtual void clearState() = 0;
  // Called once per block after the values are read; changed is true when any changed.
  virtual void update(bool changed) = 0;
  virtual void process(float* left, float* right, int frames) = 0;
  int maxFrames() const { return maxFrames_; }

 private:
  uint32_t subtype_;
  std::vector<EffectParameter> table_;
  std::unique_ptr<std::atomic<float>[]> values_;
  std::vector<float> block_;
  std::atomic<uint64_t> generation_{1};
  uint64_t seenGeneration_ = 0;
  std::atomic<int32_t> presentPreset_{-1};
  std::function<void(uint32_t, float)> listener_;
  double sampleRate_ = 0;
  int maxFrames_ = 0;
};

// The unit for a component identity, nullptr when we have none for it.
std::unique_ptr<EffectUnit> makeEffectUnit(uint32_t type, uint32_t subtype, uint32_t manufacturer = kEffectUnitManufacturer);
// The fourteen subtypes, in the effects library's order.
const std::vector<uint32_t>& effectUnitSubtypes();
QString fourCCString(uint32_t code);

// The complete state of a unit as a dictionary: "type", "subtype", "manufacturer" (numbers),
// "version", "name" (the present preset's name, else "Untitled") and "data", every parameter as
// little-endian records {uint32 id, float32 value}. The dictionary is a detached copy.
QVariantMap settingsDictionaryFromAudioUnit(const EffectUnit* unit);
// Sets the unit from such a dictionary: another type, subtype or manufacturer, or damaged data,
// answers kUnitErrInvalidPropertyValue and changes nothing; values are clamped into range and
// unknown parameter ids skipped.
int32_t configureUnitFromDictionary(EffectUnit* unit, const QVariantMap& dictionary);

}  // namespace tvx::audio
