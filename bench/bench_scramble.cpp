// Throughput of the container scrambling and block shuffle, each against a
// plain memcpy of the same buffer size measured in the same run.
//
// Prints MB/s of each and the ratio (operation time / memcpy time). Not a
// test: nothing is asserted.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "songdata.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the compiler from dropping work whose result is not used.
volatile unsigned char g_sink;

// Best time in seconds per call of `op` over several rounds.
template <typename Op> double bestSecondsPerCall(Op op, int callsPerRound) {
    double best = 1e9;
    for (int round = 0; round < 7; ++round) {
        const auto start = Clock::now();
        for (int i = 0; i < callsPerRound; ++i)
            op();
        const std::chrono::duration<double> d = Clock::now() - start;
        if (d.count() / callsPerRound < best)
            best = d.count() / callsPerRound;
    }
    return best;
}

void report(const char *name, std::size_t bytes, double opSeconds, double copySeconds) {
    const double mb = double(bytes) / 1e6;
    std::printf("%-28s %8zu bytes  %9.0f MB/s   memcpy %9.0f MB/s   ratio %.2fx\n", name, bytes,
                mb / opSeconds, mb / copySeconds, opSeconds / copySeconds);
}

void benchScramble(std::size_t size, int calls) {
    std::vector<unsigned char> a(size), b(size);
    for (std::size_t i = 0; i < size; ++i)
        a[i] = static_cast<unsigned char>(i * 131u + 7u);
    SongFileContext ctx{};
    ctx.songNumber = 123456;
    songdata_MakeKey(&ctx);

    const double copy = bestSecondsPerCall(
        [&] {
            std::memcpy(b.data(), a.data(), size);
            g_sink = b[size / 2];
        },
        calls);
    const double scramble = bestSecondsPerCall(
        [&] {
            songdata_Scramble(&ctx, a.data(), size);
            g_sink = a[size / 2];
        },
        calls);
    report("songdata_Scramble", size, scramble, copy);
}

void benchShuffle(int calls) {
    std::vector<unsigned char> a(kShuffleBlockSize), b(kShuffleBlockSize);
    for (int i = 0; i < kShuffleBlockSize; ++i)
        a[i] = static_cast<unsigned char>(i * 17 + 3);
    const double copy = bestSecondsPerCall(
        [&] {
            std::memcpy(b.data(), a.data(), a.size());
            g_sink = b[100];
        },
        calls);
    const double shuffle = bestSecondsPerCall(
        [&] {
            songdata_ShuffleBlock(a.data(), b.data());
            g_sink = b[100];
        },
        calls);
    const double unshuffle = bestSecondsPerCall(
        [&] {
            songdata_UnshuffleBlock(b.data(), a.data());
            g_sink = a[100];
        },
        calls);
    report("songdata_ShuffleBlock", a.size(), shuffle, copy);
    report("songdata_UnshuffleBlock", a.size(), unshuffle, copy);
}

} // namespace

int main() {
    songdata_InitKeySeed();
    benchScramble(kSongChunkSize, 20000);     // the chunk size of every transfer
    benchScramble(kSongChunkSize + 3, 20000); // with a tail of bytes
    benchScramble(8 << 20, 40);               // larger than the caches
    benchShuffle(40000);
    return 0;
}
