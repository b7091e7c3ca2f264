/* Exported operations of the document family, with their option records. */
#ifndef PXPROC_DOCUMENT_H
#define PXPROC_DOCUMENT_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

PX_END_DECLS

#endif
