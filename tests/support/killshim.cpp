// Loaded with LD_PRELOAD into a program under test: kills it with SIGKILL
// just before its Nth call (N from the environment variable KILLSHIM_AT) of
// the calls that change files: write, pwrite, fwrite, rename, unlink,
// remove, rmdir and fsync with their variants, and renameat2 made through
// syscall() (the C library of some systems has no wrapper for it). The call itself is not made, as
// when the power goes. Without KILLSHIM_AT the calls pass through untouched. With
// KILLSHIM_TRACE=FILE each call is also appended to FILE as one line, "N KIND PATH" (the file a
// write or flush goes to, the name a rename or unlink gives up), so that a test can choose its kill
// points among the calls that touch the files it cares about. The declarations are its own (the
// system headers that declare these functions are left out), so each definition below replaces the
// system's.
#include <dlfcn.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/types.h>

extern "C" {

// Declared here for the same reason as above.
int open(const char *path, int flags, ...);
ssize_t readlink(const char *path, char *buf, size_t size);
int rmdir(const char *path);
long syscall(long number, ...);

#define NEXT(name) (reinterpret_cast<__typeof__(&name)>(dlsym(RTLD_NEXT, #name)))

static long killAt = -1;
static long calls = 0;
static int traceFd = -2;

// One line of the trace; the file is opened on the first call and written
// through the system's own write, which this library does not count.
static void trace(long n, const char *kind, const char *path) {
    if (traceFd == -2) {
        const char *file = getenv("KILLSHIM_TRACE");
        traceFd = file ? open(file, 01 | 0100 | 02000 | 02000000, 0644)
                       : -1; // WRONLY|CREAT|APPEND|CLOEXEC
    }
    if (traceFd < 0)
        return;
    char line[4200];
    const int size = snprintf(line, sizeof line, "%ld %s %s\n", n, kind, path ? path : "?");
    if (size > 0)
        NEXT(write)(traceFd, line, size_t(size) < sizeof line ? size_t(size) : sizeof line - 1);
}

static void traceFdPath(long n, const char *kind, int fd) {
    if (traceFd == -1)
        return;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t size = readlink(link, path, sizeof path - 1);
    path[size > 0 ? size : 0] = 0;
    trace(n, kind, path);
}

static long step(void) {
    if (killAt < 0) {
        const char *at = getenv("KILLSHIM_AT");
        killAt = at ? atol(at) : 0;
    }
    // The copies run on a worker thread: the count is kept atomically.
    const long n = __atomic_add_fetch(&calls, 1, __ATOMIC_SEQ_CST);
    if (n == killAt && killAt > 0)
        raise(SIGKILL);
    return n;
}

ssize_t write(int fd, const void *buf, size_t n) {
    const long call = step();
    traceFdPath(call, "write", fd);
    return NEXT(write)(fd, buf, n);
}
ssize_t pwrite(int fd, const void *buf, size_t n, off_t at) {
    const long call = step();
    traceFdPath(call, "write", fd);
    return NEXT(pwrite)(fd, buf, n, at);
}
ssize_t pwrite64(int fd, const void *buf, size_t n, off64_t at) {
    const long call = step();
    traceFdPath(call, "write", fd);
    return NEXT(pwrite64)(fd, buf, n, at);
}
int rename(const char *from, const char *to) {
    const long call = step();
    trace(call, "rename", from);
    return NEXT(rename)(from, to);
}
int renameat(int fromDir, const char *from, int toDir, const char *to) {
    const long call = step();
    trace(call, "rename", from);
    return NEXT(renameat)(fromDir, from, toDir, to);
}
int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags) {
    const long call = step();
    trace(call, "rename", from);
    return NEXT(renameat2)(fromDir, from, toDir, to, flags);
}
int link(const char *from, const char *to) {
    const long call = step();
    trace(call, "link", to);
    return NEXT(link)(from, to);
}
int unlink(const char *path) {
    const long call = step();
    trace(call, "unlink", path);
    return NEXT(unlink)(path);
}
int unlinkat(int dir, const char *path, int flags) {
    const long call = step();
    trace(call, "unlink", path);
    return NEXT(unlinkat)(dir, path, flags);
}
// remove() reaches unlink or rmdir inside the library, where no preloaded
// function is called: it is counted here.
int remove(const char *path) noexcept {
    const long call = step();
    trace(call, "unlink", path);
    return NEXT(remove)(path);
}
int rmdir(const char *path) {
    const long call = step();
    trace(call, "rmdir", path);
    return NEXT(rmdir)(path);
}
// A rename that must not replace its target is made through syscall() with
// renameat2; every other system call passes through. The arguments are
// taken as six words, as the kernel takes them.
long syscall(long number, ...) {
    va_list list;
    va_start(list, number);
    long a[6];
    for (long &word : a)
        word = va_arg(list, long);
    va_end(list);
#ifdef SYS_renameat2
    if (number == SYS_renameat2) {
        const long call = step();
        trace(call, "rename", reinterpret_cast<const char *>(a[1]));
    }
#endif
    return NEXT(syscall)(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
// Writes through the C library's streams reach its own write inside the
// library, where no preloaded function is called: they are counted here.
size_t fwrite(const void *buf, size_t size, size_t count, FILE *file) {
    const long call = step();
    traceFdPath(call, "write", fileno(file));
    return NEXT(fwrite)(buf, size, count, file);
}
int fsync(int fd) {
    const long call = step();
    traceFdPath(call, "fsync", fd);
    return NEXT(fsync)(fd);
}
int fdatasync(int fd) {
    const long call = step();
    traceFdPath(call, "fsync", fd);
    return NEXT(fdatasync)(fd);
}
}
