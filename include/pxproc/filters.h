/* Exported operations of the filters family, with their option records. */
#ifndef PXPROC_FILTERS_H
#define PXPROC_FILTERS_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

PX_END_DECLS

#endif
