/* The public header is valid C: a C caller sees every declaration and record. */
#include <pxproc.h>

int pxproc_c_header_check(void) {
    BitmapDescriptor bitmap = {0};
    bitmap.size = PX_DESCRIPTOR_SIZE;
    return (int)(bitmap.size == 0);
}
