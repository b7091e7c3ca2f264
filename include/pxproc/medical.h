/* Exported operations of the medical family, with their option records. */
#ifndef PXPROC_MEDICAL_H
#define PXPROC_MEDICAL_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

PX_END_DECLS

#endif
