// The DEVMODE change tracker: after a page edits the paper, the media type,
// the source, the layout or the halftone, it applies the settings that the
// model ties to the change and resolves the constraints after each one.
#pragma once

#include "mdlspec/devmode.h"
#include "uispec/src/capabilities.h"
#include "uispec/src/kinsoku.h"
#include "uispec/shared/model_binding.h"
#include "winplat/windows.h"

namespace uispec {

class CTrackDM {
  public:
    // None of the three is owned; each may be null (the matching steps are
    // then skipped).
    CTrackDM(CKinsokuList* constraints, CapabilityChecker* checker, ModelBinding* model)
        : constraints(constraints), checker(checker), model(model) {}
    virtual ~CTrackDM() = default;

    // Records the tracked settings of a whole DriverDevmode.
    void Snapshot(const DEVMODEW* devmode);
    // Applies what the model ties to the changes since the snapshot; TRUE when
    // anything changed. FALSE without a snapshot.
    BOOL ApplyDependentChanges(DEVMODEW* devmode);
    // A new front (or back) cover media that asks for a source of another
    // group moves the cover's source there, when `sources` allows it.
    BOOL ApplyCoverMediaChange(DEVMODEW* devmode, const CKinsokuItem* sources, BOOL front);

    int snapshotValid = 0;
    CKinsokuList* constraints;
    CapabilityChecker* checker;
    ModelBinding* model;

    SHORT paper = 0;  // outputPaperSize when non-zero, else dmPaperSize
    SHORT paperWidth = 0;
    SHORT paperLength = 0;
    SHORT defaultSource = 0;
    SHORT duplex = 0;
    DWORD mediaType = 0;
    DWORD modelFeatures5 = 0;
    DWORD processingFlags = 0;
    WORD layoutMode = 0;
    DWORD overlayFlags = 0;
    DWORD watermarkFlags = 0;
    DWORD frontCoverMedia = 0;
    WORD frontCoverSource = 0;
    DWORD backCoverMedia = 0;
    WORD backCoverSource = 0;
    WORD halftone = 0;

  private:
    void Resolve(DEVMODEW* devmode);
    // Automatic duplex back when the trigger's old value forbade it and the
    // new one does not.
    bool RestoreAutoDuplex(DriverDevmode* dm, SHORT trigger, int oldValue, int newValue);
    int PaperClass(SHORT paperId, SHORT width, SHORT length);
};

}  // namespace uispec
