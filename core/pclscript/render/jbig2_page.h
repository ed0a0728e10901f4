// 1-bit page images: prepared (toner save, set bits made black, landscape
// pages turned) and compressed by the printer maker's encoder library, which
// hands its output back in blocks. On the wire: ESC 'g' with the image's
// width and height, then one ESC 'h' per block whose kind byte marks the
// first (bit 1) and the last (bit 0) block.
//
// A page that cannot be encoded (no encoder library, no memory, an encoder
// result outside its protocol, a size the commands cannot carry) aborts the
// job as a failed write does, so that a blank or torn page never prints as if
// all were well.
#pragma once

#include <string>

#include "pclscript/ddi/pdev.h"
#include "platform/outside/jbig2/jbig2_protocol.h"

namespace pclscript {

inline constexpr WCHAR kDefaultJbig2LibraryName[] = u"QTZJBIG2.DLL";
inline constexpr char kJbig2ExportName[] = "CMPJDLL";
inline constexpr DWORD kEnginePathChars = 256;

// ESC 'h' kinds asked of WriteImageDataCommand.
inline constexpr int kJbig2KindLast = 1;
inline constexpr int kJbig2KindMore = 2;

// The folder of the engine's driver module with its trailing backslash, into
// a buffer of kEnginePathChars; FALSE when the engine cannot name it.
BOOL GetEngineDriverFolder(PdevContext* pdev, WCHAR* buffer);
// Turns `page` a quarter clockwise into `target` through the maker's
// rotation codec in the driver folder; FALSE when the codec cannot be loaded
// or the target cannot hold the turned page.
BOOL RotateThroughCodec(PdevContext* pdev, SURFOBJ* page, SURFOBJ* target);
// Appends `text` to the text in `buffer` (`capacity` characters in all);
// FALSE, with the buffer unchanged, when the result would not fit.
BOOL AppendWideString(WCHAR* buffer, size_t capacity, const WCHAR* text);
// The encoder library's file name from the model's module list, or the
// default name when the model cannot answer or names no bare file.
std::u16string Jbig2LibraryName(PdevContext* pdev);

// ORs every byte of the bitmap with 0xAA: the even pixels of each byte white.
void ApplyTonerSaveMask(SURFOBJ* bitmap);

// The 1-bit branch of the image output: the bitmap prepared and sent as a
// page image. The driver's own page bitmap is prepared in place, any other
// bitmap in a copy. FALSE when the job was aborted on the way.
BOOL WriteJbig2PageImage(PdevContext* pdev, SURFOBJ* source);

// Loads the encoder library beside the driver and sends `page` (rows of
// whole 32-bit words, top first, set bits black) through it.
BOOL SendJbig2Image(SURFOBJ* page);
// The block protocol with an encoder at hand: ESC 'g', then the blocks.
BOOL EncodeJbig2Image(PdevContext* pdev, SURFOBJ* page, Jbig2EncodeFn encoder);
void Jbig2BlockCallback(Jbig2CodecParams* params);
BOOL WriteImageDataCommand(PdevContext* pdev, Jbig2CodecParams* params, int kind);

}  // namespace pclscript
