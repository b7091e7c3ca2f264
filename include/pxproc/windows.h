/* Stand-ins for the operating-system services the library uses: memory blocks with
   handles, files, directory search, module loading, wide strings and small helpers. */
#ifndef PXPROC_WINDOWS_H
#define PXPROC_WINDOWS_H

#include "handles.h"

PX_BEGIN_DECLS

/* a * b / c with a 64-bit product, rounded to nearest with halves away from zero;
   -1 when c is 0 or the result does not fit 32 bits. */
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

/* The runtime's shared 15-bit random generator (0..32767). */
#define RUNTIME_RAND_MAX 32767
int32_t RuntimeRand(void);
void RuntimeSrand(uint32_t seed);

PX_END_DECLS

#endif
