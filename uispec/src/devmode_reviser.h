// Brings every DEVMODE that enters the driver into a valid state for the
// printer: the model library's revision, then the job-type policy, the user's
// job information, the installed options, range checks of the private
// settings, the constraints, the port check and the page-processing flag.
#pragma once

#include <string>

#include "mdlspec/devmode.h"
#include "uispec/src/capabilities.h"
#include "uispec/src/jobinfo_store.h"
#include "uispec/src/kinsoku.h"
#include "uispec/shared/model_binding.h"
#include "uispec/src/user_paper.h"
#include "winplat/windows.h"

namespace uispec {

struct JobTypePolicy {
    WORD defaultJobType;  // in: the type asked about; out: the model's default
    WORD askFlags;        // bit 0: an offered type asks at print time
    DWORD keepMask;       // job fields that may be kept; 0x20000 a forced default
    DWORD type1Flag;
    DWORD type4Flag;
    DWORD type5Flag;
    DWORD type2Flag;
    DWORD type3Flag;
};
inline constexpr DWORD kPolicyForcedDefault = 0x20000;

// Reviser flag: keep the DEVMODE's job information (a page's own working copy).
inline constexpr BYTE kReviserKeepJobInfo = 0x1;

struct DevmodeReviser {
    HANDLE printer;
    ModelBinding* model;
    CapabilityChecker* checker;
    CKinsokuList* constraints;
    CUserPaper* userPapers;
    WCHAR portName[64];
    BYTE flags;

    // Revision.
    DWORD Revise(const DEVMODEW* pdmIn, DEVMODEW* pdm, int level);
    BOOL GetJobTypePolicy(const DEVMODEW* pdm, JobTypePolicy* policy);
    BOOL ApplyJobInformation(const DEVMODEW* pdmIn, DEVMODEW* pdm, int level);
    void AddDeptCounterFlag(DWORD* mask);

    // The job-information store.
    BOOL GetJobInfoKeyPath(std::u16string* path);
    BOOL GetInstalledTime(SYSTEMTIME* time, int create);
    BOOL ReadJobInfoFromRegistry(PrivateDevmode* priv, DWORD mask);
    BOOL ReadJobInfo(PrivateDevmode* priv, DWORD mask);
    BOOL WriteJobInfoToRegistry(const PrivateDevmode* priv);
    BOOL SaveJobInfo(const PrivateDevmode* priv, DWORD mask);
    // Fills the selected secrets that are empty in `priv` from the protected
    // values of the job key; TRUE when the key could be opened.
    BOOL FillSecretsFromStore(PrivateDevmode* priv, DWORD mask);
    // Writes the selected secrets protected (empty ones deleted). Everything
    // is protected before anything is written: FALSE, and nothing written,
    // when a protection or the key fails.
    BOOL WriteSecretsToStore(const PrivateDevmode* priv, DWORD mask);
    BOOL UsesRegistryForm();
};

// Whole DriverDevmodes (dmSize 220, dmDriverExtra 1060) unless stated.
DWORD ReviseWithModelLibrary(HMODULE library, ModelSpecFile* image, const DEVMODEW* pdmIn,
                             DEVMODEW* pdm, int level);
void FixCustomPaperSize(HMODULE library, ModelSpecFile* image, DEVMODEA* pdmIn,
                        const DEVMODEA* defaults);
BOOL ValidatePrivateSettings(DevmodeReviser* reviser, DEVMODEW* pdm, int level);
BOOL UpdatePageProcessingFlag(const DEVMODEW* pdm, PrivateDevmode* priv);
BOOL BuildDefaultDevmode(HANDLE printer, ModelSpecFile* image, DEVMODEW* out);

// Public part converted in the ANSI code page, private part copied. The source
// is read within its dmSize + dmDriverExtra only (a short public part reads as
// zeros) and at most `outBytes` bytes are written to the target.
BOOL DevmodeAToW(const DEVMODEA* in, DEVMODEW* out, size_t outBytes);
BOOL DevmodeWToA(const DEVMODEW* in, DEVMODEA* out, size_t outBytes);

// The reviser for one printer as the exports build it; level 2 also builds the
// constraint list. The library is freed by the caller.
DWORD ReviseDevmodeForPrinter(HANDLE printer, ModelSpecFile* image, const DEVMODEW* pdmIn,
                              DEVMODEW* pdm, int level);

}  // namespace uispec
