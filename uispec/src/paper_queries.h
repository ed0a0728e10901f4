// Model questions about papers, trays and zoom, and the small DEVMODE fix-ups
// that keep the layout settings consistent. Sizes are in 0.1 mm unless a name
// says dots (at 600 dpi); paper ids above 455 are user papers.
#pragma once

#include "mdlspec/devmode.h"
#include "uispec/src/model_binding.h"
#include "uispec/src/user_paper.h"
#include "winplat/windows.h"

namespace uispec {

inline constexpr DWORD kPaperRecordSize = 160;
// PrivateDevmode.modelFeatures1: the output paper has a custom size.
inline constexpr DWORD kOutputPaperCustomSize = 0x40;

int CountStandardTrays(const ModelBinding* model);
int CountOptionalTrays(const ModelBinding* model);
int CountOptionalFeederTrays(const ModelBinding* model);
// The n-th tray (from 1) of the feeder units; 0 when there is none.
SHORT GetOptionalTrayId(const ModelBinding* model, int n);
SHORT GetLargeCapacityTrayId(const ModelBinding* model);
SHORT GetDefaultPaperSize(const ModelBinding* model, BOOL metric);
// Only the custom-size maxima are tested, also for models with long paper.
BOOL IsPaperTooLarge(const ModelBinding* model, SHORT paper);
// A standard paper's model record, or one built for a user paper from the
// custom or long-paper limits.
BOOL GetPaperRecord(const ModelBinding* model, CUserPaper* userPapers, SHORT paper,
                    BYTE out[kPaperRecordSize]);
BOOL GetCustomPaperMaxSize(const ModelBinding* model, SHORT* width, SHORT* length, BOOL longPaper);
BOOL GetCustomPaperMinSize(const ModelBinding* model, SHORT* width, SHORT* length);
// Sides in mm when metric, else in inches.
BOOL IsLongPaperSize(const ModelBinding* model, double width, double length, BOOL metric);
BOOL GetOutputPaperSize(const ModelBinding* model, const DriverDevmode* dm, SHORT* width,
                        SHORT* length);
// Zoom range in percent for the DEVMODE's paper at a resolution (0: 600 dpi),
// capped so that the zoomed longer side stays within 32,767 dots.
BOOL GetZoomLimits(const ModelBinding* model, CUserPaper* userPapers, const DriverDevmode* dm,
                   int resolution, int* minimum, int* maximum);

void ReplaceOversizeOutputPaper(HANDLE printer, const ModelBinding* model, CUserPaper* userPapers,
                                DriverDevmode* dm);
void SyncFitToPaperLayout(DriverDevmode* dm);
BOOL IsValidPosterGrid(const DriverDevmode* dm);
void NormalizePosterGrid(DriverDevmode* dm);
SHORT GetEffectiveOrientation(const DriverDevmode* dm);

SHORT MapOutputTrayCode(WORD code);
SHORT MapResolutionModeCode(SHORT code);

}  // namespace uispec
