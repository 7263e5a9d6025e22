/* Preloaded into the compilers and linkers of the build (cmake/CompilerMemory.cmake): asks for
 * transparent huge pages on every large anonymous mapping, which is where GCC's garbage-collected
 * heap lives. A large unity batch touches about a gigabyte; on 4 KiB pages that is a quarter of a
 * million page faults, and on the virtual machines CI runs on each one costs some 14 us of system time.
 * glibc's malloc is asked the same through GLIBC_TUNABLES, since its own mmap calls are not
 * interposable. */
#define _GNU_SOURCE
#include <stddef.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

enum { kHugeEnough = 2 << 20 };

/* The system call itself rather than the next mmap in the chain: looking that up may allocate,
 * and allocating may map. */
void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
    void* mapped = (void*)syscall(SYS_mmap, addr, length, prot, flags, fd, offset);
    if (mapped != MAP_FAILED && (flags & MAP_ANONYMOUS) && length >= kHugeEnough)
        madvise(mapped, length, MADV_HUGEPAGE);
    return mapped;
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
    __attribute__((alias("mmap")));
