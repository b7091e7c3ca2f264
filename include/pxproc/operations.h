/* The library's exported operations, by family. */
#ifndef PXPROC_OPERATIONS_H
#define PXPROC_OPERATIONS_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

PX_EXPORT BOOL PXAPI DllMain(HINSTANCE instance, uint32_t reason, void *reserved);

PX_END_DECLS

#endif
