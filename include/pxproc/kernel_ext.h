/* Further kernel services: geometry (orientation, rotation, resampling, cropping, filling),
   single pixels, whole-bitmap conversions and bitmap lists. */
#ifndef PXPROC_KERNEL_EXT_H
#define PXPROC_KERNEL_EXT_H

#include "handles.h"

PX_BEGIN_DECLS

PX_END_DECLS

#endif
