/* Public header of the image-processing library. C and C++. */
#ifndef PXPROC_H
#define PXPROC_H

#include "pxproc/types.h"
#include "pxproc/handles.h"
#include "pxproc/kernel.h"
#include "pxproc/kernel_ext.h"
#include "pxproc/region.h"
#include "pxproc/gdi.h"
#include "pxproc/windows.h"
#include "pxproc/display.h"
#include "pxproc/operations.h"
#include "pxproc/tone.h"
#include "pxproc/color.h"
#include "pxproc/filters.h"
#include "pxproc/combine.h"
#include "pxproc/medical.h"
#include "pxproc/frequency.h"
#include "pxproc/distort.h"
#include "pxproc/texture.h"
#include "pxproc/light.h"
#include "pxproc/tiles.h"
#include "pxproc/document.h"
#include "pxproc/analysis.h"

#endif
