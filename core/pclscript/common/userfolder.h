// The per-user data folder of a printer model: the user's application-data
// folder followed by the model's maker, family and model names. Overlays,
// watermarks, custom papers, profiles and the font-map file lie there.
#pragma once

#include "mdlspec/modelspec.h"
#include "winplat/windows.h"

namespace pclscript {

// The user's application-data folder from the shell (LocalLow from Vista on),
// or built from the Windows folder and the user name where the shell cannot
// answer. Ends in a backslash. buffer holds kMaxPath characters.
BOOL GetAppDataFolderShell(WCHAR* buffer);
// The same, with NT 4.0's profile root taken from the registry.
BOOL GetAppDataFolder(WCHAR* buffer);

// The application-data folder, then the maker, family and model names of the
// model, each followed by a backslash; an empty name adds nothing. The folders
// are not created. FALSE (and an empty buffer) when a name is not a plain
// folder name or the path would not fit.
BOOL BuildUserDataFolder(PFN_mdGetMyPrinterInfo query, const ModelSpecFile* image, WCHAR* buffer);

}  // namespace pclscript
