// Model questions about papers, trays and zoom, and the small DEVMODE fix-ups
// that keep the layout settings consistent. Sizes are in 0.1 mm unless a name
// says dots (at 600 dpi); paper ids above 455 are user papers.
#pragma once

#include "mdlspec/devmode.h"
#include "uispec/src/installed_options.h"
#include "uispec/shared/model_binding.h"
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
// The icon of the duplex picture for a dmDuplex value, with or without the
// binding margin: the orientation swapped for booklet and for 2, 6 or 8
// pages per sheet. 2110 for any other value or without a DEVMODE.
SHORT GetDuplexIconId(const DriverDevmode* dm, SHORT duplex, BOOL margin);
// The string id of a page order (0..3) of pages per sheet; 0 for another.
UINT GetPageOrderTextId(SHORT orientation, int pagesPerSheet, int order);

// String ids of a source (standard or optional tray), a media type and a
// halftone mode; 0 when the model has none.
SHORT GetTrayNameId(const ModelBinding* model, SHORT source);
SHORT GetMediaTypeNameId(const ModelBinding* model, SHORT media);
SHORT GetHalftoneNameId(const ModelBinding* model, SHORT mode);
SHORT GetInnerTrayId(const ModelBinding* model);
// The first print-mode record (32 bytes) of the key.
BOOL FindResolutionRecord(const ModelBinding* model, SHORT key, BYTE out[32]);
// The text contains the model's family name or one of its device names
// (case-sensitive).
BOOL IsModelDeviceName(const ModelBinding* model, const WCHAR* text);
// Holes the installed finisher punches for the DEVMODE's paper and output
// tray at a punch position (1 top, 2 left, 3 right); 0 without punching.
int GetPunchHoleCount(const ModelBinding* model, const InstalledOptionTable* options,
                      const DriverDevmode* dm, int position);

SHORT MapOutputTrayCode(WORD code);
SHORT MapResolutionModeCode(SHORT code);

}  // namespace uispec
