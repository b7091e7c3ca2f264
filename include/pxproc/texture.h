/* Exported operations of the texture family, with their option records. */
#ifndef PXPROC_TEXTURE_H
#define PXPROC_TEXTURE_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

PX_END_DECLS

#endif
