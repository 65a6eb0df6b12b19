#include "songdata.h"

int songdata_SwapHeader(void *) {
    return 0;
}
int songdata_ExtractHeader(SongFileContext *, const pf_char *) {
    return 11;
}
int songdata_ReadHeader(SongFileContext *, const pf_char *) {
    return 11;
}
int songdata_FillHeader(SongFileContext *) {
    return 1;
}
int songdata_WriteHeader(const SongFileContext *, unsigned char *) {
    return 11;
}
int songdata_InitKeySeed() {
    return 0;
}
std::uint16_t songdata_KeySeed() {
    return 0;
}
int songdata_MakeKey(SongFileContext *) {
    return 1;
}
int songdata_Scramble(const SongFileContext *, void *, std::size_t) {
    return 0;
}
int songdata_ShuffleBlock(const unsigned char *, unsigned char *) {
    return 11;
}
int songdata_UnshuffleBlock(const unsigned char *, unsigned char *) {
    return 11;
}
int songdata_ShuffleHead(const unsigned char *, unsigned char *, std::size_t) {
    return 11;
}
int songdata_UnshuffleHead(const unsigned char *, unsigned char *, std::size_t) {
    return 11;
}
int songdata_CheckPartSizes(std::int64_t, std::int64_t) {
    return 11;
}
