// The run-time choice of vector paths, for the operations: it lives with the kernel
// stand-ins so that their conversions choose by the same switch.
#pragma once

#include "platform/core/cpu_dispatch.h"
