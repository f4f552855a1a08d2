/*
 * Pins down how version text is parsed and compared, along with the two published constants. Table
 * rows feed the parameterized tests, which convert UTF-8 text to QString before calling the code
 * under test. Plain tests cover null text and the default local version.
 */
#include "version/version.h"

#include <gtest/gtest.h>

#include <string>

using namespace cadrilumen;

namespace {

TEST(VersionTest, Constants) {
  EXPECT_STREQ(VERSION, "1.1.0");
  EXPECT_STREQ(APP_NAME, "CadriLumen Editor");
}

struct TupleCase {
  const char* text;
  std::vector<std::uint64_t> numbers;
};

class AsTupleTest : public ::testing::TestWithParam<TupleCase> {};

TEST_P(AsTupleTest, ReadsLeadingDigitsOfEachPiece) {
  EXPECT_EQ(as_tuple(QString::fromUtf8(GetParam().text)), GetParam().numbers) << GetParam().text;
}

// Outer whitespace is ignored, and the list ends at the first piece without a leading ASCII digit:
// "1..2" stops at the empty piece, giving {1}. If nothing was read, the result is {0}. Oversized
// numbers saturate at UINT64_MAX.
INSTANTIATE_TEST_SUITE_P(
    Texts, AsTupleTest,
    ::testing::Values(TupleCase{"1.2.3", {1, 2, 3}}, TupleCase{"1.2.3-beta", {1, 2, 3}},
                      TupleCase{"2.0rc1.5", {2, 0, 5}}, TupleCase{"1..2", {1}},
                      TupleCase{"v1.2", {0}}, TupleCase{"", {0}},
                      TupleCase{"  1.10.0 \n", {1, 10, 0}}, TupleCase{"007.1", {7, 1}},
                      TupleCase{"1.-2", {1}}, TupleCase{"1.٢", {1}},
                      TupleCase{"99999999999999999999999.1", {UINT64_MAX, 1}}));

TEST(AsTupleTest, NullTextIsEmpty) {
  EXPECT_EQ(as_tuple(QString()), std::vector<std::uint64_t>{0});
}

struct NewerCase {
  const char* remote;
  const char* local;
  bool newer;
};

class IsNewerTest : public ::testing::TestWithParam<NewerCase> {};

TEST_P(IsNewerTest, ComparesNumbersFromTheLeft) {
  EXPECT_EQ(is_newer(QString::fromUtf8(GetParam().remote), QString::fromUtf8(GetParam().local)),
            GetParam().newer)
      << GetParam().remote << " vs " << GetParam().local;
}

// When all shared numbers match, the longer list wins, so "1.1.0" is newer than "1.1". "v9.0"
// parses to {0} and loses to "1.0".
INSTANTIATE_TEST_SUITE_P(
    Pairs, IsNewerTest,
    ::testing::Values(NewerCase{"1.1.0.1", "1.1.0", true}, NewerCase{"1.1", "1.1.0", false},
                      NewerCase{"1.1.0", "1.1", true}, NewerCase{"1.10.0", "1.9.5", true},
                      NewerCase{"0.10.0", "0.9.0", true}, NewerCase{"1.9.5", "1.10.0", false},
                      NewerCase{"1.1.0", "1.1.0", false}, NewerCase{"2.0", "1.99.99", true},
                      NewerCase{"v9.0", "1.0", false}, NewerCase{"garbage", "0", false}));

// These expectations assume VERSION is 1.1.0 and must change with it.
TEST(IsNewerTest, LocalDefaultsToTheInstalledVersion) {
  EXPECT_FALSE(is_newer(QStringLiteral("1.1.0")));
  EXPECT_TRUE(is_newer(QStringLiteral("1.1.1")));
  EXPECT_FALSE(is_newer(QStringLiteral("1.0.9")));
}

}  // namespace
