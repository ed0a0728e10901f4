// The recording configuration library of the GDI tests (testcfg.cc): what it
// was told of printer DCs and finished jobs, and how it answers.
#pragma once

#include "winplat/windows.h"

struct TestCfgEvent {
    INT event;
    int withDc;  // the call named a DC
    ULONG cbIn;
    LONG jobId;     // STARTDOCPOST: the job id pvIn points to
    WCHAR doc[32];  // STARTDOCPRE: the DOCINFOW's document name
    int ownBlock;   // CREATEDCPOST / RESETDCPOST: pvIn points to the block handed out
};

struct TestCfgControl {
    INT failEvent;        // this event answers -1 (0: none)
    short handOutCopies;  // CREATEDCPRE / RESETDCPRE hand out a DEVMODE with these copies
    int writeInput;       // CREATEDCPRE writes into the DEVMODE it is given
    int refuseJobs;       // DevQueryPrintEx answers FALSE with `refusal`
    WCHAR refusal[64];
    short queriedCopies;  // dmCopies of the last job DevQueryPrintEx saw (-1: no DEVMODE)
    int queries;
};

typedef TestCfgControl* (*PFN_TestCfgControl)();
typedef const TestCfgEvent* (*PFN_TestCfgEvents)(ULONG* count);
typedef void (*PFN_TestCfgReset)();
