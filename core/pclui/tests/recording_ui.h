// What the recording UI library (recording_ui.cc) keeps of its calls; the
// tests reach it through its export RecordingUiState.
#pragma once

#include <cstdint>
#include <vector>

#include "uispec/shared/prop_page_params.h"

struct RecordedUi {
    PropPageParams params{};
    int pageCalls = 0;
    BOOL pageAnswer = TRUE;
    std::vector<int> printerEvents;
    std::vector<int> documentEvents;
    std::vector<uint8_t> queryDevmode;
    int queryCalls = 0;
    // MFCPropPage adds one empty page through the host; applying it sets
    // dmCopies 3 in the sheet's DEVMODE and reports CPSUI_OK.
    bool addPage = false;
    HANDLE pageToken = nullptr;
    int applied = 0;
};
