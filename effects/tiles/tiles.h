// Tiles family: the engines its effects share.
#pragma once

#include "frame/frame.h"

#include <cstdint>

// ---- cell grid ---------------------------------------------------------------------------
// Cell borders over rows of width x height working pixels (8- or 16-bit samples): rows 0,
// 1, and each multiple of the cell height and the row before it; the same for columns.
// Cells narrower or lower than 5 pixels get no borders. The colour goes in as blue, green,
// red, or, for colour order 2, as its luma (x 257 on 16-bit rows, where a colour with bit
// 0x04000000 gives its low 16 bits as the grey value). Always answers 1.
int32_t DrawCellGrid8(void **rows, ColorValue colour, uint32_t channels, uint32_t width, uint32_t height,
                      uint32_t cellWidth, uint32_t cellHeight, int32_t colorOrder);
int32_t DrawCellGrid16(void **rows, ColorValue colour, uint32_t channels, uint32_t width, uint32_t height,
                       uint32_t cellWidth, uint32_t cellHeight, int32_t colorOrder);
