// Papers as the pages show them: a paper's name with its size, and the list
// of papers a document may be printed on (the output paper of booklet,
// pages per sheet, zoom and fit-to-paper layouts).
#pragma once

#include <string>

#include "mdlspec/devmode.h"
#include "uispec/src/capabilities.h"
#include "uispec/src/kinsoku.h"
#include "uispec/shared/model_binding.h"
#include "uispec/src/user_paper.h"
#include "winplat/windows.h"

// "Letter   8.50 x 11.00 in.", "A4   210.0 x 297.0 mm": the name, then the
// size in the paper's own unit (with "." as the decimal point; string 6312
// of the current resource module places the numbers and the unit). A user
// paper the list lacks gives "", a standard paper the model lacks "".
void FormatPaperText(std::u16string& text, const uispec::ModelBinding* model,
                     uispec::CUserPaper* userPapers, SHORT paper);

// Empties the combo and fills it with the papers of the list that the
// layout, the rotation and the device allow, each as its text (the user's
// decimal separator) with the paper id as item data. With `sameAsPaperItem`
// and a DEVMODE paper the device takes, "Same as Paper Size" (data 0) comes
// first. No checker: both kinds of duplex count as possible. FALSE without
// a combo, a model or a DEVMODE.
BOOL FillOutputPaperCombo(HWND combo, const uispec::ModelBinding* model, const DriverDevmode* dm,
                          const uispec::FeatureValueNode* papers, uispec::CUserPaper* userPapers,
                          BOOL sameAsPaperItem, const uispec::CapabilityChecker* checker);

// Raster graphics on a model that marks the depth choice (modelFeatures2
// 0x10000), with the selected halftone's flag word (else the print mode's)
// lacking bit 27; TRUE also when the model has neither record.
BOOL IsRasterWithoutDepthFlag(const uispec::ModelBinding* model, const DriverDevmode* dm);
// The above with the flag word's 0x40000 (FALSE when neither record exists).
BOOL IsRasterWithModeFlag(const uispec::ModelBinding* model, const DriverDevmode* dm);
