/* Exported operations of the combine family, with their option records. */
#ifndef PXPROC_COMBINE_H
#define PXPROC_COMBINE_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

PX_END_DECLS

#endif
