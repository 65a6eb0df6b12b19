#include "pf_file.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <sys/stat.h>
#include <wchar.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QString>
#include <vector>
#endif

std::size_t pf_strlen(const pf_char *s) {
    std::size_t n = 0;
    if (s)
        while (s[n])
            ++n;
    return n;
}

std::string pf_toNative(const pf_char *path) {
    std::string out;
    if (!path)
        return out;
    const std::size_t n = pf_strlen(path);
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t cp = path[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && path[i + 1] >= 0xDC00 &&
            path[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (path[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD; // lone surrogate
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

#ifdef _WIN32
static const wchar_t *wide(const pf_char *p) {
    return reinterpret_cast<const wchar_t *>(p);
}
#endif

#ifndef _WIN32
namespace {

// The names in the folder of `native` that equal its last component when
// letter case is ignored (the exact name among them when it exists). At most
// `limit` names are collected.
std::vector<std::string> caseMatches(const std::string &native, std::size_t limit) {
    std::vector<std::string> found;
    const std::size_t slash = native.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : native.substr(0, slash ? slash : 1);
    const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return found;
    const QString wanted = QString::fromUtf8(name.c_str());
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return found;
    while (const dirent *entry = ::readdir(dir)) {
        if (wanted.compare(QString::fromUtf8(entry->d_name), Qt::CaseInsensitive) != 0)
            continue;
        found.emplace_back(folder == "/" ? "/" + std::string(entry->d_name)
                                         : folder + "/" + entry->d_name);
        if (found.size() >= limit)
            break;
    }
    ::closedir(dir);
    return found;
}

// A mode that only reads: "r" or "rb" without "+".
bool readOnlyMode(const char *mode) {
    return mode[0] == 'r' && !std::strchr(mode, '+');
}

// Opens a file for reading. The open itself never waits: a FIFO would block
// it until a writer comes, so it is opened non-blocking and set back to
// blocking reads once open; the caller decides with pf_isRegularFile whether
// what it opened is a file at all.
std::FILE *openForReading(const char *native, const char *mode) {
    const int fd = ::open(native, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    const int flags = ::fcntl(fd, F_GETFL);
    std::FILE *f =
        flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr : ::fdopen(fd, mode);
    if (!f) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return f;
}

std::FILE *openNative(const char *native, const char *mode) {
    return readOnlyMode(mode) ? openForReading(native, mode) : std::fopen(native, mode);
}

} // namespace
#endif

std::FILE *pf_fopen(const pf_char *path, const char *mode) {
    if (!path || !mode)
        return nullptr;
#ifdef _WIN32
    wchar_t wmode[8] = {0};
    for (int i = 0; i < 7 && mode[i]; ++i)
        wmode[i] = wchar_t(mode[i]);
    return _wfopen(wide(path), wmode);
#else
    const std::string native = pf_toNative(path);
    std::FILE *f = openNative(native.c_str(), mode);
    if (f || errno != ENOENT || !readOnlyMode(mode))
        return f;
    // Files copied from Windows may carry another letter case than the name
    // asked for (Song.CDG beside Song.MP3). A file to be read is taken under
    // the one name that matches regardless of case; when two names differ
    // only in case, only the exact name would do, and it is not there.
    const std::vector<std::string> matches = caseMatches(native, 2);
    if (matches.size() != 1) {
        errno = ENOENT;
        return nullptr;
    }
    return openNative(matches.front().c_str(), mode);
#endif
}

std::size_t pf_fread(void *buf, std::size_t size, std::size_t count, std::FILE *f) {
    return f ? std::fread(buf, size, count, f) : 0;
}

std::size_t pf_fwrite(const void *buf, std::size_t size, std::size_t count, std::FILE *f) {
    return f ? std::fwrite(buf, size, count, f) : 0;
}

int pf_fseek(std::FILE *f, std::int64_t offset, int origin) {
    if (!f)
        return -1;
#ifdef _WIN32
    return _fseeki64(f, offset, origin);
#else
    return fseeko(f, static_cast<off_t>(offset), origin);
#endif
}

std::int64_t pf_ftell(std::FILE *f) {
    if (!f)
        return -1;
#ifdef _WIN32
    return _ftelli64(f);
#else
    return static_cast<std::int64_t>(ftello(f));
#endif
}

int pf_fclose(std::FILE *f) {
    return f ? std::fclose(f) : -1;
}

int pf_rename(const pf_char *from, const pf_char *to) {
#ifdef _WIN32
    return _wrename(wide(from), wide(to));
#else
#ifdef SYS_renameat2
    const std::string src = pf_toNative(from), dst = pf_toNative(to);
    constexpr unsigned kNoReplace = 1; // RENAME_NOREPLACE
    if (::syscall(SYS_renameat2, AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), kNoReplace) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
#endif
    // The file system (or the kernel) cannot refuse the replacement itself.
    return pf_renameByLink(from, to);
#endif
}

int pf_renameByLink(const pf_char *from, const pf_char *to) {
#ifdef _WIN32
    return _wrename(wide(from), wide(to));
#else
    const std::string src = pf_toNative(from), dst = pf_toNative(to);
    // A hard link is made only when the target name is free.
    if (::link(src.c_str(), dst.c_str()) == 0) {
        if (::unlink(src.c_str()) == 0)
            return 0;
        const int saved = errno;
        ::unlink(dst.c_str());
        errno = saved;
        return -1;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK)
        return -1;
    // Nor hard links (FAT file systems through some drivers): look first.
    struct stat st;
    if (::lstat(dst.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return std::rename(src.c_str(), dst.c_str());
#endif
}

int pf_remove(const pf_char *path) {
#ifdef _WIN32
    return _wremove(wide(path));
#else
    return std::remove(pf_toNative(path).c_str());
#endif
}

int pf_mkdir(const pf_char *path) {
#ifdef _WIN32
    return _wmkdir(wide(path));
#else
    return ::mkdir(pf_toNative(path).c_str(), 0777);
#endif
}

bool pf_exists(const pf_char *path) {
#ifdef _WIN32
    return _waccess(wide(path), 0) == 0;
#else
    return ::access(pf_toNative(path).c_str(), F_OK) == 0;
#endif
}

bool pf_existsAnyCase(const pf_char *path) {
#ifdef _WIN32
    return pf_exists(path);
#else
    return pf_exists(path) || !caseMatches(pf_toNative(path), 1).empty();
#endif
}

bool pf_isDir(const pf_char *path) {
#ifdef _WIN32
    struct _stat64 st;
    return _wstat64(wide(path), &st) == 0 && (st.st_mode & _S_IFDIR);
#else
    struct stat st;
    return ::stat(pf_toNative(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
#endif
}

bool pf_isRegularFile(std::FILE *f) {
    if (!f)
        return false;
#ifdef _WIN32
    struct _stat64 st;
    return _fstat64(_fileno(f), &st) == 0 && (st.st_mode & _S_IFREG);
#else
    struct stat st;
    return ::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode);
#endif
}

std::int64_t pf_fileSize(const pf_char *path) {
#ifdef _WIN32
    struct _stat64 st;
    if (_wstat64(wide(path), &st) != 0)
        return -1;
    return st.st_size;
#else
    struct stat st;
    if (::stat(pf_toNative(path).c_str(), &st) != 0)
        return -1;
    return static_cast<std::int64_t>(st.st_size);
#endif
}

std::string pf_lastErrorText() {
    return std::strerror(errno);
}

#ifdef _WIN32
#include <windows.h>
#endif

int pf_replace(const pf_char *from, const pf_char *to) {
    if (!from || !to) {
        errno = EINVAL;
        return -1;
    }
#ifdef _WIN32
    if (MoveFileExW(wide(from), wide(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    errno = EACCES;
    return -1;
#else
    // rename() replaces an existing target atomically.
    return std::rename(pf_toNative(from).c_str(), pf_toNative(to).c_str());
#endif
}
