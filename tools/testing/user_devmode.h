// A user's own DEVMODE of a printer, which the spooler keeps per user
// (GetPrinterW/SetPrinterW level 9): what the printer's Printing Preferences
// store on OK and what a job of that user starts from, so that the tools
// that open or print on a kept sandbox's printer (sheetshot --root,
// drvprint --root) read and store it alike.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "mdlspec/devmode.h"
#include "tools/testing/devmode_file.h"
#include "winplat/windows.h"

namespace userdevmode {

// The user's own DEVMODE of the printer when it is a whole DEVMODE of the
// driver; empty when the user has none (the printer's own then stands for
// it) or it is no DEVMODE of this driver.
inline std::vector<uint8_t> Read(HANDLE printer) {
    DWORD needed = 0;
    GetPrinterW(printer, 9, nullptr, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_9W)) return {};
    std::vector<uint8_t> block(needed, 0);
    if (!GetPrinterW(printer, 9, block.data(), needed, &needed)) return {};
    const auto* dm = reinterpret_cast<const uint8_t*>(
        reinterpret_cast<PRINTER_INFO_9W*>(block.data())->pDevMode);
    // Only what lies whole within the answer is read.
    if (!dm || dm < block.data() || dm >= block.data() + block.size()) return {};
    const size_t room = static_cast<size_t>(block.data() + block.size() - dm);
    if (room < offsetof(DEVMODEW, dmFields)) return {};
    WORD size = 0, extra = 0;
    std::memcpy(&size, dm + offsetof(DEVMODEW, dmSize), sizeof size);
    std::memcpy(&extra, dm + offsetof(DEVMODEW, dmDriverExtra), sizeof extra);
    if (size_t{size} + extra > room) return {};
    std::vector<uint8_t> devmode(dm, dm + size + extra);
    if (!devmodefile::WhyNoDevmode(devmode).empty()) return {};
    return devmode;
}

// The job information the job-information store keeps for the user (the
// job type, the IDs, the password, the department code, the job and user
// names) is the store's to save or not: the DEVMODE about to be stored
// takes it from the user's DEVMODE as the store left it, or, when the user
// has none, has its secrets emptied, so that an ID or a password typed for
// one job is never kept unasked.
inline void KeepStoredJobInformation(std::vector<uint8_t>& devmode,
                                     const std::vector<uint8_t>& stored) {
    if (devmode.size() < sizeof(DriverDevmode)) return;
    auto& to = reinterpret_cast<DriverDevmode*>(devmode.data())->priv;
    if (stored.size() < sizeof(DriverDevmode)) {
        std::memset(to.deptCode, 0, sizeof to.deptCode);
        std::memset(to.jobUserId, 0, sizeof to.jobUserId);
        std::memset(to.secureBoxId, 0, sizeof to.secureBoxId);
        std::memset(to.jobPassword, 0, sizeof to.jobPassword);
        return;
    }
    const auto& from = reinterpret_cast<const DriverDevmode*>(stored.data())->priv;
    to.jobType = from.jobType;
    std::memcpy(to.deptCode, from.deptCode, sizeof to.deptCode);
    std::memcpy(to.jobUserId, from.jobUserId, sizeof to.jobUserId);
    std::memcpy(to.secureBoxId, from.secureBoxId, sizeof to.secureBoxId);
    std::memcpy(to.jobPassword, from.jobPassword, sizeof to.jobPassword);
    to.jobInfoFlags = from.jobInfoFlags;
    std::memcpy(to.jobName, from.jobName, sizeof to.jobName);
    std::memcpy(to.userName, from.userName, sizeof to.userName);
}

// Stores `devmode` as the user's own DEVMODE of the printer (the job
// information as the store keeps it); 0, or the Windows error.
inline DWORD Store(HANDLE printer, std::vector<uint8_t> devmode) {
    if (!devmodefile::WhyNoDevmode(devmode).empty()) return ERROR_INVALID_PARAMETER;
    KeepStoredJobInformation(devmode, Read(printer));
    PRINTER_INFO_9W info{reinterpret_cast<DEVMODEW*>(devmode.data())};
    if (!SetPrinterW(printer, 9, reinterpret_cast<LPBYTE>(&info), 0)) return GetLastError();
    return 0;
}

}  // namespace userdevmode
