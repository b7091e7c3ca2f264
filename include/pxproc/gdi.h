/* Device contexts on bitmaps and the drawing, object and rectangle services used on them. */
#ifndef PXPROC_GDI_H
#define PXPROC_GDI_H

#include "handles.h"

PX_BEGIN_DECLS

PX_END_DECLS

#endif
