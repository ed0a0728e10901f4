// Whether a feature can be offered: predicates over the model data and the
// installed options. Every predicate asks the model afresh; nothing is cached.
#pragma once

#include "uispec/src/installed_options.h"
#include "uispec/shared/model_binding.h"
#include "winplat/windows.h"

namespace uispec {

// Requirement mask bits of the model's records.
inline constexpr DWORD kNeedsHdd = 0x1;
inline constexpr DWORD kNeedsMemory = 0x2;
inline constexpr DWORD kNeedsDuplex = 0x4;
inline constexpr DWORD kNeedsFinisher = 0x8;

struct OptionRequirement {
    DWORD given;      // bit 0 minHdd is given, bit 1 minMemory is given
    DWORD minMemory;  // MB
    DWORD minHdd;     // the model's unit
};

class CapabilityChecker {
  public:
    CapabilityChecker(const ModelBinding* model, InstalledOptionTable* options)
        : model_(model ? *model : ModelBinding{}), options_(options) {}

    BOOL HasDuplexUnit() const;
    BOOL HasFinisher() const;
    BOOL HasHddUnit() const;
    BOOL HasMemoryModule() const;
    DWORD GetHddSize() const;
    DWORD GetStandardMemorySize() const;
    DWORD GetInstalledMemorySize() const;
    BOOL MeetsRequirements(DWORD mask, const OptionRequirement* requirement) const;
    BOOL HasManualDuplexMode() const;
    BOOL HasAutoDuplexMode() const;
    BOOL CanManualDuplex() const;
    BOOL CanAutoDuplex() const;
    BOOL CanPrintBooklet() const;
    BOOL CanPrinterControlCopies() const;
    BOOL CanCheckThenPrint() const;
    BOOL CanMailbox() const;
    BOOL CanSecureMailbox() const;
    BOOL CanMemoryPrint() const;
    BOOL CanConfidentialPrint() const;
    BOOL IsOptionTypeInstallable(SHORT type) const;
    BOOL IsSourceAvailable(SHORT source) const;
    BOOL HasDuplexNotice() const;
    BOOL IsMediaTypeSelectable() const;
    BOOL HasDuplexMargin() const;
    BOOL HasJobInformation() const;
    // Marks the finisher installed with the punch and staple units its model
    // record allows; 0 when the table or the model does not know it.
    BOOL InstallFinisher(SHORT finisherId, BOOL punch, BOOL staple);
    BOOL HasFrontCoverItem(DWORD mask) const;
    BOOL HasBackCoverItem(DWORD mask) const;
    BOOL HasManualFeedSource() const;

    // Gives a default DEVMODE (a whole DriverDevmode) the defaults that depend
    // on the installed options. FALSE without a table or a DEVMODE.
    BOOL ApplyOptionDefaults(DEVMODEW* devmode);
    // Resets the settings of a whole DriverDevmode that the installed options
    // no longer support and records the option counts in it. FALSE for a null
    // DEVMODE. `reserved` is not used.
    BOOL ValidateOptionSettings(void* reserved, DEVMODEW* devmode);

    const ModelBinding* model() const { return &model_; }
    InstalledOptionTable* options() const { return options_; }

  private:
    BOOL AnyInstalled(SHORT type) const;
    BOOL EntryInstalled(SHORT type, SHORT id) const;
    BOOL UnitPresent(WORD infoId) const;
    DWORD UnitSize(WORD infoId, bool installedOnly) const;
    BYTE DuplexFlags() const;
    BOOL JobTypeOffered(WORD infoId) const;

    ModelBinding model_;
    InstalledOptionTable* options_;
};

}  // namespace uispec
