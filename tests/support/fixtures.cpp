// Shared test fixtures (bitmaps from sample lists, regions, callback recorders).
#include "support/fixtures.h"
