// The process-wide status callback and its user data.
#include "pxproc/kernel.h"

#include <mutex>

namespace {
// Keeps one callback and its user data for the whole process; both functions hold g_lock
// throughout, so a reader gets a matching pair.
std::mutex g_lock;
StatusCallback g_callback = nullptr;
void *g_userData = nullptr;
}  // namespace

extern "C" {

StatusCallback GetStatusCallback(void **userData) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (userData) *userData = g_userData;
    return g_callback;
}

int32_t SetStatusCallback(StatusCallback callback, void *userData, StatusCallback *oldCallback,
                          void **oldUserData) {
    std::lock_guard<std::mutex> guard(g_lock);
    // Old values go out before the new ones replace them, so a caller can restore them later.
    if (oldCallback) *oldCallback = g_callback;
    if (oldUserData) *oldUserData = g_userData;
    g_callback = callback;
    g_userData = userData;
    return RES_SUCCESS;
}

}  // extern "C"
