#include "songfile_ops.h"

void songfile_SetDeviceRoot(const char *) {}
std::string songfile_DeviceRoot() {
    return std::string();
}
const char *num_Digits(std::int64_t, int) {
    return "";
}
int path_NumberFolders(std::int64_t, int, char *, std::size_t) {
    return 11;
}
int path_SongFile(std::int64_t, char *, std::size_t) {
    return 11;
}
int path_VideoFiles(std::int64_t, char *, std::size_t, char *, std::size_t) {
    return 11;
}
int file_EnsureDir(const char *) {
    return 0;
}
int file_MakeDirs(const char *) {
    return 11;
}
std::int64_t int_GetFileSize(const pf_char *) {
    return 0;
}
int file_UniqueName(pf_char *, std::size_t) {
    return 0;
}
int str_Utf8ToUtf16(const char *, pf_char *, std::size_t) {
    return 0;
}
int str_FileExtension(const char *, char *, std::size_t) {
    return 0;
}
int mtv_Edit(const SongEditRequest *) {
    return 0;
}
int cdg_Edit(const SongEditRequest *, const char *, const char *) {
    return 11;
}
