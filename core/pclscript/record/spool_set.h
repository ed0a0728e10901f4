// The own spool set of a recorded job: in a per-user spool folder (the model
// data folder + "spool\"), for job number N (the spooler's job id + 50,000,
// raised until the name is free):
//
//   ZUQnnnnn.SPL        the job file: u32 page count, u32 0, then tagged
//                       records (u32 tag, u32 size with the 8-byte frame):
//                       DEVMODE, STD (printer and document names), per page
//                       [DEVMODE] FTM (page-file path) ENP, and END
//   ZUQnnnnn\EMFnnnnn.DAT  the page files (record/emf_page_file.h)
//   ZUQnnnnn\F_<key>.TMP   the TrueType files the pages use
//   ZUQnnnnn.FON        the font keys, 8 bytes each (4 in the x86 build)
//   OutFile.INI         the print-to-file list shared with the replay pass
//
// Every job-file write is checked; a failed one fails its step, and nothing
// is written once the job file is closed. Failures the user must see go
// through ShowPrintError, each kind (memory, disk full, other) at most once
// per device context.
#pragma once

#include <cstdint>
#include <string>

#include "core/drv_target.h"
#include "pclscript/ddi/pdev.h"
#include "winplat/winddi.h"
#include "winplat/windows.h"

namespace pclscript {

// Tags of the job file's records, as their bytes read: "\5\0\0\2", "STD\2",
// "FTM\2", "ENP\2", "END\2".
inline constexpr DWORD kSpoolTagDevmode = 0x02000005;
inline constexpr DWORD kSpoolTagNames = 0x02445453;
inline constexpr DWORD kSpoolTagPage = 0x024D5446;
inline constexpr DWORD kSpoolTagPageEnd = 0x02504E45;
inline constexpr DWORD kSpoolTagEnd = 0x02444E45;
// Accepted by readers; never written.
inline constexpr DWORD kSpoolTagPageStart = 0x02505453;

inline constexpr DWORD kSpoolJobNumberBase = 50000;

// The page start of a recorded page (the page already counted): the spool
// folder, at the first page the job file, the page folder and the run-once
// entry, a DEVMODE record when the DEVMODE changed, and the page file with
// the clip reset to the whole page. FALSE (with the error box) stops the
// page; the thread's last error is kept on success.
BOOL BeginSpoolPage(PdevContext* pdev);
// The page end: closes the page file and lists it (FTM, ENP). FALSE with
// the error box when the records cannot be written.
BOOL EndSpoolPage(PdevContext* pdev);

BOOL CreateSpoolJobFile(PdevContext* pdev, const PRINTER_INFO_2W* info);
BOOL WriteSpoolDevmodeRecord(PdevContext* pdev);
BOOL WriteSpoolPageRecord(PdevContext* pdev);
// END, then the page count at offset 0; the job file is closed either way.
BOOL WriteSpoolEndRecord(PdevContext* pdev);
// Closes the job file and removes the page folder when it is empty; the
// files written stay.
void AbandonSpoolJob(PdevContext* pdev);
// Deletes the fonts, the font list, the job file, the page files of the
// pages counted and the page folder. The job file must be closed.
BOOL DeleteSpoolSet(PdevContext* pdev);
// The file name of a saved font in the page folder, "F_<key>.TMP", the key
// in upper-case hexadecimal of the target's key width.
std::u16string SpoolFontFileName(drv::Target target, uint64_t key);
// Saves a font's TrueType file once per job; FALSE when it was saved
// before or cannot be.
BOOL SaveSpoolFont(PdevContext* pdev, FONTOBJ* font);

// Enters a print-to-file job in OutFile.INI (JobID_, Dest_); FALSE when the
// job does not print to a file or all 10,000 entries are taken.
BOOL AddOutFileEntry(PdevContext* pdev);
// Escape 32766 in the replay pass: copies the temporary output file to the
// entry's destination, deletes it, and removes the entry.
BOOL CompleteOutFileEntry(PdevContext* pdev);
// The run-once entry that starts the model's clean-up program on the spool
// folder (given without its trailing backslash) at the next logon.
BOOL RegisterSpoolCleanup(PdevContext* pdev, const WCHAR* spoolFolder);
// The owner-less error box of the recording path, once per kind.
void ShowPrintError(PdevContext* pdev, DWORD error);

// The model data folder (with its trailing backslash) into a kMaxPath
// buffer.
BOOL GetModelDataFolder(PdevContext* pdev, WCHAR* folder);
// Creates a folder and its missing parents; TRUE when it exists.
BOOL CreateDirectoryTree(const WCHAR* path);

}  // namespace pclscript
