// An effects companion for tests that loads but lacks its gradient function.
#include "pxproc/types.h"

extern "C" __attribute__((visibility("default"))) int32_t PX_PaintNothing(void) { return RES_SUCCESS; }
