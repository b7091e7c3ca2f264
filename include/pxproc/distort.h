/* Exported operations of the distort family, with their option records. */
#ifndef PXPROC_DISTORT_H
#define PXPROC_DISTORT_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

PX_END_DECLS

#endif
