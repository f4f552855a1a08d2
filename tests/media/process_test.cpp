/*
 * Checks the two ways of running a program: run_process, which waits for the end or a time limit
 * and returns the collected output, and ChildProcess, which is read line by line while it runs.
 * The children are mostly small scripted tools installed in the test's temporary folder; hanging
 * ones carry a marker by which surviving processes are counted. A ChildProcess is started, read or
 * terminated, and waited for before its exit code or crash state is checked. The platform-specific
 * parts check how children are started and that they end with the program.
 */
#include "media/process.h"

#include "fixtures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

using namespace cadrilumen;
using namespace std::chrono_literals;

class ProcessTest : public ::testing::Test {
 protected:
  // One folder per test, so tools that share a name, such as "tool", do not meet.
  QTemporaryDir dir;
};

TEST_F(ProcessTest, CapturesExitCodeAndBothStreams) {
  const QString tool = fixtures::fake_tool(dir.path(), QStringLiteral("tool"),
                                           QStringLiteral("saída\n"), QStringLiteral("erro\n"), 3);
  const ProcessResult result = run_process({tool, QStringLiteral("ignored")}, 10s);
  EXPECT_EQ(result.outcome, ProcessResult::Outcome::Exited);
  EXPECT_EQ(result.exit_code, 3);
  // Ending by itself is not yet success: the outcome is Exited, but code 3 makes succeeded()
  // false.
  EXPECT_FALSE(result.succeeded());
  EXPECT_EQ(result.out_text(), QStringLiteral("saída\n"));
  EXPECT_EQ(result.err_text(), QStringLiteral("erro\n"));
}

TEST_F(ProcessTest, ArgumentsReachTheChildUnchanged) {
  const QString tool = fixtures::FakeTool()
                           .print_arguments(QStringLiteral("["), QStringLiteral("]"))
                           .install(dir.path(), QStringLiteral("echoargs"));
  // A shell in between would expand $HOME and split the command at ; and |. The brackets show that
  // "a b" arrives as one argument.
  const ProcessResult result = run_process(
      {tool, QStringLiteral("a b"), QStringLiteral("$HOME"), QStringLiteral("*;|")}, 10s);
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(result.out_text(), QStringLiteral("[a b][$HOME][*;|]"));
}

TEST_F(ProcessTest, TimeOutKillsTheChild) {
  const QString marker = QStringLiteral("cl-timeout-marker");
  const QString sleeper = fixtures::hanging_tool(dir.path(), marker);
  const ProcessResult result = run_process({sleeper}, 300ms);
  EXPECT_EQ(result.outcome, ProcessResult::Outcome::TimedOut);
  // Counted as soon as run_process returns, so the child must already be gone by then.
  EXPECT_EQ(fixtures::count_processes(marker), 0);
}

TEST_F(ProcessTest, AStoppedChildStopStartsNoChildOnTheThreadsUnderIt) {
  const QString tool =
      fixtures::fake_tool(dir.path(), QStringLiteral("tool"), QStringLiteral("ok\n"), {}, 0);
  ChildStop stop;
  // Both results are written by the worker and read only after join(), so they need no lock.
  ProcessResult inside;
  ProcessResult outside;
  std::thread worker([&] {
    {
      const ChildStop::Scope scope(stop);
      // Stopped before the run, so this shows a child refused at the start, not a running one
      // being killed.
      stop.stop();
      inside = run_process({tool}, 10s);
    }
    outside = run_process({tool}, 10s);  // the scope is gone: the thread's children run again
  });
  worker.join();
  EXPECT_EQ(inside.outcome, ProcessResult::Outcome::FailedToStart);
  EXPECT_TRUE(outside.succeeded());
}

TEST_F(ProcessTest, MissingProgramIsNotStarted) {
  const ProcessResult result = run_process({dir.filePath(QStringLiteral("nope"))}, 5s);
  EXPECT_EQ(result.outcome, ProcessResult::Outcome::FailedToStart);
  EXPECT_FALSE(result.started());
  EXPECT_FALSE(result.error.isEmpty());

  // The same failure through the other interface: start() returns false and error() holds the
  // reason.
  ChildProcess child;
  EXPECT_FALSE(child.start({dir.filePath(QStringLiteral("nope"))}));
  EXPECT_FALSE(child.error().isEmpty());
}

TEST_F(ProcessTest, LargeOutputOnBothPipesDoesNotDeadlock) {
  // 4 MB on each pipe, far beyond any pipe buffer, written interleaved.
  fixtures::FakeTool noisy;
  // 64 rounds of 65536 bytes make 4,194,304 on each pipe. A reader that emptied one pipe before
  // touching the other would let the second fill up, and parent and child would wait on each other
  // until the time limit.
  for (int i = 0; i < 64; ++i) {
    noisy.print(QStringLiteral("o"), 65536).print_error(QStringLiteral("e"), 65536);
  }
  const QString tool = noisy.install(dir.path(), QStringLiteral("noisy"));
  const ProcessResult result = run_process({tool}, 60s);
  ASSERT_TRUE(result.succeeded());
  EXPECT_EQ(result.std_out.size(), 64 * 65536);
  EXPECT_EQ(result.std_err.size(), 64 * 65536);
}

TEST_F(ProcessTest, ChildReadsLinesAndErrorLinesWhileRunning) {
  fixtures::FakeTool lines_and_errors;
  for (int i = 0; i < 2000; ++i) {
    lines_and_errors.print(QStringLiteral("out %1\n").arg(i))
        .print_error(QStringLiteral("err %1\n").arg(i));
  }
  // The final text has no line break, so it must still come out as a line when the output ends:
  // 2000 numbered lines and this one make 2001.
  const QString tool =
      lines_and_errors.print(QStringLiteral("last")).install(dir.path(), QStringLiteral("lines"));
  ChildProcess child;
  QStringList errors;
  // Set before start(), so that no early error line is missed.
  child.on_error_line([&](const QString& line) { errors << line; });
  ASSERT_TRUE(child.start({tool}));
  QStringList lines;
  QString line;
  for (;;) {
    // Idle only means that nothing came within the second, so the loop asks again; `line` is used
    // only after Read::Line.
    const auto read = child.read_line(line, 1000ms);
    if (read == ChildProcess::Read::End) {
      break;
    }
    if (read == ChildProcess::Read::Line) {
      lines << line;
    }
  }
  // The end of standard output says nothing about standard error, so the error lines are checked
  // only after the child has exited.
  EXPECT_EQ(child.wait_for_exit(), 0);
  ASSERT_EQ(lines.size(), 2001);
  EXPECT_EQ(lines.front(), QStringLiteral("out 0"));
  EXPECT_EQ(lines.back(), QStringLiteral("last"));
  ASSERT_EQ(errors.size(), 2000);
  EXPECT_EQ(errors.back(), QStringLiteral("err 1999"));
}

TEST_F(ProcessTest, ChildTerminateEndsAHangingChild) {
  const QString marker = QStringLiteral("cl-terminate-marker");
  const QString tool = fixtures::hanging_tool(dir.path(), marker);
  ChildProcess child;
  ASSERT_TRUE(child.start({tool}));
  QString line;
  // Idle rather than End shows that the child is silent but still there to be terminated.
  EXPECT_EQ(child.read_line(line, 100ms), ChildProcess::Read::Idle);
  child.terminate(2s);
  child.wait_for_exit();
  EXPECT_FALSE(child.running());
  EXPECT_EQ(fixtures::count_processes(marker), 0);
}

TEST_F(ProcessTest, ChildIgnoringTerminateIsKilledAfterTheGrace) {
  const QString asked = dir.filePath(QStringLiteral("term"));
  // The steps after on_terminate() are the tool's answer to the request: it writes a file but does
  // not exit, so only a kill can end it.
  const QString tool = fixtures::FakeTool()
                           .print(QStringLiteral("ready\n"))
                           .hang()
                           .on_terminate()
                           .write(asked, QStringLiteral("term"))
                           .install(dir.path(), QStringLiteral("stubborn"));
  ChildProcess child;
  ASSERT_TRUE(child.start({tool}));
  QString line;
  // Waiting for the first line makes sure that the tool itself is running before it is asked to
  // end.
  ASSERT_EQ(child.read_line(line, 5s), ChildProcess::Read::Line);
  child.terminate(300ms);
  child.wait_for_exit();
  // The file proves that the request came first, and crashed() that the end came by force.
  EXPECT_TRUE(QFileInfo::exists(asked)) << "the child was killed without being asked first";
  EXPECT_TRUE(child.crashed());
}

TEST_F(ProcessTest, ChildEndingSoonAfterTerminateIsNotKilled) {
  const QString tool = fixtures::FakeTool()
                           .print(QStringLiteral("ready\n"))
                           .hang()
                           .on_terminate()
                           .sleep(0.2)
                           .exit(7)
                           .install(dir.path(), QStringLiteral("slow-exit"));
  ChildProcess child;
  ASSERT_TRUE(child.start({tool}));
  QString line;
  ASSERT_EQ(child.read_line(line, 5s), ChildProcess::Read::Line);
  // The tool needs 0.2 seconds of a 60-second grace, so its own exit code 7 must survive; a kill
  // would show up as a crash.
  child.terminate(60s);
  EXPECT_EQ(child.wait_for_exit(), 7);
  EXPECT_FALSE(child.crashed());
}

// Renders and other background children start below the program and without a window of
// their own. On Windows that is the creation flags given to CreateProcess: they are what is
// checked, not the child's priority, which Wine does not apply. On Linux a child inherits the
// niceness of the thread that starts it.
#if defined(Q_OS_WIN)
TEST_F(ProcessTest, BackgroundChildrenAreCreatedBelowNormalWithoutAWindow) {
  constexpr std::uint32_t NO_WINDOW = 0x08000000;              // CREATE_NO_WINDOW
  constexpr std::uint32_t BELOW_NORMAL_PRIORITY = 0x00004000;  // BELOW_NORMAL_PRIORITY_CLASS
  const QString tool = fixtures::FakeTool().exit(0).install(dir.path(), QStringLiteral("tool"));
  std::vector<std::uint32_t> seen;
  _observe_creation_flags([&seen](std::uint32_t flags) { seen.push_back(flags); });
  EXPECT_TRUE(run_process({tool}, 30s).succeeded());
  {
    ChildProcess child;
    ASSERT_TRUE(child.start({tool}));
    EXPECT_EQ(child.wait_for_exit(), 0);
  }
  // A quick query such as the version probe: no window, normal priority.
  EXPECT_TRUE(run_process({tool}, 30s, CREATE_NO_WINDOW).succeeded());
  // The observer holds a reference to `seen`, so it is taken off while the vector still exists.
  _observe_creation_flags({});
  // One entry per child in starting order: run_process with its default flags, ChildProcess, then
  // run_process with explicit flags. The masks below leave other creation flags out of the
  // comparison.
  ASSERT_EQ(seen.size(), 3u);
  for (const std::uint32_t background : {seen[0], seen[1]}) {
    EXPECT_EQ(background & (NO_WINDOW | BELOW_NORMAL_PRIORITY), NO_WINDOW | BELOW_NORMAL_PRIORITY)
        << std::hex << background;
  }
  EXPECT_EQ(seen[2] & (NO_WINDOW | BELOW_NORMAL_PRIORITY), NO_WINDOW) << std::hex << seen[2];
}
#elif defined(Q_OS_LINUX)
// The niceness of process `pid` (field 19 of /proc/<pid>/stat).
int niceness_of(const QString& pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) {
    // Linux niceness runs from -20 to 19, so -100 cannot be taken for a real value.
    return -100;
  }
  const QByteArray text = stat.readAll();
  // The program name in field 2 may itself hold spaces or parentheses, so the split starts after
  // the last ")" and the space behind it. Index 0 is then field 3, and index 16 is field 19.
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  return fields.size() > 16 ? fields[16].toInt() : -100;
}

TEST_F(ProcessTest, ChildrenOfALoweredThreadStartBelowTheProgram) {
  const QString release = dir.filePath(QStringLiteral("release"));
  // The niceness of a child started on a new thread, lowered first or not.
  const auto child_niceness = [&](bool lowered) {
    const QString pid_file = dir.filePath(QStringLiteral("pid-%1").arg(lowered));
    // The tool writes its process id and then stays alive until the release file appears, so that
    // its /proc entry can still be read.
    const QString tool = fixtures::FakeTool()
                             .write(pid_file, QStringLiteral("{pid}"))
                             .wait_for(release)
                             .install(dir.path(), QStringLiteral("tool-%1").arg(lowered));
    // The first run leaves the release file behind; with it in place the second tool could end
    // before its niceness is read.
    QFile::remove(release);
    int niceness = -100;
    // Niceness belongs to the thread on Linux, and raising the priority again usually needs
    // privileges, so the lowering is done on a thread that ends with the run.
    std::thread starter([&] {
      if (lowered) {
        lower_thread_for_children();
      }
      ChildProcess child;
      if (!child.start({tool})) {
        return;
      }
      // The file can exist before the id is in it, so the wait is for its size, not its presence.
      if (QTest::qWaitFor([&] { return QFileInfo(pid_file).size() > 0; }, 30000)) {
        QFile pid(pid_file);
        if (pid.open(QIODevice::ReadOnly)) {
          niceness = niceness_of(QString::fromLatin1(pid.readAll()));
        }
      }
      // Created even when the wait above failed, so that the tool can end and wait_for_exit() can
      // return.
      QFile(release).open(QIODevice::WriteOnly);
      child.wait_for_exit();
    });
    starter.join();
    return niceness;
  };
  // Measured rather than taken as 0, since the tests may themselves run under nice: started at 15,
  // the lowered child is expected at 15, not 10.
  const int own = niceness_of(QStringLiteral("self"));
  EXPECT_EQ(child_niceness(false), own);
  EXPECT_EQ(child_niceness(true), std::max(own, 10));  // niceness 10, never raised above own
}
#endif

#if defined(Q_OS_LINUX)
// A crash of the program must not leave its children running: every child, whichever worker
// thread started it and through either way of running one, ends with the program's kill -9.
// The sleeps are short, so that a failing run leaves nothing running for long.
TEST(ProcessTieTest, ChildrenOfWorkerThreadsEndWhenTheProgramIsKilled) {
  const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
  ASSERT_FALSE(sleep.isEmpty());
  // Durations unique to this run, so that another run of this test on the machine is not
  // counted.
  const QString tag = QString::number(QCoreApplication::applicationPid());
  // With process id 1234 the children sleep 97.1234 and 98.1234 seconds. The two numbers tell them
  // apart, and both outlast the two 30-second waits together, so a count of zero cannot come from
  // a sleep that simply ran out.
  const QString once_seconds = QStringLiteral("97.%1").arg(tag);
  const QString reading_seconds = QStringLiteral("98.%1").arg(tag);
  const QString once = QStringLiteral("sleep ") + once_seconds;
  const QString reading = QStringLiteral("sleep ") + reading_seconds;
  QProcess probe;
  probe.start(QStringLiteral(PROCESS_TIE_PROBE),
              {sleep, once_seconds, QStringLiteral("--"), sleep, reading_seconds});
  ASSERT_TRUE(probe.waitForStarted());
  // The probe's own command line holds both markers too: while it lives, each child makes two.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // Both children must be seen running before the kill, or the zero counts afterwards would
        // prove nothing.
        return fixtures::count_processes(once) == 2 && fixtures::count_processes(reading) == 2;
      },
      30000));
  ::kill(static_cast<pid_t>(probe.processId()), SIGKILL);
  ASSERT_TRUE(probe.waitForFinished());
  // The children's end may come slightly after the program's own, so the count is polled rather
  // than taken once.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return fixtures::count_processes(once) == 0 && fixtures::count_processes(reading) == 0;
      },
      30000));
}
#endif

TEST(BrazilianLocaleTest, SwitchesTheCLibraryToADecimalComma) {
  // Backs up the tests that rely on this locale: if the switch had no effect, they would pass
  // without proving anything.
  fixtures::BrazilianLocale locale;
  char text[16];
  // snprintf takes its decimal sign from the C library's numeric locale, so the comma shows that
  // the switch reached it.
  std::snprintf(text, sizeof text, "%.1f", 0.5);
  EXPECT_STREQ(text, "0,5");
}
