/* Exported operations of the tiles family, with their option records. */
#ifndef PXPROC_TILES_H
#define PXPROC_TILES_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

PX_END_DECLS

#endif
