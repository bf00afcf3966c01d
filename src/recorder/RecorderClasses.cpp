/*
 * Registers the recorder's classes together with those of the libraries it builds on, and answers
 * the recorder's own as one list.
 */
#include "recorder/RecorderClasses.h"

#include "QuorvelMacCore/QuorvelMacCore.h"
#include "composition/CoreClasses.h"
#include "recorder/BaseRecorder.h"
#include "recorder/CameraRecorder.h"
#include "recorder/ChapterMarkRecorder.h"
#include "recorder/MouseRecorder.h"
#include "recorder/PixelBufferRecorder.h"
#include "recorder/ScreenReader.h"
#include "recorder/ScreenRecorder.h"
#include "recorder/WindowFrameReader.h"

namespace tvx::recorder {

const QList<const ClassInfo*>& registerRecorderClasses() {
  // The initializer of a local static runs once, even with concurrent first calls; later calls get
  // the same list, so the reference stays good until the program exits.
  static const QList<const ClassInfo*> classes = [] {
    qv::registerQuorvelMacCoreClasses();
    registerCoreClasses();
    return QList<const ClassInfo*>{
        &BaseRecorder::staticClass(),        &PixelBufferRecorder::staticClass(),
        &ScreenRecorder::staticClass(),      &ScreenReader::staticClass(),
        &ChapterMarkRecorder::staticClass(), &MouseRecorder::staticClass(),
        &WindowFrameReader::staticClass(),   &CameraRecorder::staticClass(),
    };
  }();
  return classes;
}

}  // namespace tvx::recorder
