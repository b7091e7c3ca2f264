// Shared test fixtures: bitmaps of any depth built from sample lists, regions, sample
// read-back and status-callback recording.
#pragma once

#include "pxproc.h"
