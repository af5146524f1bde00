/*
 * Returns a small record by value, its size and alignment pinned at compile time.
 */
#include "brinvale/library.h"

_Static_assert(sizeof(bmp_data) == 4, "bmp_data is 4 bytes");
_Static_assert(_Alignof(bmp_data) == 4, "bmp_data is 4-byte aligned");

bmp_data getStructTest11(void) {
    bmp_data record;
    record.x = 1;
    return record;
}

#if defined(_WIN32)
#include <windows.h>

/* Loading and unloading do nothing of their own. */
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    /* FALSE here during process attach would make Windows fail the load. */
    return TRUE;
}
#endif
