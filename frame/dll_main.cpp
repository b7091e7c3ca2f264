// Load-time entry: the library has no initialisation, shutdown or global state.
#include "frame/frame.h"

PX_EXPORT BOOL PXAPI DllMain(HINSTANCE, uint32_t, void *) { return TRUE; }
