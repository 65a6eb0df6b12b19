// Loaded with LD_PRELOAD into a program under test: kills it with SIGKILL
// just before its Nth call (N from the environment variable KILLSHIM_AT) of
// the calls that change files: write, pwrite, fwrite, rename, unlink and
// fsync with their variants. The call itself is not made, as when the power goes. Without
// KILLSHIM_AT the calls pass through untouched.
// The declarations are its own (the system headers that declare these
// functions are left out), so each definition below replaces the system's.
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>

extern "C" {

static long killAt = -1;
static long calls = 0;

static void step(void) {
    if (killAt < 0) {
        const char *at = getenv("KILLSHIM_AT");
        killAt = at ? atol(at) : 0;
    }
    if (killAt > 0 && ++calls == killAt)
        raise(SIGKILL);
}

#define NEXT(name) (reinterpret_cast<__typeof__(&name)>(dlsym(RTLD_NEXT, #name)))

ssize_t write(int fd, const void *buf, size_t n) {
    step();
    return NEXT(write)(fd, buf, n);
}
ssize_t pwrite(int fd, const void *buf, size_t n, off_t at) {
    step();
    return NEXT(pwrite)(fd, buf, n, at);
}
ssize_t pwrite64(int fd, const void *buf, size_t n, off64_t at) {
    step();
    return NEXT(pwrite64)(fd, buf, n, at);
}
int rename(const char *from, const char *to) {
    step();
    return NEXT(rename)(from, to);
}
int renameat(int fromDir, const char *from, int toDir, const char *to) {
    step();
    return NEXT(renameat)(fromDir, from, toDir, to);
}
int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags) {
    step();
    return NEXT(renameat2)(fromDir, from, toDir, to, flags);
}
int link(const char *from, const char *to) {
    step();
    return NEXT(link)(from, to);
}
int unlink(const char *path) {
    step();
    return NEXT(unlink)(path);
}
int unlinkat(int dir, const char *path, int flags) {
    step();
    return NEXT(unlinkat)(dir, path, flags);
}
// Writes through the C library's streams reach its own write inside the
// library, where no preloaded function is called: they are counted here.
size_t fwrite(const void *buf, size_t size, size_t count, FILE *file) {
    step();
    return NEXT(fwrite)(buf, size, count, file);
}
int fsync(int fd) {
    step();
    return NEXT(fsync)(fd);
}
int fdatasync(int fd) {
    step();
    return NEXT(fdatasync)(fd);
}
}
