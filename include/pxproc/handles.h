/* Opaque handle types of the platform layer (GDI objects, memory blocks, files,
   searches, modules, bitmap lists). All are pointer-sized. */
#ifndef PXPROC_HANDLES_H
#define PXPROC_HANDLES_H

#include "types.h"

PX_BEGIN_DECLS

typedef int32_t BOOL;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef void *HANDLE;
typedef void *HGDIOBJ;
typedef HGDIOBJ HRGN;
typedef HGDIOBJ HPEN;
typedef HGDIOBJ HBRUSH;
typedef HGDIOBJ HPALETTE;
typedef HGDIOBJ HBITMAP;
typedef void *HDC;
typedef void *HGLOBAL;
typedef void *HLOCAL;
typedef void *HMODULE;
typedef void *HINSTANCE;
typedef void *BitmapList;

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

PX_END_DECLS

#endif
