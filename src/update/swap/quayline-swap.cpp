// quayline-swap FIRST SECOND
//
// Exchanges two paths in one atomic step: afterwards FIRST holds what SECOND held and the other way
// round. At no moment is either path missing, so an install interrupted at any point leaves a
// complete bundle in place. Both paths must exist and be on the same file system.
//
// A tiny program of its own, without Qt: the install script runs it after the application has quit.

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__APPLE__)
#include <stdio.h>
#else
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif
#endif

namespace {
int exchange(const char* first, const char* second)
{
#if defined(__APPLE__)
    return renamex_np(first, second, RENAME_SWAP);
#else
    // Through the system call itself: renameat2() is missing from older C libraries.
    return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE));
#endif
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: quayline-swap FIRST SECOND\n");
        return 2;
    }
    if (exchange(argv[1], argv[2]) != 0) {
        std::fprintf(stderr, "quayline-swap: cannot exchange %s and %s: %s\n", argv[1], argv[2],
                     std::strerror(errno));
        return 1;
    }
    return 0;
}
