// Byte chunks: little-endian numbers, tags, strings and the fit rules of the readers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "framework/plugin/byte_chunk.h"

namespace iplug {
namespace {

TEST(ByteChunk, LittleEndianIntegersDoublesAndTags) {
  IByteChunk c;
  const std::int32_t i = -2;
  const double d = 1.5;
  const std::int32_t tag = IByteChunk::Tag("ODS1");
  c.Put(&i);
  c.Put(&d);
  EXPECT_EQ(c.Put(&tag), 16);
  const std::uint8_t expected[16] = {0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, '1', 'S', 'D', 'O'};
  ASSERT_EQ(c.Size(), 16);
  EXPECT_EQ(std::memcmp(c.GetData(), expected, 16), 0);

  std::int32_t i2 = 0, t2 = 0;
  double d2 = 0;
  EXPECT_EQ(c.Get(&i2, 0), 4);
  EXPECT_EQ(c.Get(&d2, 4), 12);
  EXPECT_EQ(c.Get(&t2, 12), 16);
  EXPECT_EQ(i2, -2);
  EXPECT_EQ(d2, 1.5);
  EXPECT_EQ(t2, tag);
  EXPECT_EQ(t2, 0x4F445331);
}

TEST(ByteChunk, ReadsThatDoNotFitGiveMinusOne) {
  IByteChunk c;
  const std::int32_t v = 7;
  c.Put(&v);
  std::int32_t out = 99;
  double d = 0;
  EXPECT_EQ(c.Get(&out, 1), -1);
  EXPECT_EQ(c.Get(&out, -1), -1);
  EXPECT_EQ(c.Get(&d, 0), -1);
  EXPECT_EQ(c.Get(&out, 4), -1);
  EXPECT_EQ(out, 99);
}

TEST(ByteChunk, Strings) {
  IByteChunk c;
  c.PutStr("Grüße");
  c.PutStr("");
  std::string s = "x";
  int pos = c.GetStr(s, 0);
  EXPECT_EQ(s, "Grüße");
  EXPECT_EQ(pos, 4 + 7);
  pos = c.GetStr(s, pos);
  EXPECT_EQ(s, "");
  EXPECT_EQ(pos, c.Size());

  // A count whose bytes run past the end, and a negative count.
  IByteChunk bad;
  const std::int32_t n = 50, neg = -8;
  bad.Put(&n);
  bad.PutBytes("abc", 3);
  EXPECT_EQ(bad.GetStr(s, 0), -1);
  IByteChunk negative;
  negative.Put(&neg);
  EXPECT_EQ(negative.GetStr(s, 0), 4);
  EXPECT_EQ(s, "");
}

}  // namespace
}  // namespace iplug
