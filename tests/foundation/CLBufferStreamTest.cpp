/*
 * Drives the two stream classes over a CLBuffer. The input stream walks through its source with a
 * position and can be rewound; the output stream appends to a sink that the tests inspect
 * directly, capacity included.
 */
#include "CLBuffer.h"
#include "CLBufferInputStream.h"
#include "CLBufferOutputStream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string bytesOf(const CLBuffer &buffer)
{
    return std::string(reinterpret_cast<const char *>(buffer.data()), buffer.length());
}

} // namespace

TEST(CLBufferStreamTest, InputReadsBytesAndChunksUntilTheEnd)
{
    CLBuffer source("hello", 5);
    CLBufferInputStream in(&source);
    uint8_t byte = 0;
    ASSERT_TRUE(in.read(&byte));
    EXPECT_EQ(byte, 'h');

    CLBuffer out;
    ASSERT_TRUE(in.read(out, 2));
    EXPECT_EQ(bytesOf(out), "el");
    // Reading adds to the target instead of replacing it: "el" is followed by the remaining "lo".
    ASSERT_TRUE(in.read(out, 100)) << "count is cut to what is left";
    EXPECT_EQ(bytesOf(out), "ello");
    EXPECT_TRUE(in.isEOF());
    EXPECT_FALSE(in.read(out, 1));
    EXPECT_FALSE(in.read(&byte));
    // A failed read leaves the target byte as it was.
    EXPECT_EQ(byte, 'h');

    in.rewind();
    EXPECT_FALSE(in.isEOF());
    ASSERT_TRUE(in.read(&byte));
    EXPECT_EQ(byte, 'h');
    EXPECT_TRUE(in.close());
}

TEST(CLBufferStreamTest, SkipRefusesToPassTheEnd)
{
    CLBuffer source("abcdef", 6);
    CLBufferInputStream in(&source);
    ASSERT_TRUE(in.skip(2));
    // Four bytes are left, so 5 is refused outright and the position stays at 2. A read would have
    // been cut to what is left.
    EXPECT_FALSE(in.skip(5));
    EXPECT_FALSE(in.skip(-1));
    EXPECT_EQ(in.position(), 2u);
    uint8_t byte = 0;
    ASSERT_TRUE(in.read(&byte));
    EXPECT_EQ(byte, 'c');
    EXPECT_TRUE(in.skip(3));
    EXPECT_TRUE(in.isEOF());
}

TEST(CLBufferStreamTest, EmptyBufferIsAtTheEndAtOnce)
{
    CLBuffer none;
    CLBufferInputStream in(&none);
    CLBuffer out;
    EXPECT_TRUE(in.isEOF());
    EXPECT_FALSE(in.read(out, 4));
    // Skipping nothing succeeds even at the end, where a read fails.
    EXPECT_TRUE(in.skip(0));
}

TEST(CLBufferStreamTest, OutputAppendsEverythingWritten)
{
    CLBuffer sink;
    CLBufferOutputStream out(&sink);
    ASSERT_TRUE(out.ensureAvailable(8));
    EXPECT_EQ(sink.capacity(), 8u);
    EXPECT_TRUE(out.write(uint8_t('a')));
    EXPECT_TRUE(out.write("bc", 2));
    EXPECT_TRUE(out.write(CLBuffer("de", 2)));
    EXPECT_TRUE(out.write("", 0));
    EXPECT_TRUE(out.flush());
    EXPECT_TRUE(out.close());
    EXPECT_EQ(bytesOf(sink), "abcde");
    // The five bytes fit into the eight reserved, so no write had to grow the sink.
    EXPECT_EQ(sink.capacity(), 8u);
}

TEST(CLBufferStreamTest, OutputGrowsGeometricallyWhenWrittenPieceByPiece)
{
    // An 8 MiB body in 16 KiB pieces, as libcurl hands a download over.
    constexpr int kPiece = 16 * 1024;
    constexpr int kPieces = 512;
    const std::string piece(kPiece, 'p');
    CLBuffer sink;
    CLBufferOutputStream out(&sink);
    int grown = 0;
    uint32_t capacity = sink.capacity();
    for (int i = 0; i < kPieces; ++i) {
        ASSERT_TRUE(out.write(piece.data(), kPiece));
        ASSERT_TRUE(out.write(uint8_t('.')));
        // Counts at most one growth per round. Fitting the block exactly would change the capacity
        // in all 512 rounds; doubling from 16 KiB to beyond 8 MiB takes about ten steps, within
        // the limit of 16.
        if (sink.capacity() != capacity) {
            ++grown;
            capacity = sink.capacity();
        }
    }
    EXPECT_EQ(sink.length(), uint32_t(kPieces) * (kPiece + 1));
    EXPECT_LE(grown, 16);
    // Looks at the seam between two pieces: the last byte of the first, the single byte, then the
    // first byte of the second.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(sink.at(kPiece - 1)), 3), "p.p");
}
