/* Preloaded into the tests of this folder (LD_PRELOAD): a getrandom that
 * fails with ENOSYS, as on a kernel or sandbox without the call, unless
 * VELMORA_TEST_ENTROPY is set to "1". A test process therefore starts with no
 * entropy at all (the library's load-time draw fails), and a test turns the
 * source on and off with setenv/unsetenv, in the parent or only in a forked
 * child. With the source on, the call goes to the kernel. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

__attribute__((visibility("default"))) ssize_t getrandom(void* buffer, size_t length, unsigned int flags)
{
    const char* on = getenv("VELMORA_TEST_ENTROPY");
    if (on == NULL || strcmp(on, "1") != 0) {
        errno = ENOSYS;
        return -1;
    }
    return (ssize_t)syscall(SYS_getrandom, buffer, length, flags);
}
