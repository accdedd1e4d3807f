#include "key_decode.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ExtentCase {
    const char *name;
    std::string bytes;
    std::size_t length;
    bool complete;
};

void PrintTo(const ExtentCase &c, std::ostream *os) { *os << c.name; }

class KeyExtentTest : public testing::TestWithParam<ExtentCase> {};

TEST_P(KeyExtentTest, FirstKeyOfWhatHasArrived)
{
    const ExtentCase &c = GetParam();
    const auto *bytes = reinterpret_cast<const unsigned char *>(c.bytes.data());
    const console::KeyExtent extent = console::key_extent(bytes, c.bytes.size());
    EXPECT_EQ(extent.length, c.length);
    EXPECT_EQ(extent.complete, c.complete);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyExtentTest,
                         testing::Values(ExtentCase{"plain", "1", 1, true},
                                         ExtentCase{"plain_typed_ahead", "12", 1, true},
                                         ExtentCase{"arrow_csi", "\x1b[A", 3, true},
                                         ExtentCase{"arrow_then_key", "\x1b[A2", 3, true},
                                         ExtentCase{"function_key_ss3", "\x1bOP", 3, true},
                                         ExtentCase{"function_key_params", "\x1b[15~", 5, true},
                                         ExtentCase{"csi_with_modifiers", "\x1b[1;5C1", 6, true},
                                         ExtentCase{"lone_escape", "\x1b", 1, false},
                                         // Alt+1 is one key (it once answered two
                                         // questions), and the key after it is not.
                                         ExtentCase{"alt_key",
                                                    "\x1b"
                                                    "1",
                                                    2, true},
                                         ExtentCase{"alt_key_then_key",
                                                    "\x1b"
                                                    "12",
                                                    2, true},
                                         ExtentCase{"alt_escape", "\x1b\x1b", 2, true},
                                         ExtentCase{"alt_utf8", "\x1b\xc3\xb1", 3, true},
                                         ExtentCase{"alt_utf8_cut_short", "\x1b\xc3", 2, false},
                                         ExtentCase{"csi_cut_short", "\x1b[1", 3, false},
                                         ExtentCase{"ss3_cut_short", "\x1bO", 2, false},
                                         ExtentCase{"csi_broken_by_control", "\x1b[1\n", 3, true},
                                         ExtentCase{"utf8_two_bytes", "\xc3\xb1", 2, true},
                                         ExtentCase{"utf8_then_key",
                                                    "\xc3\xb1"
                                                    "1",
                                                    2, true},
                                         ExtentCase{"utf8_three_bytes", "\xe2\x82\xac", 3, true},
                                         ExtentCase{"utf8_four_bytes", "\xf0\x9f\x98\x80", 4, true},
                                         ExtentCase{"utf8_cut_short", "\xe2\x82", 2, false},
                                         ExtentCase{"latin1_alone", "\xf1", 1, false},
                                         ExtentCase{"latin1_then_key",
                                                    "\xf1"
                                                    "1",
                                                    1, true},
                                         ExtentCase{"stray_continuation", "\x80", 1, true},
                                         ExtentCase{"byte_ff", "\xff", 1, true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
