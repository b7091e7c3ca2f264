/* Exported operations of the tone family, with their option records. */
#ifndef PXPROC_TONE_H
#define PXPROC_TONE_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

PX_END_DECLS

#endif
