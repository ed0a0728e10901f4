// The raster-operation algebra the blits share: which operands a ROP3
// reads, and how a blit through a mask is drawn as images without one.
#pragma once

#include "winplat/windows.h"

namespace pclscript {

// FALSE for the sixteen ROP3 codes that leave the pattern out.
BOOL RopUsesPattern(DWORD rop3);
// False for the codes that leave the source out.
bool RopUsesSource(BYTE rop3);

// A blit through a coverage mask (ROP4 of a ROP3 and 0xAA) drawn as images
// without transparency: each pass sends either the mask's image (white where
// the mask is 0, black where it is 1) or the source with the pixels the mask
// leaves out turned to `fill`, under its ROP3, so that the page is left as it
// was where the mask is 0.
struct MaskedPass {
    bool maskImage;
    BYTE rop3;
    DWORD fill;
};
// The passes of a ROP3 of source and destination (none for other codes).
int MaskedSourcePasses(BYTE rop3, MaskedPass passes[2]);
// A fill through a mask in one pass: the ROP3 whose source is the mask's
// image, which applies `foreground` where the mask is 1 and `background`
// where it is 0 (neither may use the source).
BYTE MaskedFillRop(BYTE foreground, BYTE background);

}  // namespace pclscript
