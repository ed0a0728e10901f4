// The spooler's check whether a finished job fits the trays the
// administrator loaded, and the installed-source question it and the
// document events share.
#pragma once

#include "winplat/windows.h"
#include "winplat/winddiui.h"

namespace uispec {

// TRUE: the job may print. FALSE with the reason formatted into
// pszErrorString (bounded by cchErrorString; cchNeeded set). A field past the
// DEVMODE's dmSize is absent: no paper to look for, any media, automatic
// selection.
BOOL QueryPrintJob(DEVQUERYPRINT_INFO* info);

// Whether the printer offers the source (a standard one, or an installed
// optional tray), with the model loaded for this one question.
BOOL IsRequestedSourceInstalled(HANDLE printer, SHORT source);

}  // namespace uispec
