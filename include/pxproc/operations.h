/* The library's exported operations, by family. */
#ifndef PXPROC_OPERATIONS_H
#define PXPROC_OPERATIONS_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

/* The load-time entry point: keeps no state and answers TRUE for every reason. The
   library needs no initialisation call. */
PX_EXPORT BOOL PXAPI DllMain(HINSTANCE instance, uint32_t reason, void *reserved);

PX_END_DECLS

#endif
