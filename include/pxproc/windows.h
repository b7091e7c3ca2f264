/* Stand-ins for the operating-system services the library uses: memory blocks with
   handles, files, directory search, module loading, wide strings and small helpers. */
#ifndef PXPROC_WINDOWS_H
#define PXPROC_WINDOWS_H

#include "handles.h"

#ifndef __cplusplus
#include <uchar.h>
#endif

PX_BEGIN_DECLS

/* a * b / c with a 64-bit product, rounded to nearest with halves away from zero;
   -1 when c is 0 or the result does not fit 32 bits. */
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

/* The runtime's shared 15-bit random generator (0..32767). */
#define RUNTIME_RAND_MAX 32767
int32_t RuntimeRand(void);
void RuntimeSrand(uint32_t seed);

/* Milliseconds of a monotonic clock, truncated to 32 bits. */
uint32_t GetTickCount(void);

/* ---- global and local memory ------------------------------------------------------
   A fixed block's handle is its address. A moveable block's handle is a stable record:
   the data may move on reallocation while the handle stays; lock to get the address. */
#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GMEM_MODIFY 0x0080u
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GMEM_LOCKCOUNT 0x00FFu
#define GMEM_INVALID_HANDLE 0x8000u
#define LMEM_FIXED GMEM_FIXED
#define LMEM_MOVEABLE GMEM_MOVEABLE
#define LMEM_ZEROINIT GMEM_ZEROINIT
#define LMEM_MODIFY GMEM_MODIFY
#define LPTR GPTR
#define LHND GHND
#define LMEM_LOCKCOUNT GMEM_LOCKCOUNT
#define LMEM_INVALID_HANDLE GMEM_INVALID_HANDLE

HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes);
/* Null on failure, the block then unchanged. */
HGLOBAL GlobalReAlloc(HGLOBAL block, size_t bytes, uint32_t flags);
void *GlobalLock(HGLOBAL block);
/* Non-zero while the block stays locked. */
BOOL GlobalUnlock(HGLOBAL block);
/* Null on success, the handle when it is not a live block. */
HGLOBAL GlobalFree(HGLOBAL block);
/* The handle of a block from its address; null for an address that is no block's. */
HGLOBAL GlobalHandle(const void *address);
size_t GlobalSize(HGLOBAL block);
/* Lock count in the low byte, GMEM_INVALID_HANDLE for a foreign handle. */
uint32_t GlobalFlags(HGLOBAL block);

HLOCAL LocalAlloc(uint32_t flags, size_t bytes);
HLOCAL LocalReAlloc(HLOCAL block, size_t bytes, uint32_t flags);
void *LocalLock(HLOCAL block);
BOOL LocalUnlock(HLOCAL block);
HLOCAL LocalFree(HLOCAL block);
HLOCAL LocalHandle(const void *address);
size_t LocalSize(HLOCAL block);
uint32_t LocalFlags(HLOCAL block);

/* ---- wide strings (UTF-16 code units) ---------------------------------------------- */
int32_t lstrlenW(const char16_t *text);
char16_t *lstrcpyW(char16_t *destination, const char16_t *source);
char16_t *lstrcatW(char16_t *destination, const char16_t *source);
/* Compares code unit by code unit: negative, 0 or positive. */
int32_t lstrcmpW(const char16_t *a, const char16_t *b);

/* ---- files -------------------------------------------------------------------------
   Names are UTF-16 with "\\" or "/" as separators. */
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu

HANDLE CreateFileW(const char16_t *name, uint32_t access, uint32_t share, void *security,
                   uint32_t disposition, uint32_t attributes, HANDLE templateFile);
/* Low 32 bits of the size (the high ones through sizeHigh when given). */
uint32_t GetFileSize(HANDLE file, uint32_t *sizeHigh);
uint32_t SetFilePointer(HANDLE file, int32_t distance, int32_t *distanceHigh, uint32_t method);
BOOL ReadFile(HANDLE file, void *buffer, uint32_t bytes, uint32_t *bytesRead, void *overlapped);
BOOL WriteFile(HANDLE file, const void *buffer, uint32_t bytes, uint32_t *bytesWritten,
               void *overlapped);
BOOL CloseHandle(HANDLE object);

/* ---- directory search ----------------------------------------------------------------
   A listing of one folder, sorted by name with "." and ".." first. "*" and "*.*" match
   every name; otherwise "*" and "?" are wildcards, compared without regard to case. */
#define MAX_PATH 260

typedef struct FILETIME {
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;
} FILETIME;

typedef struct WIN32_FIND_DATAW {
    uint32_t dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    uint32_t nFileSizeHigh;
    uint32_t nFileSizeLow;
    uint32_t dwReserved0;
    uint32_t dwReserved1;
    char16_t cFileName[MAX_PATH];
    char16_t cAlternateFileName[14];
} WIN32_FIND_DATAW;

HANDLE FindFirstFileW(const char16_t *pattern, WIN32_FIND_DATAW *data);
BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW *data);
BOOL FindClose(HANDLE search);

/* ---- modules -------------------------------------------------------------------------
   A module name such as "PXCODEC.DLL" is loaded as libpxcodec.so from the layer's own
   directory only; names holding a path are refused. */
typedef void(PXAPI *FARPROC)(void);

HMODULE LoadLibraryW(const char16_t *name);
FARPROC GetProcAddress(HMODULE module, const char *name);
BOOL FreeLibrary(HMODULE module);

/* The functions the two companion modules export, fetched by name.
   "PX_LoadBitmap" of PXCODEC.DLL: decodes a PNG, JPEG or BMP file (told by its first
   bytes, not its name) into a new 24-bit blue-green-red bitmap (orientation 1) written
   over the descriptor, which the caller frees with FreeBitmap. bitsPerPixel must be 24
   (any other value RES_INVALID_PARAMETER), size PX_DESCRIPTOR_SIZE; options and the
   reserved pointers are not read. Every file comes out as 24-bit colour: grey and palette
   pictures are expanded to three equal or looked-up channels, 16-bit PNG samples keep
   their high byte, 16- and 32-bit BMP pixels their colour fields; alpha is dropped, not
   composited (a transparent area shows its stored colour). CMYK JPEG, compressed BMP and
   damaged files answer RES_FAILURE, pictures above 2^28 pixels or files above 1 GiB
   RES_PARAMETER_OUT_OF_RANGE, a file that does not open RES_FILE_OPEN_FAILED; 1 on success.
   "PX_PaintGradientFillRect" of PXPAINT.DLL: fills the rectangle with a gradient from
   colour to second colour in up to steps bands; 1 on success. */
typedef int32_t(PXAPI *LoadBitmapProc)(const char16_t *path, BitmapDescriptor *bitmap, uint32_t size,
                                       int32_t bitsPerPixel, int32_t options, void *reserved1,
                                       void *reserved2);
typedef int32_t(PXAPI *PaintGradientFillRectProc)(HDC dc, const RECT *rectangle, int32_t style,
                                                  ColorValue colour, ColorValue secondColour,
                                                  int32_t steps);

PX_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(WIN32_FIND_DATAW) == 592, "find record");
#endif

#endif
