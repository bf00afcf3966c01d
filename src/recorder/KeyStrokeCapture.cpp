#include "recorder/KeyStrokeCapture.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include "platform/display/KeyCodes.h"
#include "platform/foundation/Log.h"
#include "recorder/RecordedMovie.h"

namespace tvx::recorder {

KeyStrokeCapture::KeyStrokeCapture(bool recordCharacters, bool recordModifiers, TimeSource now)
    : characters_(recordCharacters), modifiers_(recordModifiers), now_(std::move(now)) {}

KeyStrokeCapture::~KeyStrokeCapture() { stop(); }

void KeyStrokeCapture::start(const QByteArray& displayName) {
  if (!isWanted() || running_) return;
  running_ = true;
  addModifierStatus(0);
  monitor_ = std::make_unique<InputMonitor>(displayName);
  if (!monitor_->start([this](const InputEvent& e) { handleEvent(e); }, InputMonitor::Keys)) {
    logLine(QStringLiteral("Could not install event handler."));
    monitor_.reset();
  }
}

void KeyStrokeCapture::stop() {
  if (!running_) return;
  running_ = false;
  if (monitor_) monitor_->stop();
  monitor_.reset();
  hotKeysDown_.clear();
}

void KeyStrokeCapture::handleEvent(const InputEvent& e) {
  if (!running_) return;
  switch (e.type) {
    case InputEventType::ModifiersChanged:
      if (modifiers_ && !paused_) addModifierStatus(e.modifiers);
      return;
    case InputEventType::KeyDown: {
      if (hotKeysDown_.count(e.keyCode)) return;  // a held hot key
      const auto code = virtualKeyCodeForKeySym(e.keySym);
      if (code && hotKeyFilter_ && hotKeyFilter_(*code, e.modifiers)) {
        hotKeysDown_.insert(e.keyCode);
        return;
      }
      if (e.isRepeat || !characters_ || paused_) return;
      addCharacters(storedCharacters(e.keySym, e.characters), 1);
      return;
    }
    case InputEventType::KeyUp:
      if (hotKeysDown_.erase(e.keyCode)) return;
      if (!characters_ || paused_) return;
      addCharacters(storedCharacters(e.keySym, e.characters), 3);
      return;
    default:
      return;
  }
}

void KeyStrokeCapture::addModifierStatus(quint32 modifiers) {
  keyStrokes_.append(QVariantMap{{QStringLiteral("modifiers"), QVariant::fromValue<quint32>(modifiers)},
                                 {QStringLiteral("time"), now_()}});
}

void KeyStrokeCapture::addCharacters(const QString& characters, qint32 eventKind) {
  unicodeStrokes_.append(QVariantMap{{QStringLiteral("character"), characters},
                                     {QStringLiteral("time"), now_()},
                                     {QStringLiteral("eventKind"), QVariant::fromValue<qint32>(eventKind)}});
}

void KeyStrokeCapture::writeKeystrokesToTrack(MovieTrackWriter& screenTrack) const {
  if (modifiers_) writeEventList(screenTrack, QStringLiteral("modifiers"), keyStrokes_);
  if (characters_) writeEventList(screenTrack, QStringLiteral("characters"), unicodeStrokes_);
}

QString KeyStrokeCapture::storedCharacters(quint32 keySym, const QString& typed) {
  auto one = [](char16_t c) { return QString(QChar(c)); };
  switch (keySym) {
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
      return one(13);
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab:
      return one(9);
    case XKB_KEY_Escape:
      return one(27);
    case XKB_KEY_BackSpace:
      return one(127);
    case XKB_KEY_Up:
      return one(0xF700);
    case XKB_KEY_Down:
      return one(0xF701);
    case XKB_KEY_Left:
      return one(0xF702);
    case XKB_KEY_Right:
      return one(0xF703);
    case XKB_KEY_Delete:
    case XKB_KEY_KP_Delete:
      return one(0xF728);
    case XKB_KEY_Home:
      return one(0xF729);
    case XKB_KEY_End:
      return one(0xF72B);
    case XKB_KEY_Prior:
      return one(0xF72C);
    case XKB_KEY_Next:
      return one(0xF72D);
    default:
      break;
  }
  if (keySym >= XKB_KEY_F1 && keySym <= XKB_KEY_F35) return one(char16_t(0xF704 + (keySym - XKB_KEY_F1)));
  return typed;
}

}  // namespace tvx::recorder
