// What the named objects of the kernel know of security: the SID of a user
// name and the users a security descriptor's DACL lets in.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "winplat/windows.h"

namespace winplat::security {

// The SID of a user of this computer (S-1-5-21-a-b-c-rid, derived from the
// folded name), as bytes.
std::string UserSid(std::u16string_view user);
// The SIDs the DACL of a security descriptor allows, when it has a DACL with
// access-allowed entries that the kernel can read; nullopt when the
// descriptor gives no DACL (null, not present, or a null DACL): the creator
// alone then. An empty list lets nobody else in. *bad is set for a
// descriptor or DACL that is malformed.
std::optional<std::vector<std::string>> AllowedSids(const void* descriptor, bool* bad);

}  // namespace winplat::security
