/* Exported operations of the light family, with their option records. */
#ifndef PXPROC_LIGHT_H
#define PXPROC_LIGHT_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

PX_END_DECLS

#endif
