// Dialogs of the class library: the dialog class lives with the windows.
#pragma once

#include "afxwin.h"
