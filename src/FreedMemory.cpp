#include "FreedMemory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define ORVESSA_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVESSA_SANITIZER_ALLOCATOR 1
#endif
#endif

#ifdef ORVESSA_SANITIZER_ALLOCATOR

// The sanitizer's allocator serves every block and keeps freed ones unused for a while: it fills them instead.
extern "C" const char* __asan_default_options()
{
    return "max_free_fill_size=2147483647:free_fill_byte=0";
}

namespace FreedMemory {
void wipeOnFree() {}
bool wipesOnFree()
{
    return true;
}
} // namespace FreedMemory

#else

// glibc's own entry points; free and realloc below take the place of the library's for the whole process, Qt and
// every other library included, and hand every block on to these.
extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* block);
void* __libc_realloc(void* block, size_t size);
}

namespace {
std::atomic<bool> wiping{false};
}

extern "C" void free(void* block) noexcept
{
    if (block && wiping.load(std::memory_order_relaxed)) explicit_bzero(block, malloc_usable_size(block));
    __libc_free(block);
}

extern "C" void* realloc(void* block, size_t size) noexcept
{
    if (!block || !wiping.load(std::memory_order_relaxed)) return __libc_realloc(block, size);
    if (size == 0) {
        free(block);
        return nullptr;
    }
    // glibc would move a block without clearing the old place: a move happens here instead.
    const size_t usable = malloc_usable_size(block);
    if (size <= usable && size >= usable / 2) return block;
    void* moved = __libc_malloc(size);
    if (!moved) return nullptr;
    std::memcpy(moved, block, size < usable ? size : usable);
    free(block);
    return moved;
}

namespace FreedMemory {
void wipeOnFree()
{
    wiping.store(true, std::memory_order_relaxed);
}
bool wipesOnFree()
{
    return wiping.load(std::memory_order_relaxed);
}
} // namespace FreedMemory

#endif
