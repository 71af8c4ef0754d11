// The process generator: concurrent draws share one keystream without
// overlap, its seed is more than the clock, and a forked child never repeats
// its parent's stream.
#include "runtime/global_rg.h"

#include "platform/system_time.h"
#include "quillet/rc4_generator.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using Kestrav::Platform::Security::Crypto::Quillet::CRC4Generator;
using Kestrav::Platform::Security::Crypto::Velmora::CGlobalRG;
using Kestrav::Platform::Security::Crypto::Velmora::GlobalRandom;
namespace VelmoraPlatform = Kestrav::Platform::Security::Crypto::Velmora::Platform;

namespace {

using Bytes = std::vector<uint8_t>;

// Two threads draw at once, one through GetBytes and one holding the lock
// itself around two nested GetBytes (the lock being re-entrant). Every draw
// must be one contiguous piece of the keystream, and the pieces must tile
// it exactly, each thread's in order.
TEST(GlobalRG, ConcurrentDrawsAreContiguousNonOverlappingPiecesOfOneKeystream)
{
    constexpr std::size_t kDraws = 2000;
    constexpr std::size_t kSizeA = 37;
    constexpr std::size_t kSizeB = 53;
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    CGlobalRG& random = GlobalRandom();
    random.SetSeed(key, sizeof key);

    std::vector<Bytes> drawsA(kDraws, Bytes(kSizeA));
    std::vector<Bytes> drawsB(kDraws, Bytes(kSizeB));
    std::atomic<int> ready{0};
    auto startTogether = [&ready] {
        ready.fetch_add(1);
        while (ready.load() < 2)
            std::this_thread::yield();
    };
    std::thread a([&] {
        startTogether();
        for (Bytes& draw : drawsA)
            ASSERT_TRUE(random.GetBytes(draw.data(), kSizeA));
    });
    std::thread b([&] {
        startTogether();
        for (Bytes& draw : drawsB) {
            std::lock_guard hold(random);
            ASSERT_TRUE(random.GetBytes(draw.data(), 20));
            ASSERT_TRUE(random.GetBytes(draw.data() + 20, kSizeB - 20));
        }
    });
    a.join();
    b.join();

    CRC4Generator reference;
    reference.SetSeed(key, sizeof key);
    Bytes stream(kDraws * (kSizeA + kSizeB));
    reference.GetBytes(stream.data(), static_cast<uint32_t>(stream.size()));

    std::size_t nextA = 0;
    std::size_t nextB = 0;
    std::size_t switches = 0;
    char last = ' ';
    for (std::size_t at = 0; at < stream.size();) {
        const uint8_t* here = stream.data() + at;
        if (nextA < kDraws && std::memcmp(here, drawsA[nextA].data(), kSizeA) == 0) {
            at += kSizeA;
            ++nextA;
            switches += last == 'B';
            last = 'A';
        } else if (nextB < kDraws && std::memcmp(here, drawsB[nextB].data(), kSizeB) == 0) {
            at += kSizeB;
            ++nextB;
            switches += last == 'A';
            last = 'B';
        } else {
            FAIL() << "keystream offset " << at << " is the start of no pending draw (A " << nextA
                   << ", B " << nextB << ")";
        }
    }
    EXPECT_EQ(nextA, kDraws);
    EXPECT_EQ(nextB, kDraws);
    RecordProperty("interleavings", static_cast<int>(switches));
}

// Seeded from the clock alone, the generator's output would be found by
// trying every millisecond around the time it was built.
TEST(GlobalRG, OutputCannotBeFoundFromTheClock)
{
    VelmoraPlatform::SYSTEMTIME before{};
    VelmoraPlatform::SYSTEMTIME after{};
    VelmoraPlatform::GetSystemTime(&before);
    CGlobalRG random;
    VelmoraPlatform::GetSystemTime(&after);
    uint8_t drawn[16];
    ASSERT_TRUE(random.GetBytes(drawn, sizeof drawn));

    int candidates = 0;
    for (VelmoraPlatform::SYSTEMTIME time : {before, after}) {
        for (uint16_t ms = 0; ms < 1000; ++ms, ++candidates) {
            time.wMilliseconds = ms;
            CRC4Generator clockOnly;
            clockOnly.SetSeed(&time, sizeof time);
            uint8_t guess[16];
            clockOnly.GetBytes(guess, sizeof guess);
            ASSERT_NE(std::memcmp(guess, drawn, sizeof drawn), 0)
                << "found from the clock at ms " << ms;
        }
    }
    EXPECT_EQ(candidates, 2000);
}

// The parent draws, forks, and both draw again: the child's bytes must not
// be the parent's. Once through a plain GetBytes, once with the lock taken
// first (the lock performs the fork check too).
TEST(GlobalRG, ForkedChildDoesNotRepeatItsParentsStream)
{
    CGlobalRG& random = GlobalRandom();
    uint8_t warmUp[8];
    ASSERT_TRUE(random.GetBytes(warmUp, sizeof warmUp));

    for (bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "lock, then GetBytes" : "GetBytes");
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        uint8_t drawn[32];
        bool drew = false;
        if (direct) {
            std::lock_guard hold(random);
            drew = random.GetBytes(drawn, sizeof drawn);
        } else {
            drew = random.GetBytes(drawn, sizeof drawn);
        }
        if (child == 0) {
            const bool sent = drew &&
                write(pipeEnds[1], drawn, sizeof drawn) == static_cast<ssize_t>(sizeof drawn);
            _exit(sent ? 0 : 1);
        }
        close(pipeEnds[1]);
        uint8_t fromChild[32];
        std::size_t got = 0;
        while (got < sizeof fromChild) {
            const ssize_t n = read(pipeEnds[0], fromChild + got, sizeof fromChild - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        close(pipeEnds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_EQ(got, sizeof fromChild);
        EXPECT_NE(std::memcmp(drawn, fromChild, sizeof drawn), 0);
    }
}

} // namespace
