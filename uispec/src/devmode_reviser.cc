#include "uispec/src/devmode_reviser.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "mdlspec/page_processing.h"
#include "pclscript/common/driverfiles.h"
#include "uispec/src/installed_options.h"
#include "uispec/src/mm_inch.h"
#include "uispec/src/model_answer.h"
#include "uispec/src/paper_queries.h"
#include "uispec/src/printer_access.h"

namespace uispec {

namespace {

constexpr int kPaperTolerance = 1;  // 0.1 mm
constexpr SHORT kCustomPaper = 256;
constexpr SHORT kLastStandardPaper = 455;

bool IsWhole(const DEVMODEW* dm) {
    return dm && dm->dmSize == sizeof(DEVMODEW) && dm->dmDriverExtra == sizeof(PrivateDevmode);
}
bool HasSignature(const DEVMODEW* dm) {
    return IsWhole(dm) && std::memcmp(reinterpret_cast<const BYTE*>(dm) + sizeof(DEVMODEW),
                                      kPrivateDevmodeSignature, 4) == 0;
}
PrivateDevmode* Priv(DEVMODEW* dm) {
    return &reinterpret_cast<DriverDevmode*>(dm)->priv;
}
const PrivateDevmode* Priv(const DEVMODEW* dm) {
    return &reinterpret_cast<const DriverDevmode*>(dm)->priv;
}
bool Within(int a, int b) {
    return std::abs(a - b) <= kPaperTolerance;
}
bool SameName(const char* a, const char* b) {
    return strncmp(a, b, 32) == 0;
}

// Public part of a wide DEVMODE read within its dmSize, zero-padded.
DEVMODEW PublicOf(const DEVMODEW* in) {
    DEVMODEW pub{};
    const size_t n = std::min<size_t>(in->dmSize, sizeof(DEVMODEW));
    std::memcpy(&pub, in, n);
    return pub;
}
DEVMODEA PublicOf(const DEVMODEA* in) {
    DEVMODEA pub{};
    const size_t n = std::min<size_t>(in->dmSize, sizeof(DEVMODEA));
    std::memcpy(&pub, in, n);
    return pub;
}

constexpr size_t kHeadW = offsetof(DEVMODEW, dmSpecVersion);
constexpr size_t kHeadA = offsetof(DEVMODEA, dmSpecVersion);
constexpr size_t kMidBytes = offsetof(DEVMODEW, dmFormName) - offsetof(DEVMODEW, dmSpecVersion);
constexpr size_t kTailBytes = sizeof(DEVMODEW) - offsetof(DEVMODEW, dmLogPixels);
static_assert(kMidBytes == 38 && kTailBytes == 54);
static_assert(sizeof(DEVMODEW) - sizeof(DEVMODEA) == 64);

void NameToA(const WCHAR* in, char* out) {
    WCHAR name[33] = {};
    std::memcpy(name, in, 32 * sizeof(WCHAR));
    std::memset(out, 0, 32);
    char narrow[33] = {};
    WideCharToMultiByte(CP_ACP, 0, name, -1, narrow, 32, nullptr, nullptr);
    narrow[31] = 0;
    std::memcpy(out, narrow, 32);
}
void NameToW(const char* in, WCHAR* out) {
    char name[33] = {};
    std::memcpy(name, in, 32);
    std::memset(out, 0, 32 * sizeof(WCHAR));
    WCHAR wide[33] = {};
    MultiByteToWideChar(CP_ACP, 0, name, -1, wide, 32);
    wide[31] = 0;
    std::memcpy(out, wide, 32 * sizeof(WCHAR));
}

}  // namespace

// The public part changes form, read within the source's dmSize; the private
// part is copied behind it as far as the target holds it.
BOOL DevmodeWToA(const DEVMODEW* in, DEVMODEA* out, size_t outBytes) {
    if (!in || !out || outBytes < sizeof(DEVMODEA)) return FALSE;
    const DEVMODEW pub = PublicOf(in);
    const WORD inSize = in->dmSize;
    const WORD extra = in->dmDriverExtra;
    DEVMODEA a{};
    NameToA(pub.dmDeviceName, reinterpret_cast<char*>(a.dmDeviceName));
    std::memcpy(reinterpret_cast<BYTE*>(&a) + kHeadA, reinterpret_cast<const BYTE*>(&pub) + kHeadW,
                kMidBytes);
    NameToA(pub.dmFormName, reinterpret_cast<char*>(a.dmFormName));
    std::memcpy(&a.dmLogPixels, &pub.dmLogPixels, kTailBytes);
    // The converted public part is always whole: fields a short source lacks
    // are zero, and the private part follows the whole public part.
    const WORD outSize = sizeof(DEVMODEA);
    const size_t room = outBytes - outSize;
    const WORD copied = static_cast<WORD>(std::min<size_t>(extra, room));
    a.dmSize = outSize;
    a.dmDriverExtra = copied;
    std::vector<BYTE> privateBytes(reinterpret_cast<const BYTE*>(in) + inSize,
                                   reinterpret_cast<const BYTE*>(in) + inSize + copied);
    std::memset(out, 0, outBytes);
    std::memcpy(out, &a, sizeof a);
    if (copied) std::memcpy(reinterpret_cast<BYTE*>(out) + outSize, privateBytes.data(), copied);
    return TRUE;
}

BOOL DevmodeAToW(const DEVMODEA* in, DEVMODEW* out, size_t outBytes) {
    if (!in || !out || outBytes < sizeof(DEVMODEW)) return FALSE;
    const DEVMODEA pub = PublicOf(in);
    const WORD inSize = in->dmSize;
    const WORD extra = in->dmDriverExtra;
    DEVMODEW w{};
    NameToW(reinterpret_cast<const char*>(pub.dmDeviceName), w.dmDeviceName);
    std::memcpy(reinterpret_cast<BYTE*>(&w) + kHeadW, reinterpret_cast<const BYTE*>(&pub) + kHeadA,
                kMidBytes);
    NameToW(reinterpret_cast<const char*>(pub.dmFormName), w.dmFormName);
    std::memcpy(&w.dmLogPixels, &pub.dmLogPixels, kTailBytes);
    const WORD outSize = sizeof(DEVMODEW);
    const size_t room = outBytes - outSize;
    const WORD copied = static_cast<WORD>(std::min<size_t>(extra, room));
    w.dmSize = outSize;
    w.dmDriverExtra = copied;
    // The private part may overlap the target when both are the same block.
    std::vector<BYTE> privateBytes(reinterpret_cast<const BYTE*>(in) + inSize,
                                   reinterpret_cast<const BYTE*>(in) + inSize + copied);
    std::memset(out, 0, outBytes);
    std::memcpy(out, &w, sizeof w);
    if (copied) std::memcpy(reinterpret_cast<BYTE*>(out) + outSize, privateBytes.data(), copied);
    return TRUE;
}

void FixCustomPaperSize(HMODULE library, ModelSpecFile* image, DEVMODEA* pdmIn,
                        const DEVMODEA* defaults) {
    if (!pdmIn || !defaults) return;
    const ModelBinding model{library, image};
    CUserPaper papers;
    papers.SetFolderFromModel(&model);
    papers.Load();
    // The unit flags are read only from a whole ANSI DEVMODE of the driver;
    // the defaults of a damaged input may claim any sizes.
    BOOL metric = FALSE;
    if (defaults->dmSize == sizeof(DEVMODEA) &&
        defaults->dmDriverExtra >= offsetof(PrivateDevmode, unitFlags) + 2) {
        const auto* defaultPriv = reinterpret_cast<const PrivateDevmode*>(
            reinterpret_cast<const BYTE*>(defaults) + sizeof(DEVMODEA));
        metric = (defaultPriv->unitFlags & 2) != 0;
    }
    auto takeDefaults = [&] {
        pdmIn->dmPaperSize = GetDefaultPaperSize(&model, metric);
        pdmIn->dmFields &= ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
        pdmIn->dmDefaultSource = defaults->dmDefaultSource;
        pdmIn->dmMediaType = defaults->dmMediaType;
    };
    const DWORD sizeBits = DM_PAPERLENGTH | DM_PAPERWIDTH;
    if ((pdmIn->dmFields & DM_PAPERSIZE) && pdmIn->dmPaperSize > kCustomPaper &&
        (pdmIn->dmFields & sizeBits) && pdmIn->dmPaperWidth > 0 && pdmIn->dmPaperLength > 0) {
        if (pdmIn->dmPaperSize <= kLastStandardPaper) {
            ModelAnswer record(&model, MI_PAPER_SIZES, static_cast<WORD>(pdmIn->dmPaperSize), 4);
            if (record.Has(8, 4) && Within(record.I16(8), pdmIn->dmPaperWidth) &&
                Within(record.I16(10), pdmIn->dmPaperLength)) {
                pdmIn->dmFields &= ~sizeBits;
                return;
            }
        }
        SHORT matched = 0;
        for (WORD i = 0; i < papers.count; ++i) {
            const UserPaperRecord& u = papers.records[i];
            if (!Within(u.widthMm10, pdmIn->dmPaperWidth) ||
                !Within(u.lengthMm10, pdmIn->dmPaperLength))
                continue;
            pdmIn->dmPaperWidth = static_cast<SHORT>(u.widthMm10);
            pdmIn->dmPaperLength = static_cast<SHORT>(u.lengthMm10);
            matched = static_cast<SHORT>(u.paperId);
            if (u.paperId == static_cast<WORD>(pdmIn->dmPaperSize)) break;
        }
        if (matched) {
            pdmIn->dmPaperSize = matched;
            return;
        }
        takeDefaults();
        return;
    }
    if ((pdmIn->dmFields & DM_PAPERSIZE) && pdmIn->dmPaperSize > kLastStandardPaper &&
        !(pdmIn->dmFields & sizeBits)) {
        if (const UserPaperRecord* u = papers.FindById(pdmIn->dmPaperSize)) {
            pdmIn->dmPaperWidth = static_cast<SHORT>(u->widthMm10);
            pdmIn->dmPaperLength = static_cast<SHORT>(u->lengthMm10);
            pdmIn->dmFields |= sizeBits;
            return;
        }
        takeDefaults();
        return;
    }
    if (pdmIn->dmPaperSize != kCustomPaper) {
        if (!(pdmIn->dmFields & DM_PAPERSIZE)) takeDefaults();
        for (int attempt = 0; attempt < 2; ++attempt) {
            ModelAnswer record(&model, MI_PAPER_SIZES, static_cast<WORD>(pdmIn->dmPaperSize), 4);
            if (record.ok()) {
                pdmIn->dmFields |= DM_PAPERSIZE;
                pdmIn->dmFields &= ~sizeBits;
                return;
            }
            if (attempt == 0) takeDefaults();
        }
    }
}

DWORD ReviseWithModelLibrary(HMODULE library, ModelSpecFile* image, const DEVMODEW* pdmIn,
                             DEVMODEW* pdm, int level) {
    if (!pdm) return 8;
    if (!library) return ERROR_DLL_NOT_FOUND;
    auto revise =
        reinterpret_cast<PFN_mdReviseDevmode>(GetProcAddress(library, kMdReviseDevmodeName));
    if (!revise) return ERROR_PROC_NOT_FOUND;
    const size_t pdmBytes = static_cast<size_t>(pdm->dmSize) + pdm->dmDriverExtra;
    DriverDevmodeA work{}, input{}, copy{};
    DevmodeWToA(pdm, &work.dm, sizeof work);
    if (pdmIn) {
        DevmodeWToA(pdmIn, &input.dm, sizeof input);
        copy = input;
        revise(image, &input.dm, &copy.dm, kReviseDefaults);
        FixCustomPaperSize(library, image, &input.dm, &copy.dm);
    }
    const DWORD result = revise(image, &input.dm, &work.dm, level);
    DevmodeAToW(&work.dm, pdm, std::max<size_t>(pdmBytes, sizeof(DEVMODEW)));
    const ModelBinding model{library, image};
    if (IsWhole(pdm) && ModelAnswer(&model, MI_FINISHERS, 0, 1).size() > 0)
        Priv(pdm)->modelFeatures1 |= 0x70000;
    return result;
}

BOOL DevmodeReviser::GetJobTypePolicy(const DEVMODEW* pdm, JobTypePolicy* policy) {
    if (!policy) return FALSE;
    const WORD asked = policy->defaultJobType;
    policy->askFlags = 0;
    policy->keepMask = JOBFIELD_ALL;
    policy->type1Flag = policy->type2Flag = policy->type3Flag = policy->type4Flag =
        policy->type5Flag = 1;
    const DWORD m1 = IsWhole(pdm) ? Priv(pdm)->modelFeatures1 : 0;
    bool chain = true, password = true, ids = true, box = true, anyRead = false;
    WORD found = 0;
    struct Type {
        DWORD capability;
        WORD infoId;
        WORD type;
        DWORD* flag;
    } types[] = {
        {MF1_JOB_CHECK_THEN_PRINT, MI_JOB_CHECK_THEN_PRINT, 1, &policy->type1Flag},
        {MF1_JOB_MEMORY_PRINT, MI_JOB_MEMORY_PRINT, 4, &policy->type4Flag},
        {MF1_JOB_CONFIDENTIAL_PRINT, MI_JOB_CONFIDENTIAL_PRINT, 5, &policy->type5Flag},
        {MF1_JOB_MAILBOX, MI_JOB_MAILBOX, 2, &policy->type2Flag},
        {MF1_JOB_SECURE_MAILBOX, MI_JOB_SECURE_MAILBOX, 3, &policy->type3Flag},
    };
    for (const Type& t : types) {
        if (!(m1 & t.capability)) continue;
        const bool first = t.type == 1;
        if (!first && !(chain && (found == 0 || found == asked))) continue;
        ModelAnswer record(model, t.infoId, 0, 1);
        if (!record.Has(0, 4)) continue;
        anyRead = true;
        const DWORD r = record.U32(0);
        if (r & 0x10)
            *t.flag = 0;
        else
            chain = false;
        if ((r & 0x180) == 0x180) policy->askFlags |= 1;
        if (!(r & 0x40)) {
            if (first) {
                password = !(r & 0x04);
                ids = !(r & 0x02);
            } else {
                password = password && !(r & 0x04);
                if (t.type == 3)
                    box = !(r & 0x02);
                else
                    ids = ids && !(r & 0x02);
            }
        }
        if (r & 0x20) found = t.type;
    }
    if (anyRead) {
        policy->defaultJobType = found ? found : asked;
        if (chain) {
            policy->keepMask &= ~1u;
            if (ids) policy->keepMask &= ~3u;
            if (box) policy->keepMask &= ~4u;
            if (password) policy->keepMask &= ~8u;
            if (found) policy->keepMask |= kPolicyForcedDefault;
        }
    } else {
        policy->defaultJobType = asked;
    }
    if (checker) return checker->HasHddUnit();
    InstalledOptionTable table(printer, model);
    CapabilityChecker temporary(model, &table);
    return temporary.HasHddUnit();
}

void DevmodeReviser::AddDeptCounterFlag(DWORD* mask) {
    if (!mask) return;
    ModelAnswer record(model, MI_DEPT_CODE, 0, 1);
    if ((record.U32(0) & 0x51) == 0x51) *mask |= JOBFIELD_ASK_DEPT_DEFAULT;
}

BOOL DevmodeReviser::ApplyJobInformation(const DEVMODEW*, DEVMODEW* pdm, int level) {
    if (!IsWhole(pdm)) return FALSE;
    PrivateDevmode* priv = Priv(pdm);
    char computer[32] = {}, user[32] = {};
    GetComputerNameAnsi(computer);
    GetUserNameAnsi(user);
    if (level == 1) {
        std::memcpy(priv->computerName, computer, 32);
        std::memcpy(priv->ownerUserName, user, 32);
        static const SYSTEMTIME kZero{};
        if (std::memcmp(&priv->installTime, &kZero, sizeof kZero) == 0) {
            SYSTEMTIME t{};
            if (GetInstalledTime(&t, 1)) priv->installTime = t;
        }
        JobTypePolicy policy{};
        GetJobTypePolicy(pdm, &policy);
        priv->jobTypeFlags = static_cast<WORD>(((policy.askFlags & 1) ? 2 : 0) |
                                               ((policy.keepMask & kPolicyForcedDefault) ? 1 : 0));
        return TRUE;
    }
    SYSTEMTIME installed{};
    GetInstalledTime(&installed, 0);
    const bool registry = UsesRegistryForm();
    JobTypePolicy policy{};
    const BOOL hdd = GetJobTypePolicy(pdm, &policy);
    DWORD mask = (hdd && policy.defaultJobType) ? (policy.keepMask & 0xFF) : JOBFIELD_ALL;
    const WORD ask = (policy.askFlags & 1) ? 2 : 0;
    AddDeptCounterFlag(&mask);
    if (registry) {
        if (flags & kReviserKeepJobInfo) return TRUE;
    } else if (SameName(priv->computerName, computer) && SameName(priv->ownerUserName, user) &&
               std::memcmp(&priv->installTime, &installed, sizeof installed) == 0) {
        // This user's own DEVMODE, as the spooler hands it out: without secrets.
        FillSecretsFromStore(priv, mask);
        return TRUE;
    }
    std::memcpy(priv->computerName, computer, 32);
    std::memcpy(priv->ownerUserName, user, 32);
    priv->installTime = installed;
    if (registry) mask |= JOBFIELD_IN_REGISTRY;
    if (ReadJobInfo(priv, mask)) {
        priv->jobTypeFlags |= ask;
        return TRUE;
    }
    DriverDevmode shared{};
    if (registry && ReadPrinterDevmode(printer, reinterpret_cast<BYTE*>(&shared)) &&
        IsDriverDevmode(&shared, sizeof shared)) {
        // The printer's DEVMODE is every user's: its secrets are nobody's.
        const PrivateDevmode& from = shared.priv;
        if (mask & JOBFIELD_JOB_INFO_FLAGS) priv->jobInfoFlags = from.jobInfoFlags;
        if (mask & JOBFIELD_JOB_NAME) std::memcpy(priv->jobName, from.jobName, 84);
        if (mask & JOBFIELD_USER_NAME) std::memcpy(priv->userName, from.userName, 32);
        if (mask & JOBFIELD_JOB_TYPE) {
            priv->jobType = from.jobType;
            priv->jobTypeFlags = static_cast<WORD>(from.jobTypeFlags | ask);
        }
        ClearJobInfoFields(pdm, 4, mask & (JOBFIELD_SECRETS | JOBFIELD_ASK_DEPT_DEFAULT));
        if (mask & JOBFIELD_DEPT_CODE)
            priv->deptCounterFlags =
                static_cast<WORD>((priv->deptCounterFlags & ~kDeptCounterAskBit) |
                                  (from.deptCounterFlags & kDeptCounterAskBit));
        return TRUE;
    }
    ClearJobInfoFields(pdm, 4, mask);
    if (mask & JOBFIELD_JOB_TYPE) priv->jobTypeFlags = ask;
    return TRUE;
}

BOOL ValidatePrivateSettings(DevmodeReviser* reviser, DEVMODEW* pdm, int level) {
    if (!reviser || !IsWhole(pdm)) return FALSE;
    auto* dm = reinterpret_cast<DriverDevmode*>(pdm);
    PrivateDevmode& p = dm->priv;
    const ModelBinding* model = reviser->model;
    p.deptCounterFlags |= 2;
    p.duplexMarginOn |= 1;
    if (p.modelFeatures1 & MF1_DEPT_COUNTER) {
        const DWORD dept = ModelAnswer(model, MI_DEPT_CODE, 0, 1).U32(0);
        if ((dept & 0x50) == 0x50 && (level == 1 || (dept & 0x20))) p.deptCounterFlags |= 4;
    }
    ReplaceOversizeOutputPaper(reviser->printer, model, reviser->userPapers, dm);
    // The model library names the paper itself as the output paper of an
    // unscaled layout; that is no output paper, not a request to fit.
    if (p.layoutMode == LAYOUT_NONE && p.outputPaperSize &&
        p.outputPaperSize == static_cast<WORD>(pdm->dmPaperSize)) {
        p.outputPaperSize = 0;
        p.outputPaperWidth = 0;
        p.outputPaperLength = 0;
        p.modelFeatures1 &= ~MF1_CUSTOM_OUTPUT_PAPER;
    }
    SyncFitToPaperLayout(dm);
    NormalizePosterGrid(dm);
    int minimum = 100, maximum = 100;
    if (GetZoomLimits(model, reviser->userPapers, dm, pdm->dmPrintQuality, &minimum, &maximum))
        p.zoomPercent = static_cast<SHORT>(std::clamp<int>(p.zoomPercent, minimum, maximum));
    if (p.frontCoverMedia == 0) p.frontCoverMedia = pdm->dmMediaType;
    if (p.backCoverMedia == 0) p.backCoverMedia = pdm->dmMediaType;
    if (level == 1) {
        p.frontCoverSource = 4;
        p.backCoverSource = 4;
        p.overlayLayer = 0;
        p.watermark.layer = (ModelAnswer(model, MI_WATERMARK, 0, 1).U32(0) & 0x400) ? 1 : 0;
    }
    static constexpr WORD kTrays[] = {0, 1, 2, 257, 258, 513, 514, 769, 770, 771};
    if (std::find(std::begin(kTrays), std::end(kTrays), p.outputTray) == std::end(kTrays))
        p.outputTray = 0;
    if (p.staple > 6) p.staple = 0;
    if (p.punch > 3) p.punch = 0;
    if (p.colorMode < 1 || p.colorMode > 3) p.colorMode = 2;
    if (p.colorManagement == 3 && p.colorMode == 3) p.colorManagement = 0;
    if (p.colorManagement != 0 && p.colorManagement != 3) p.colorManagement = 0;
    if (p.colorMode == 1) {
        p.colorGrayFlag = 1;
        pdm->dmICMMethod = 1;
    } else {
        p.colorGrayFlag = 0;
        pdm->dmICMMethod = p.colorManagement == 3 ? 2 : 1;
    }
    auto* adjust = reinterpret_cast<BYTE*>(&p.colorAdjustment);
    if (p.colorAdjustment.level < 1 || p.colorAdjustment.level > 3) p.colorAdjustment.level = 1;
    static constexpr WORD kSwitchDefaults[6] = {0, 1, 0, 1, 0, 0};
    for (int i = 0; i < 6; ++i) {
        WORD v = 0;
        std::memcpy(&v, adjust + 24 + 2 * i, 2);
        if (level == 1 || (v != 0 && v != 1)) v = kSwitchDefaults[i];
        std::memcpy(adjust + 24 + 2 * i, &v, 2);
    }
    if (pdm->dmDuplex == DMDUP_SIMPLEX) p.duplexMarginOn &= ~1u;
    if (level == 1 && p.duplexMargin == 0) {
        ModelAnswer duplex(model, MI_DUPLEX_UNIT, 0, 4);
        if (duplex.ok()) {
            CMMInch length;
            if (p.unitFlags & 2)
                length.SetMillimeters(duplex.U16(4) / 10.0, TRUE);
            else
                length.SetInches(duplex.U16(0) / 100.0, FALSE);
            p.duplexMargin = static_cast<WORD>(std::clamp<LONG>(length.dots, 0, 0xFFFF));
        }
    }
    if ((pdm->dmFields & DM_COLLATE) && (p.modelFeatures1 & MF1_SORT)) {
        if (p.sortMethod == 1) p.sortMethod = 0;
        if (p.sortMethod == 3) p.sortMethod = 2;
        if (p.sortMethod == 5) p.sortMethod = 4;
    }
    return TRUE;
}

BOOL UpdatePageProcessingFlag(const DEVMODEW* pdm, PrivateDevmode* p) {
    return UpdatePageProcessingRule(pdm, p);
}

DWORD DevmodeReviser::Revise(const DEVMODEW* pdmIn, DEVMODEW* pdm, int level) {
    if (!model || !pdm) return 0;
    DWORD result = ERROR_INVALID_DATA;
    if (model->image)
        result = ReviseWithModelLibrary(model->library, model->image, pdmIn, pdm, level);
    // The steps below write the private part: only into a DEVMODE that has one.
    if (!IsWhole(pdm)) return result;
    PrivateDevmode* priv = Priv(pdm);
    JobTypePolicy policy{};
    if (GetJobTypePolicy(pdm, &policy) && policy.defaultJobType &&
        (!(policy.keepMask & 1) || level == 1)) {
        priv->jobType = policy.defaultJobType;
        DWORD clear = 0;
        if (!(policy.keepMask & JOBFIELD_USER_ID)) clear |= JOBFIELD_USER_ID;
        if (!(policy.keepMask & JOBFIELD_SECURE_BOX_ID)) clear |= JOBFIELD_SECURE_BOX_ID;
        if (!(policy.keepMask & JOBFIELD_PASSWORD)) clear |= JOBFIELD_PASSWORD;
        ClearJobInfoFields(pdm, 4, clear);
    }
    ApplyJobInformation(pdmIn, pdm, level);
    const bool valid = HasSignature(pdm);
    if (valid && checker) {
        if (level == 1)
            checker->ApplyOptionDefaults(pdm);
        else if (checker->options())
            checker->ValidateOptionSettings(nullptr, pdm);
    }
    ValidatePrivateSettings(this, pdm, level);
    if (level == 2 && valid && constraints) constraints->ResolveConstraints(pdm, TRUE);
    if (priv->printerStatusCheck && (priv->modelFeatures3 & MF3_PRIOR_CHECK)) {
        PortInfo port{};
        GetPortInfo(model, portName, &port);
        ModelAnswer kinds(model, MI_PRIOR_CHECK, 0, 1);
        DWORD word = kinds.U32(0);
        bool supported = false;
        if (kinds.Has(0, 4)) {
            ApplyDefaultPortKinds(model, &word);
            supported = IsPortKindSupported(&port, word);
        }
        ClearPortInfo(&port);
        if (!supported) priv->printerStatusCheck = 0;
    }
    UpdatePageProcessingFlag(pdm, priv);
    priv->noMetafileSpooling = 1;
    return result;
}

DWORD ReviseDevmodeForPrinter(HANDLE printer, ModelSpecFile* image, const DEVMODEW* pdmIn,
                              DEVMODEW* pdm, int level) {
    ModelBinding binding{
        image ? pclscript::LoadDriverModule(printer, image, pclscript::kModelLibrary) : nullptr,
        image};
    if (!binding.library) return ERROR_DLL_NOT_FOUND;
    DWORD result = 0;
    {
        auto table = std::make_unique<InstalledOptionTable>(printer, &binding);
        auto checker = std::make_unique<CapabilityChecker>(&binding, table.get());
        std::unique_ptr<CUserPaper> papers;
        std::unique_ptr<CKinsokuList> list;
        if (level == 2) {
            papers = std::make_unique<CUserPaper>();
            papers->SetFolderFromModel(&binding);
            papers->Load();
            list = std::make_unique<CKinsokuList>(&binding, papers.get(), pdm);
            LoadConstraintDependencies(&binding, list.get());
            BuildFeatureRules(&binding, list.get(), TRUE);
            RefreshCustomPaperOptions(&binding, list.get(), papers.get());
            BuildDeviceOptionRules(checker.get(), list.get());
        }
        DevmodeReviser reviser{};
        reviser.printer = printer;
        reviser.model = &binding;
        reviser.checker = checker.get();
        reviser.constraints = list.get();
        reviser.userPapers = papers.get();
        GetPrinterPortName(printer, reviser.portName, 64);
        result = reviser.Revise(pdmIn, pdm, level);
    }
    FreeLibrary(binding.library);
    return result;
}

BOOL BuildDefaultDevmode(HANDLE printer, ModelSpecFile* image, DEVMODEW* out) {
    if (!out) return FALSE;
    std::memset(out, 0, sizeof(DriverDevmode));
    out->dmSpecVersion = kDevmodeSpecVersion;
    out->dmDriverVersion = kDevmodeDriverVersion;
    out->dmSize = sizeof(DEVMODEW);
    out->dmDriverExtra = sizeof(PrivateDevmode);
    return ReviseDevmodeForPrinter(printer, image, nullptr, out, 1) == 0;
}

}  // namespace uispec
