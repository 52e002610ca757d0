// SPDX-License-Identifier: MIT
// The line input (ReadLine) that the search reads its text with, on the simulated PC:
// what every backend promises of it, the limit of the capacity and of the buffer,
// Backspace, and the Enter behind the characters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/dos_services.h"
#include "platform/sim/sim.h"

namespace {

struct LineCase {
  const char* name;
  u8 capacity;
  std::string keys;
  std::string line;  // the characters read
};

const LineCase kLineCases[] = {
    {"EndsAtEnter", 32, "abc\rdef", "abc"},
    {"RefusesBeyondCapacityLessOne", 5, "abcdefg\r", "abcd"},
    {"CapacityOneTakesNothing", 1, "ab\r", ""},
    {"CapacityZeroTakesNothing", 0, "ab\r", ""},
    {"NeverBeyondTheBuffer", 200, std::string(40, 'x') + "\r", std::string(31, 'x')},
    {"BackspaceTakesTheLastBack", 32, "abc\b\bd\r", "ad"},
    {"BackspaceAtTheStartDoesNothing", 32, "\b\ba\r", "a"},
    {"RefusedCharactersAreNotTakenBackByBackspace", 3, "abcd\b\r", "a"},
};

class LineInput : public testing::TestWithParam<LineCase> {};

TEST_P(LineInput, ReadsTheLine) {
  const LineCase& c = GetParam();
  sim::Config config;
  config.keys.assign(c.keys.begin(), c.keys.end());
  sim::Reset(config);
  // Guard bytes behind the buffer: the line never reaches them.
  struct {
    LineBuffer buffer;
    u8 guard[16];
  } space;
  std::memset(&space, 0xA5, sizeof space);
  space.buffer.capacity = c.capacity;
  ReadLine(&space.buffer);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(space.buffer.text), space.buffer.count), c.line);
  EXPECT_EQ(space.buffer.text[space.buffer.count], 0x0D);
  for (u8 g : space.guard) EXPECT_EQ(g, 0xA5);
}

INSTANTIATE_TEST_SUITE_P(Sim, LineInput, testing::ValuesIn(kLineCases),
                         [](const testing::TestParamInfo<LineCase>& param) { return std::string(param.param.name); });

}  // namespace
