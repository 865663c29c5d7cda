// Control-program calls: threads, time, tones, semaphores, the critical section, devices.
// Names and argument order follow the host API so that program code reads like its design.
// Results are the host's APIRET codes (NO_ERROR on success).
#pragma once

#include "host/types.h"

// Threads. Thread ids are small ordinals, 1 for the process's first thread.
APIRET DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG param, ULONG flags, ULONG cbStack);
APIRET DosSetPriority(ULONG scope, ULONG priorityClass, LONG delta, ULONG tid);  // tid 0: caller
APIRET DosKillThread(TID tid);
APIRET DosWaitThread(PTID ptid, ULONG option);
APIRET DosGetInfoBlocks(PTIB* pptib, PPIB* pppib);
[[noreturn]] void DosExit(ULONG action, ULONG result);

// Time and tones. Milliseconds on the host clock (see host/clock.h for the simulated scale).
APIRET DosSleep(ULONG msec);
APIRET DosBeep(ULONG frequency, ULONG duration);
APIRET DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf);

// Event semaphores. Names start with "\SEM32\"; named ones are shared between processes.
APIRET DosCreateEventSem(PCSZ name, PHEV phev, ULONG attr, BOOL state);
APIRET DosOpenEventSem(PCSZ name, PHEV phev);
APIRET DosCloseEventSem(HEV hev);
APIRET DosPostEventSem(HEV hev);
APIRET DosResetEventSem(HEV hev, PULONG pulPostCt);
APIRET DosQueryEventSem(HEV hev, PULONG pulPostCt);
APIRET DosWaitEventSem(HEV hev, ULONG msec);

// Mutex semaphores.
APIRET DosCreateMutexSem(PCSZ name, PHMTX phmtx, ULONG attr, BOOL state);
APIRET DosRequestMutexSem(HMTX hmtx, ULONG msec);
APIRET DosReleaseMutexSem(HMTX hmtx);
APIRET DosCloseMutexSem(HMTX hmtx);

// While a thread is inside the critical section no other thread of the process runs host
// code that could observe a half-done update guarded by it (see host/README.md).
APIRET DosEnterCritSec();
APIRET DosExitCritSec();

// Devices, dispatched by name to the drivers registered in host/devices.h.
APIRET DosOpen(PCSZ name, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG attr, ULONG openFlags,
               ULONG openMode, PVOID peaop2);
APIRET DosRead(HFILE hf, PVOID pBuffer, ULONG cbRead, PULONG pcbActual);
APIRET DosWrite(HFILE hf, const void* pBuffer, ULONG cbWrite, PULONG pcbActual);
APIRET DosClose(HFILE hf);
APIRET DosDevIOCtl(HFILE hf, ULONG category, ULONG function, PVOID pParams, ULONG cbParmLenMax,
                   PULONG pcbParmLen, PVOID pData, ULONG cbDataLenMax, PULONG pcbDataLen);
APIRET DosDevConfig(PVOID pDevInfo, ULONG item);

APIRET DosQueryModuleHandle(PCSZ name, PHMODULE phmod);
