// Threads that used Qt's regular expressions end without taking the process with them. With
// MinGW-w64's emulated TLS the per-thread JIT stack of QRegularExpression was freed before its
// destructor ran, and the process crashed as such a thread finished.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include <thread>
#include <vector>

namespace {

struct RegexpCase {
  const char* name;
  QString pattern;
  QString subject;
};

// A short match uses PCRE2's own JIT stack; the long one needs the larger stack Qt allocates
// for the thread.
const RegexpCase CASES[] = {
    {"short match", QStringLiteral("^(\\d+)x(\\d+)$"), QStringLiteral("1080x1920")},
    {"long backtracking match", QStringLiteral("^(?:(a)|b)*$"), QString(200000, QLatin1Char('a'))},
};

class ThreadExitTest : public testing::TestWithParam<RegexpCase> {};

TEST_P(ThreadExitTest, ThreadsThatMatchedARegularExpressionEndCleanly) {
  const RegexpCase& test = GetParam();
  const QRegularExpression expression(test.pattern);
  ASSERT_TRUE(expression.isValid());
  const bool expected = expression.match(test.subject).hasMatch();
  std::vector<char> matched(4, 0);
  for (std::size_t round = 0; round < matched.size(); ++round) {
    std::thread worker([&, round] {
      matched[round] = QRegularExpression(test.pattern).match(test.subject).hasMatch() ? 1 : 0;
    });
    worker.join();
  }
  for (const char result : matched) {
    EXPECT_EQ(result != 0, expected) << test.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreadExitTest, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<RegexpCase>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (c == ' ') {
                               c = '_';
                             }
                           }
                           return name;
                         });

TEST(ThreadExitTest, ThreadsThatMatchedAtTheSameTimeEndCleanly) {
  const QRegularExpression expression(QStringLiteral("(\\w+)\\.mp4$"));
  std::vector<std::thread> workers;
  std::vector<char> matched(8, 0);
  for (std::size_t index = 0; index < matched.size(); ++index) {
    workers.emplace_back([&, index] {
      matched[index] = expression.match(QStringLiteral("clip%1.mp4").arg(index)).hasMatch();
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  for (const char result : matched) {
    EXPECT_TRUE(result != 0);
  }
}

}  // namespace
