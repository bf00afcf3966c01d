/*
 * Holds the shared half of an audio effect unit: its parameter values, factory presets, block-wise
 * rendering and the conversion of its state to and from a dictionary. Setters write atomics and
 * then bump a generation counter; render() compares that counter with the one it last saw, copies
 * the values into block_ when they differ, and hands each block to the subclass through update()
 * and process(). initialize() has to come first, since render() and reset() do nothing without a
 * sample rate. Presets and dictionaries both go through setParameter(), so its range limits apply
 * to them too.
 */
#include "platform/audio/effects/EffectUnit.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>
#include <QtEndian>
#include <cmath>

#include "platform/foundation/Strings.h"

namespace tvx::audio {

QString parameterUnitName(ParameterUnit unit) {
  switch (unit) {
    case ParameterUnit::Hertz: return QStringLiteral("Hz");
    case ParameterUnit::Decibels: return QStringLiteral("dB");
    case ParameterUnit::Cents: return QStringLiteral("cents");
    case ParameterUnit::Seconds: return QStringLiteral("s");
    case ParameterUnit::Milliseconds: return QStringLiteral("ms");
    case ParameterUnit::Percent: return QStringLiteral("%");
    case ParameterUnit::Ratio: return QStringLiteral(":1");
    case ParameterUnit::Generic: break;
  }
  return {};
}

QString fourCCString(uint32_t code) {
  QString s;
  for (int shift = 24; shift >= 0; shift -= 8) s += QChar(char((code >> shift) & 0xff));
  return s;
}

namespace {

// Factory presets, read once from resources/audio/EffectPresets.json:
// { "<subtype>": [ { "number": n, "name": "...", "values": { "<id>": value, ... } }, ... ] }.
const QHash<uint32_t, QList<EffectPreset>>& allPresets() {
  // Built on the first call and kept for the life of the process, so references into it stay
  // valid. A file that can't be opened or parsed leaves an empty table, and it is not tried again.
  static const QHash<uint32_t, QList<EffectPreset>> presets = [] {
    QHash<uint32_t, QList<EffectPreset>> result;
    QFile file(resourcePath(QStringLiteral("audio/EffectPresets.json")));
    if (!file.open(QIODevice::ReadOnly)) return result;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = root.begin(); it != root.end(); ++it) {
      const QByteArray code = it.key().toLatin1();
      if (code.size() != 4) continue;
      const uint32_t subtype = (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
                               (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
      for (const QJsonValue& entry : it.value().toArray()) {
        const QJsonObject o = entry.toObject();
        EffectPreset preset{o.value("number").toInt(), o.value("name").toString(), {}};
        const QJsonObject values = o.value("values").toObject();
        for (auto v = values.begin(); v != values.end(); ++v)
          preset.values.emplace_back(v.key().toUInt(), float(v.value().toDouble()));
        result[subtype].append(preset);
      }
    }
    return result;
  }();
  return presets;
}

}  // namespace

// Sizes come from table_, because the argument has been moved from by then; this relies on table_
// being declared before values_ and block_. The new atomics get their values from the reset in the
// body.
EffectUnit::EffectUnit(uint32_t subtype, std::vector<EffectParameter> table)
    : subtype_(subtype), table_(std::move(table)), values_(new std::atomic<float>[table_.size()]), block_(table_.size()) {
  resetParametersToDefaults();
}

QString EffectUnit::name() const {
  static const QHash<uint32_t, QString> names = {
      {fourCC("lpas"), "Low Pass Filter"}, {fourCC("hpas"), "High Pass Filter"},
      {fourCC("lshf"), "Low Shelf Filter"}, {fourCC("hshf"), "High Shelf Filter"},
      {fourCC("pmeq"), "Parametric EQ"}, {fourCC("greq"), "Graphic EQ"},
      {fourCC("lmtr"), "Peak Limiter"}, {fourCC("dcmp"), "Dynamics Processor"},
      {fourCC("mcmp"), "Multiband Compressor"}, {fourCC("dist"), "Distortion"},
      {fourCC("mrev"), "Reverb"}, {fourCC("filt"), "Filter"},
      {fourCC("tmpt"), "Pitch"}, {fourCC("dely"), "Delay"}};
  return names.value(subtype_, fourCCString(subtype_));
}

const EffectParameter* EffectUnit::parameterInfo(uint32_t id) const {
  for (const EffectParameter& p : table_)
    if (p.id == id) return &p;
  return nullptr;
}

float EffectUnit::parameter(uint32_t id) const {
  for (size_t i = 0; i < table_.size(); ++i)
    if (table_[i].id == id) return values_[i].load(std::memory_order_relaxed);
  return 0;
}

bool EffectUnit::setParameter(uint32_t id, float value) {
  // std::clamp would let a NaN through, as each comparison with it is false.
  if (!std::isfinite(value)) return false;
  for (size_t i = 0; i < table_.size(); ++i) {
    if (table_[i].id != id) continue;
    const float clamped = std::clamp(value, table_[i].minValue, table_[i].maxValue);
    const float old = values_[i].exchange(clamped, std::memory_order_relaxed);
    // Bumped after the store with release order, so a render thread that sees the new number also
    // sees the value. It moves even when the value stays the same; the preset number and the
    // listener need a real change. Setting 5 on a range that ends at 0 stores 0, and doing so
    // again notifies nobody.
    generation_.fetch_add(1, std::memory_order_release);
    if (old != clamped) {
      presentPreset_ = -1;
      if (listener_) listener_(id, clamped);
    }
    return true;
  }
  return false;
}

// Notifies no listener and leaves the preset number alone; choosePreset() handles both after the
// values are in.
void EffectUnit::resetParametersToDefaults() {
  for (size_t i = 0; i < table_.size(); ++i) values_[i].store(table_[i].defaultValue, std::memory_order_relaxed);
  generation_.fetch_add(1, std::memory_order_release);
}

const QList<EffectPreset>& EffectUnit::factoryPresets() const {
  static const QList<EffectPreset> none;
  const auto& all = allPresets();
  auto it = all.find(subtype_);
  return it == all.end() ? none : it.value();
}

QString EffectUnit::presentPresetName() const {
  const int32_t number = presentPreset_.load();
  for (const EffectPreset& p : factoryPresets())
    if (p.number == number) return p.name;
  return QStringLiteral("Untitled");
}

int32_t EffectUnit::choosePreset(int32_t number) {
  for (const EffectPreset& p : factoryPresets()) {
    if (p.number != number) continue;
    auto listener = std::move(listener_);
    resetParametersToDefaults();
    for (const auto& [id, v] : p.values) setParameter(id, v);
    listener_ = std::move(listener);
    // Set after the loop, because each setParameter() that alters a value puts -1 here.
    presentPreset_ = number;
    if (listener_) listener_(UINT32_MAX, 0);  // one notice for the whole preset
    return kUnitNoErr;
  }
  return kUnitErrInvalidPreset;
}

void EffectUnit::initialize(double sampleRate, int maxFrames) {
  sampleRate_ = sampleRate;
  // At least 1, or render() would take chunks of zero frames and never finish.
  maxFrames_ = std::max(1, maxFrames);
  // prepare() may read sampleRate(), and clearState() inside reset() fills the buffers that
  // prepare() has sized, so this order matters.
  prepare(maxFrames_);
  reset();
}

void EffectUnit::reset() {
  if (!initialized()) return;
  clearState();
  // The counter starts at 1 and grows, so 0 matches nothing: the next render() reloads the values
  // and calls update(true), which recomputes coefficients for a new sample rate.
  seenGeneration_ = 0;
}

void EffectUnit::render(float* left, float* right, int frames) {
  if (!initialized()) return;
  while (frames > 0) {
    // With maxFrames_ at 4096, a call for 10000 frames runs as 4096, 4096 and 1808, and parameter
    // changes can take effect between them.
    const int n = std::min(frames, maxFrames_);
    // Read before the values: a change that arrives during the copy leaves a newer counter behind,
    // so the next block copies again. Read afterwards, such a change could be marked as seen and
    // lost.
    const uint64_t generation = generation_.load(std::memory_order_acquire);
    const bool changed = generation != seenGeneration_;
    if (changed) {
      for (size_t i = 0; i < table_.size(); ++i) block_[i] = values_[i].load(std::memory_order_relaxed);
      seenGeneration_ = generation;
    }
    update(changed);
    process(left, right, n);
    left += n;
    right += n;
    frames -= n;
  }
}

// ---- settings dictionaries

namespace {
const QString kType = QStringLiteral("type"), kSubtype = QStringLiteral("subtype"),
              kManufacturer = QStringLiteral("manufacturer"), kVersion = QStringLiteral("version"),
              kName = QStringLiteral("name"), kData = QStringLiteral("data");
}

QVariantMap settingsDictionaryFromAudioUnit(const EffectUnit* unit) {
  if (!unit) return {};
  QByteArray data;
  data.reserve(int(unit->parameters().size() * 8));
  for (const EffectParameter& p : unit->parameters()) {
    char record[8];
    qToLittleEndian<quint32>(p.id, record);
    qToLittleEndian<float>(unit->parameter(p.id), record + 4);
    data.append(record, 8);
  }
  return {{kType, quint32(kEffectUnitType)},
          {kSubtype, quint32(unit->subtype())},
          {kManufacturer, quint32(kEffectUnitManufacturer)},
          {kVersion, kEffectUnitVersion},
          {kName, unit->presentPresetName()},
          {kData, data}};
}

int32_t configureUnitFromDictionary(EffectUnit* unit, const QVariantMap& dictionary) {
  if (!unit) return kUnitErrInvalidPropertyValue;
  bool ok1 = false, ok2 = false, ok3 = false;
  const quint32 type = dictionary.value(kType).toUInt(&ok1);
  const quint32 subtype = dictionary.value(kSubtype).toUInt(&ok2);
  const quint32 maker = dictionary.value(kManufacturer).toUInt(&ok3);
  const QVariant dataValue = dictionary.value(kData);
  // toUInt() reports failure for a missing key too, so an incomplete dictionary is rejected here,
  // before anything is set.
  if (!ok1 || !ok2 || !ok3 || type != kEffectUnitType || subtype != unit->subtype() || maker != kEffectUnitManufacturer ||
      dataValue.typeId() != QMetaType::QByteArray)
    return kUnitErrInvalidPropertyValue;
  const QByteArray data = dataValue.toByteArray();
  if (data.size() % 8 != 0) return kUnitErrInvalidPropertyValue;
  for (int at = 0; at < data.size(); at += 8) {
    const quint32 id = qFromLittleEndian<quint32>(data.constData() + at);
    const float v = qFromLittleEndian<float>(data.constData() + at + 4);
    // setParameter() would refuse a non-finite value and keep the present one, so the default
    // replaces it. Parameters without a record keep their values, and a value that changes sets
    // the preset number to -1.
    if (unit->parameterInfo(id)) unit->setParameter(id, std::isfinite(v) ? v : unit->parameterInfo(id)->defaultValue);
  }
  return kUnitNoErr;
}

}  // namespace tvx::audio
