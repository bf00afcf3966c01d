#include "composition/CoreClasses.h"

#include "clips/BaseVisualization.h"
#include "clips/CompositionAudioTrackObject.h"
#include "clips/CompositionMovieTrackObject.h"
#include "clips/CompositionMovieTrackState.h"
#include "clips/CompositionQTMovie.h"
#include "clips/Effects.h"
#include "clips/MediaImport.h"
#include "clips/ExtractionQueue.h"
#include "clips/MouseVisualization.h"
#include "clips/TextVisualization.h"
#include "composition/CompositionBaseObject.h"
#include "composition/CompositionBaseState.h"
#include "composition/CompositionChapterMark.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionDocumentController.h"
#include "composition/CompositionImageObject.h"
#include "composition/CompositionMediaEntry.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CompositionRectangularObject.h"
#include "composition/CompositionRectangularState.h"
#include "composition/CompositionShapeObject.h"
#include "composition/CompositionShapeState.h"
#include "composition/CompositionTextObject.h"
#include "composition/CompositionTransition.h"
#include "composition/CompositionTriggeredStates.h"
#include "composition/CompositionUndoManager.h"
#include "composition/CompositionUndoObject.h"
#include "composition/DocumentMediaManager.h"
#include "library/MovieEntry.h"
#include "platform/foundation/FoundationClasses.h"
#include "platform/graphics/GraphicsCodecs.h"

namespace tvx {

const QList<const ClassInfo*>& registerCoreClasses() {
  static const QList<const ClassInfo*> classes = [] {
    registerFoundationClasses();
    registerGraphicsValueCodecs();
    installEffectSupport();  // the archive form of filter colours
    CompositionExtractionQueue::install();
    CompositionMediaImport::install();
    return QList<const ClassInfo*>{
        // composition
        &CompositionUndoObject::staticClass(),
        &CompositionUndoManager::staticClass(),
        &CompositionDocument::staticClass(),
        &CompositionDocumentController::staticClass(),
        &CompositionObjectsContainer::staticClass(),
        &CompositionObjectsContainerTrack::staticClass(),
        &CompositionChapterMark::staticClass(),
        &DocumentMediaManager::staticClass(),
        &CompositionMediaEntry::staticClass(),
        &CompositionBaseObject::staticClass(),
        &CompositionBaseState::staticClass(),
        &CompositionRectangularObject::staticClass(),
        &CompositionRectangularState::staticClass(),
        &CompositionImageObject::staticClass(),
        &CompositionTextObject::staticClass(),
        &CompositionTransition::staticClass(),
        &CompositionShapeObject::staticClass(),
        &CompositionShapeState::staticClass(),
        &CompositionBaseTriggeredState::staticClass(),
        &CompositionAudioTrackMutePhase::staticClass(),
        &CompositionEventTriggeredState::staticClass(),
        // clips
        &CompositionQTMovie::staticClass(),
        &CompositionMovieTrackObject::staticClass(),
        &CompositionMovieTrackState::staticClass(),
        &CompositionAudioTrackObject::staticClass(),
        &BaseVisualization::staticClass(),
        &BaseVisualizationController::staticClass(),
        &MouseVisualization::staticClass(),
        &MouseVisualizationController::staticClass(),
        &TextVisualization::staticClass(),
        &TextVisualizationController::staticClass(),
        // library
        &MovieEntry::staticClass(),
    };
  }();
  return classes;
}

}  // namespace tvx
