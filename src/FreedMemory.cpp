#include "FreedMemory.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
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

// free and realloc below take the place of the C library's for the whole process, Qt and every other library
// included. They hand every block on to glibc's own entry points, or, where a preloaded library has put another
// allocator in place of glibc's, to that library's, without wiping.
extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* block);
void* __libc_realloc(void* block, size_t size);
}

namespace {

std::atomic<bool> wiping{false};

bool glibcAllocates()
{
    // Two names of one function: the compiler must not take them for two functions with two addresses.
    void* used = reinterpret_cast<void*>(&malloc);
    asm("" : "+r"(used));
    return used == reinterpret_cast<void*>(&__libc_malloc);
}

template <typename Function> Function next(std::atomic<Function>& cache, const char* name)
{
    Function f = cache.load(std::memory_order_acquire);
    if (!f) {
        f = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
        cache.store(f, std::memory_order_release);
    }
    return f;
}

void forwardFree(void* block)
{
    static std::atomic<void (*)(void*)> other{nullptr};
    if (glibcAllocates())
        __libc_free(block);
    else
        next(other, "free")(block);
}

void* forwardRealloc(void* block, size_t size)
{
    static std::atomic<void* (*)(void*, size_t)> other{nullptr};
    return glibcAllocates() ? __libc_realloc(block, size) : next(other, "realloc")(block, size);
}

bool wipes()
{
    return wiping.load(std::memory_order_relaxed) && glibcAllocates();
}

} // namespace

extern "C" void free(void* block) noexcept
{
    if (block && wipes()) explicit_bzero(block, malloc_usable_size(block));
    forwardFree(block);
}

extern "C" void* realloc(void* block, size_t size) noexcept
{
    if (!block || !wipes()) return forwardRealloc(block, size);
    if (size == 0) {
        free(block);
        return nullptr;
    }
    // glibc would move a block without clearing its old place: the move happens here instead.
    const size_t usable = malloc_usable_size(block);
    if (size <= usable && size >= usable / 2) return block;
    void* moved = __libc_malloc(size);
    if (!moved) return nullptr;
    std::memcpy(moved, block, size < usable ? size : usable);
    free(block);
    return moved;
}

extern "C" void* reallocarray(void* block, size_t count, size_t size) noexcept
{
    size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(block, total);
}

namespace FreedMemory {

void wipeOnFree()
{
    wiping.store(true, std::memory_order_relaxed);
}

bool wipesOnFree()
{
    return wipes();
}

} // namespace FreedMemory

#endif
