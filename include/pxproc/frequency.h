/* Exported operations of the frequency family, with their option records. */
#ifndef PXPROC_FREQUENCY_H
#define PXPROC_FREQUENCY_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

PX_END_DECLS

#endif
