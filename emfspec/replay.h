// The EMF replay library: the second pass of a recorded job. VQRPrintEMF
// builds the job object, the job object a spool-job reader; the reader opens
// the driver's own spool set, groups the pages into page collections of one
// layout each, and plays them, imposed, through a new device context of the
// same printer.
//
// The job file and the page files are outside input: every record is read
// inside its frame, every offset checked before use, and only files inside
// the job's own page folder are opened or deleted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emfspec/layout.h"
#include "emfspec/overlay.h"
#include "mdlspec/devmode.h"
#include "mdlspec/modelspec.h"
#include "pclscript/common/replay_request.h"
#include "winplat/windows.h"

namespace emfspec {

using pclscript::ReplayJobRecord;
using pclscript::ReplayModelBinding;

// Entries of the error table (texts in the library's string table).
enum ReplayError : int {
    kErrorMemory = 0,
    kErrorReadData = 1,
    kErrorOverlayRead = 2,
    kErrorWatermarkRead = 3,
    kErrorOverlayCreate = 4,
    kErrorOverlayExists = 5,
    kErrorPrint = 6,
};
int ShowReplayError(int index);

// A page's DEVMODE as recorded: its bytes exactly (dmSize + dmDriverExtra),
// and a zero-padded view long enough for the whole driver DEVMODE.
class PageDevmode {
  public:
    // false when the DEVMODE does not fit the bytes given.
    bool Assign(const uint8_t* bytes, size_t available);
    const DEVMODEA& Public() const { return *reinterpret_cast<const DEVMODEA*>(view_.data()); }
    // The driver's private part; zeros when the DEVMODE carries none.
    const PrivateDevmode& Private() const;
    bool HasPrivate() const { return kind_ != 0; }
    bool IsCurrentLayout() const { return kind_ == kPrivateDevmodeSize; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> view_;
    WORD kind_ = 0;  // 1060, 908 or 0
};

// The own spool set's job file, read.
struct SpoolJob {
    uint32_t pageCount = 0;  // pages present, never more than listed
    std::string printerName, documentName;
    std::vector<std::shared_ptr<PageDevmode>> devmodes;
    struct Page {
        std::string path;     // empty: no page file
        int devmode = -1;     // index into devmodes
        uint64_t offset = 0;  // a system spool file's page: its record's offset
    };
    std::vector<Page> pages;
    // A system spool job: the document name its shadow file holds.
    std::string originalDocumentName;
};
// Reads a job file's bytes. `pageFolder` (ANSI, with its trailing backslash)
// is the only folder a page file may lie in. 0 on success, else the error
// entry to show.
int ParseSpoolJob(const uint8_t* data, size_t size, const std::string& pageFolder, SpoolJob* out);

// The reader's system, as the reader states it.
enum OsKind : uint32_t {
    kOsNt4 = 1,
    kOsWin2000 = 2,
    kOsXp = 3,  // and later
    kOsWin9x = 0x80000001,
};

// A system spool job's shadow file, read: the printer, the document the
// application named, the page count and the job's DEVMODE (ANSI form).
struct ShadowFile {
    std::string printerName, documentName;
    uint32_t pageCount = 0;
    std::shared_ptr<PageDevmode> devmode;
};
// `osKind` is kOsNt4, kOsWin2000 or kOsXp. 0 or the error entry to show.
int ParseShadowFile(const uint8_t* data, size_t size, uint32_t osKind, ShadowFile* out);
// Reads an EMF spool file's header and records: pages are record offsets,
// never more than the shadow file counts. 0 or the error entry to show.
int ParseEmfSpoolFile(const uint8_t* data, size_t size, uint32_t osKind, const ShadowFile& shadow,
                      SpoolJob* out);
// The metafile bytes of the page record at `offset`; false when the record
// does not fit the file.
bool EmfSpoolPageBits(const uint8_t* data, size_t size, uint64_t offset, const uint8_t** bits,
                      size_t* length);
// Reads a 9x spool file. Page files must be plain names inside
// `pageFolder`. Without `namesInFile` the caller supplies the document name
// and the page count (from the spooler), given here as `listedPages`.
int Parse9xSpoolFile(const uint8_t* data, size_t size, bool namesInFile, uint32_t listedPages,
                     const std::string& pageFolder, SpoolJob* out);

class CPageCollection;

// Model questions through the binding's model library.
class ModelQuery {
  public:
    explicit ModelQuery(const ReplayModelBinding& b);
    // 0 on success, 127 without the query function.
    DWORD Query(WORD id, WORD index, DWORD selector, void* buffer, DWORD size) const;
    // Whether the model's PJL header lists the item: the printer can be
    // asked for what the item carries.
    bool HasPjlHeaderItem(DWORD item) const;
    const ReplayModelBinding& binding() const { return binding_; }

  private:
    ReplayModelBinding binding_;
    PFN_mdGetMyPrinterInfo proc_ = nullptr;
};

// The paper of a sheet or a page in device pixels. FALSE when the model
// does not know the paper and has no custom size record.
BOOL GetPaperGeometry(const ModelQuery& model, SHORT paperSize, int width, int length,
                      WORD orientation, SHORT resolution, PaperGeometry* out);

// The spool-job reader: this class reads the driver's own spool set; the
// readers of the system's spool files (NT family, 9x) derive from it.
class CVqrEmfFile {
  public:
    explicit CVqrEmfFile(uint32_t osKind = kOsXp);
    virtual ~CVqrEmfFile();
    CVqrEmfFile(const CVqrEmfFile&) = delete;
    CVqrEmfFile& operator=(const CVqrEmfFile&) = delete;

    void SetBinding(const ReplayModelBinding& b);
    void ReadModelSettings();
    void SetWorkingFolder(const char* folder);
    virtual BOOL OpenJob(DWORD jobNumber, DWORD flags);
    virtual void CloseJob();
    BOOL SelectPage(uint32_t page);
    virtual HENHMETAFILE GetPageEmf(uint32_t page);
    // Whether the reader's pages may be turned on the sheet (not on 9x).
    bool IsNtFamily() const { return osKind_ != kOsWin9x; }
    uint32_t osKind() const { return osKind_; }
    const PageDevmode* GetPageDevmode(uint32_t page) const;
    uint32_t GetPageCount() const { return job_.pageCount; }
    const std::string& GetPrinterName() const { return job_.printerName; }
    const std::string& GetDocumentName() const { return job_.documentName; }
    BOOL RestoreDocumentName(int spoolerJobId);
    BOOL BuildPageCollections();
    HDC CreatePrinterDC();
    BOOL PrintAll(HDC dc);
    bool AllCollectionsMakeOverlays() const;
    // The overlay named `name` (its 64-byte field) from the overlay folder,
    // cached while the name stays; null without pass bit 0x2 or when it
    // cannot be read, after the question (current layout) or box 2.
    HENHMETAFILE GetOverlayEmf(DWORD pass, const char* name, bool currentLayout,
                               OverlayFileHeader* header);
    const std::string& GetOverlayFolder() const { return folder_; }
    DWORD overlayCaps() const { return overlayCaps_; }
    DWORD jobFlags() const { return flags_; }

    const ModelQuery& model() const { return *model_; }
    DWORD jobNumber() const { return jobNumber_; }
    const std::string& folder() const { return folder_; }
    bool noBlankBackPages() const { return noBlankBackPages_; }
    DWORD bookletFlags() const { return bookletFlags_; }
    DWORD watermarkCaps() const { return watermarkCaps_; }
    bool overlayDeclined() const { return overlayDeclined_; }
    int total() const { return total_; }
    // Whether the replay itself prints a blank side somewhere in the job (a
    // blank cover, the blank back of a reversed two-sided sheet, a side
    // padded to a whole sheet or laid out without a page).
    bool addsBlankSides() const { return addsBlankSides_; }
    std::vector<std::unique_ptr<CPageCollection>>& collections() { return collections_; }

  protected:
    std::string JobStem() const;
    // The parts of closing every reader shares: before its own files go,
    // the collections, the cached page and the fonts; after, the job.
    void ReleasePages();
    void ForgetJob();

    uint32_t osKind_;
    SpoolJob job_;
    uint32_t currentPage_ = 0;
    HENHMETAFILE pageEmf_ = nullptr;
    uint32_t pageEmfNumber_ = 0;
    std::string folder_;
    DWORD jobNumber_ = 0, flags_ = 0;

  private:
    void LoadSpoolFonts();
    void UnloadSpoolFonts();

    std::unique_ptr<ModelQuery> model_;
    bool opened_ = false;
    DWORD overlayCaps_ = 0, bookletFlags_ = 0, watermarkCaps_ = 0;
    bool noBlankBackPages_ = false;
    bool addsBlankSides_ = false;
    bool overlayDeclined_ = false;
    int total_ = 0;
    std::vector<std::unique_ptr<CPageCollection>> collections_;
    std::vector<HANDLE> fonts_;
    std::vector<uint64_t> fontKeys_;
    bool fontsLoaded_ = false;
    // The overlay last read, and whether a missing one was already asked
    // about in this job.
    HENHMETAFILE overlayEmf_ = nullptr;
    std::string overlayName_;
    OverlayFileHeader overlayHeader_{};
    bool overlayMissingAsked_ = false;
    void DropOverlay();
};

// The reader of copies of the system's EMF spool file and shadow file
// (GQBnnnnn.SPL, .SHD in the model's spool folder).
class CVqrEmfFileNT : public CVqrEmfFile {
  public:
    explicit CVqrEmfFileNT(uint32_t osKind) : CVqrEmfFile(osKind) {}
    ~CVqrEmfFileNT() override { CloseJob(); }
    BOOL OpenJob(DWORD jobNumber, DWORD flags) override;
    void CloseJob() override;
    HENHMETAFILE GetPageEmf(uint32_t page) override;

  private:
    std::string Copy(const char* extension) const;
    bool opened_ = false;
    const uint8_t* spool_ = nullptr;  // the spool file's mapped view
    size_t spoolSize_ = 0;
};

// The reader of a 9x spool file (GQBnnnnn.SPL in the Windows temporary
// folder, a second name in the model's spool folder).
class CVqrEmfFile9x : public CVqrEmfFile {
  public:
    CVqrEmfFile9x() : CVqrEmfFile(kOsWin9x) {}
    ~CVqrEmfFile9x() override { CloseJob(); }
    BOOL OpenJob(DWORD jobNumber, DWORD flags) override;
    void CloseJob() override;

  private:
    bool opened_ = false;
    std::string tempFolder_, tempName_, spoolName_;
};

// The reader for a request, or null.
CVqrEmfFile* CreateSpoolJobReader(const ReplayJobRecord* job);

// Whether two pages draw the same watermark: text, size, colour, position
// and font (lfWidth aside), whichever record form each page carries.
BOOL WatermarkSettingsEqual(const PageDevmode& a, const PageDevmode& b);

// What a watermark keeps of its outline, transparency and frame on a page
// of the model (a raster page of a model whose halftone cannot draw them
// loses them).
void LimitWatermarkStyle(const ModelQuery& model, const PrivateDevmode& page, bool* outline,
                         bool* transparent, WORD* frame);

// Draws a watermark's text (at most 64 bytes) turned by `angle` (radians,
// counter-clockwise) and centred on `centre` with the selected font; its
// size goes to `extent`. A 9x page's text wider than 30000 units (its
// length times the width of "W") is drawn character by character, and only
// the characters near `area` (when given) are drawn.
void DrawWatermarkString(HDC dc, const RECT* area, const char* text, POINT centre, double angle,
                         bool nineX, SIZE* extent);

// Whether two consecutive pages belong to different collections.
BOOL IsLayoutBreak(const PageDevmode* page, const PageDevmode* previous);

// Whether two pages can share a sheet: the same media, source and duplex
// setting, and the same output paper (a custom paper by its width and
// length). TRUE when either is missing.
BOOL SamePaper(const PageDevmode* a, const PageDevmode* b);

// A run of pages that share one layout.
class CPageCollection {
  public:
    CPageCollection(CVqrEmfFile* reader, uint32_t firstPage);
    ~CPageCollection();
    CPageCollection(const CPageCollection&) = delete;
    CPageCollection& operator=(const CPageCollection&) = delete;

    BOOL SelectPage(uint32_t page);
    BOOL ReadPageSettings(const PageDevmode& dm);
    BOOL BuildPageOrder();
    std::vector<uint8_t> MakeSheetDevmode();
    HDC CreateSheetDC();
    HDC ResetSheetDC(HDC dc);
    BOOL PlayCollectionCopy(HDC* dc);
    BOOL PlayPageInCell(HDC dc, uint32_t page, int cell);
    uint32_t CountSides();
    CellResult CellGeometry(int cell, bool mayTurn, bool* turned);

    uint32_t firstPage = 0, pageCount = 0;
    std::vector<uint32_t> orderTable;   // job page numbers, no terminator
    std::vector<uint32_t> posterTiles;  // a poster: the tile of each slot
    uint32_t slotsPerSide = 1;
    uint32_t sideCount = 0, sideCounter = 0;
    const PageDevmode* pageDevmode = nullptr;
    uint32_t currentPage = 0;
    std::vector<uint8_t> sheetDevmode, firstSheetDevmode;
    WORD paperSize = 0, paperSource = 0;
    DWORD mediaType = 0;
    WORD driverCollate = 0, copyCount = 1, duplex = 0, resolution = 600, orientation = 1;
    int watermarkScale = 100, contentScale = 100;
    DWORD layoutMode = 0;
    WORD pagesPerSheet = 0, pageOrder = 0;
    int borderStyle = 0;
    WORD bookletBinding = 0, bookletUnit = 0;
    int bookletGutter = 0;
    WORD posterColumns = 0, posterRows = 0;
    int posterOverlap = 0;
    WORD fitKeepAspect = 0, outputPaperSize = 0, outputPaperWidth = 0, outputPaperLength = 0;
    int zoomPercent = 100;
    WORD zoomPosition = 0;
    DWORD overlayFlags = 0;
    WORD reverseOrder = 0;
    bool padToEvenSides = false;
    bool currentLayout = false;
    bool worldTransformUsed = false;

    // Overlays, watermarks and covers.
    BOOL MakeOverlayFile();
    BOOL DrawOverlay(HDC dc, WORD pass, const RECT* play);
    BOOL DrawWatermark(HDC dc, const RECT* play, WORD pass);
    void DrawWatermarkText(HDC dc, const RECT* area, const char* text, POINT centre, double angle,
                           SIZE* extent);
    void PrepareCovers(BOOL front);
    // Whether a copy of the collection has a side with no page on it
    // (covers aside).
    bool HasBlankSide();
    uint32_t BlankCoverSides(BOOL front);
    BOOL PlayBlankCovers(HDC* dc, BOOL front);
    // The overlay and watermark settings of the collection's first page.
    void ReadEffectSettings(const PageDevmode& d);
    // dmDefaultSource and dmMediaType of a cover side (current layout).
    void ApplyCoverRules(DEVMODEA* dm, const PrivateDevmode* sheet);
    char overlayMakeName[64] = {}, overlayPrintName[64] = {};
    WORD overlayPages = 0, overlayLayer = 0;
    DWORD watermarkFlags = 0;
    WatermarkRecord watermark{};
    OverlayFileHeader overlayHeader{};
    bool frontCoverPrinted = false, backCoverPrinted = false;
    bool blankFrontCover = false, blankBackCover = false;
    RECT sheetArea{};
    bool sheetAreaValid = false;
    HRGN cellRegion = nullptr, clipRegion = nullptr;

  private:
    CVqrEmfFile* reader_;
    bool IsPoster() const { return posterColumns > 1 || posterRows > 1; }
    void DrawCellBorder(HDC dc, const RECT& frame);
    BOOL PlayPageRecords(HDC dc, HENHMETAFILE emf, const RECT& rect, HRGN clip = nullptr);
};

// One call of the export.
class CVqrPrint {
  public:
    CVqrPrint() = default;
    virtual ~CVqrPrint() { Reset(); }
    virtual void Reset();
    BOOL Open(ReplayModelBinding* binding, ReplayJobRecord* job);
    BOOL StartDocument();
    BOOL Run();
    CVqrEmfFile* reader = nullptr;
    ReplayJobRecord jobRecord{};
    HDC printerDC = nullptr;
    int printJobId = -1;
    // The 9x reader's copy of the data file image.
    ModelSpecFile* dataFileCopy = nullptr;
};

// The state the record filter tracks while a page plays.
struct RecordFilterState;
// Plays a page's records through the filter into `rect`.
// 9x pages (`osKind` kOsWin9x) go through the 9x filter, which keeps the
// cell's `clip` after every clip change of the page.
BOOL PlayFilteredRecords(HDC dc, HENHMETAFILE emf, const RECT& rect, int scale, int thinBase,
                         int resolution, bool imageBanding = false, uint32_t osKind = kOsXp,
                         HRGN clip = nullptr);
// Whether an image record is drawn through halftone stretching on a turned
// 1-bit sheet: an image that uses its source and is not pure black and white.
bool NeedsHalftoneImage(const ENHMETARECORD* record);
// Copies src (from its origin) to dst in bands of rows, each overlapping the
// next a little; every band moves at least one row.
BOOL BlitInBands(HDC dst, int x, int y, int cx, int cy, HDC src, DWORD rop);
int CALLBACK ReplayRecordFilter(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record,
                                int handles, LPARAM data);
int CALLBACK ReplayRecordFilter9x(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record,
                                  int handles, LPARAM data);

// Copies a wide DEVMODE into the ANSI form; FALSE when the source's sizes do
// not fit `sourceBytes` or the target's `targetBytes`.
BOOL ConvertDevmodeWToA(const DEVMODEW* source, size_t sourceBytes, DEVMODEA* target,
                        size_t targetBytes);

HMODULE ReplayModule();
void SetReplayModule(HMODULE module);
// The work of the export: 0 unless the whole job was printed.
BOOL PrintRecordedJob(ReplayJobRecord* job, ReplayModelBinding* binding);

}  // namespace emfspec
