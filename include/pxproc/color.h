/* Exported operations of the color family, with their option records. */
#ifndef PXPROC_COLOR_H
#define PXPROC_COLOR_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

PX_END_DECLS

#endif
