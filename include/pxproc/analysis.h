/* Exported operations of the analysis family, with their option records. */
#ifndef PXPROC_ANALYSIS_H
#define PXPROC_ANALYSIS_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

PX_END_DECLS

#endif
