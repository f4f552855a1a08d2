// The main window on the screens its users have — small laptops and scaled displays — under a
// real X server at that size, with Qt's scaling (QT_SCALE_FACTOR) at that factor: the window
// lies within the screen's free area, the run row and the status line are on screen and drawn,
// nothing of the shell overlaps, and every section's lowest control comes into view by
// scrolling the section panel with the mouse wheel. The window is the real one, placed as
// window start places it (screen_fit_probe), driven by real clicks and wheel turns (xdotool);
// each state is photographed into the build folder's ui-screenshots.
#include "theme/theme.h"
#include "ui/screen_fit.h"
#include "xvfb_harness.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace cadrilumen::ui {
namespace {

using namespace std::chrono_literals;

// What the probe reported about the window (device pixels).
struct Layout {
  qulonglong window = 0;
  double ratio = 0;
  QRect frame;   // on the screen
  QRect screen;  // the free area
  QMap<QString, QRect> parts;
  QMap<QString, QPoint> rows;
};

struct Last {
  QString section;
  bool inside = false;
  QRect rect;
  QString name;
};

QRect parse_rect(const QStringList& words, int from) {
  return {words.value(from).toInt(), words.value(from + 1).toInt(), words.value(from + 2).toInt(),
          words.value(from + 3).toInt()};
}

class Probe {
 public:
  Probe(const xvfb::XServer& x, double scale) {
    QDir(config_.path()).mkpath(QStringLiteral("CadriLumen Editor"));
    QFile tour(QDir(config_.path()).filePath(QStringLiteral("CadriLumen Editor/tour.json")));
    if (tour.open(QIODevice::WriteOnly)) {
      tour.write(R"({"visto": true})");
    }
    QProcessEnvironment env = x.environment();
    env.insert(QStringLiteral("APPDATA"), config_.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    env.remove(QStringLiteral("QT_AUTO_SCREEN_SCALE_FACTOR"));
    env.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
    x.start(process_, QStringLiteral(SCREEN_FIT_PROBE), {}, env);
  }
  ~Probe() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(10000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // The answer to `command`: its lines up to the one starting with `last_word`.
  QStringList ask(const char* command, const QString& last_word) {
    process_.write(command);
    process_.write("\n");
    QStringList lines;
    QDeadlineTimer deadline(30s);
    while (!deadline.hasExpired()) {
      while (process_.canReadLine()) {
        const QString line = QString::fromUtf8(process_.readLine()).trimmed();
        lines.append(line);
        if (line.startsWith(last_word)) {
          return lines;
        }
      }
      process_.waitForReadyRead(200);
    }
    return {};
  }

  Layout layout() {
    Layout found;
    for (const QString& line : ask("parts", QStringLiteral("end"))) {
      const QStringList words = line.split(QLatin1Char(' '));
      if (words.front() == QLatin1String("window")) {
        found.window = words.value(1).toULongLong();
        found.ratio = words.value(2).toDouble();
        found.frame = parse_rect(words, 3);
      } else if (words.front() == QLatin1String("screen")) {
        found.screen = parse_rect(words, 1);
      } else if (words.front() == QLatin1String("part")) {
        found.parts.insert(words.value(1), parse_rect(words, 2));
      } else if (words.front() == QLatin1String("row")) {
        found.rows.insert(words.value(1), QPoint(words.value(2).toInt(), words.value(3).toInt()));
      }
    }
    return found;
  }

  qint64 pid() const { return process_.processId(); }

  Last last() {
    const QStringList lines = ask("last", QStringLiteral("last"));
    const QStringList words = lines.value(lines.size() - 1).split(QLatin1Char(' '));
    return {words.value(1), words.value(2) == QLatin1String("1"), parse_rect(words, 3),
            words.value(7)};
  }

 private:
  QTemporaryDir config_;
  QProcess process_;
};

// The brightest pixel of `area` in `image`: text drawn there is light on the dark theme.
int brightest(const QImage& image, const QRect& area) {
  int best = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      best = std::max(best, qGray(image.pixel(x, y)));
    }
  }
  return best;
}

// The shell's parts lie inside the window and the screen, one beside the other.
void expect_shell_fits(const Layout& layout, const std::string& where) {
  const QRect window(QPoint(0, 0), layout.frame.size());
  for (const char* name : {"start", "pause", "cancel", "status", "progress", "toggle",
                           "preview_view", "sections_view", "title", "sidebar"}) {
    ASSERT_TRUE(layout.parts.contains(QLatin1String(name))) << where << ": no " << name;
    const QRect part = layout.parts.value(QLatin1String(name));
    EXPECT_FALSE(part.isEmpty()) << where << ": " << name << " has no size";
    EXPECT_TRUE(window.contains(part)) << where << ": " << name << " outside the window";
    EXPECT_TRUE(layout.screen.contains(part.translated(layout.frame.topLeft())))
        << where << ": " << name << " off the screen";
  }
  const QStringList apart{QStringLiteral("start"),        QStringLiteral("pause"),
                          QStringLiteral("cancel"),       QStringLiteral("progress"),
                          QStringLiteral("toggle"),       QStringLiteral("console"),
                          QStringLiteral("preview_view"), QStringLiteral("sections_view")};
  for (int i = 0; i < apart.size(); ++i) {
    for (int j = i + 1; j < apart.size(); ++j) {
      if (layout.parts.contains(apart[i]) && layout.parts.contains(apart[j])) {
        EXPECT_FALSE(layout.parts.value(apart[i]).intersects(layout.parts.value(apart[j])))
            << where << ": " << apart[i].toStdString() << " overlaps " << apart[j].toStdString();
      }
    }
  }
}

struct Screen {
  const char* name;
  int width;
  int height;
  double scale;
};

class ScreenFit : public ::testing::TestWithParam<Screen> {};

TEST_P(ScreenFit, RunRowOnScreenAndEverySectionReachable) {
  const Screen& screen = GetParam();
  xvfb::XServer x(screen.width, screen.height);
  ASSERT_TRUE(x.ok()) << x.error().toStdString();
  Probe probe(x, screen.scale);
  Layout layout;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        layout = probe.layout();
        return layout.window != 0 && layout.parts.contains(QStringLiteral("start"));
      },
      30000))
      << "the probe did not answer";
  // The X server's id of the window: the one the probe reports is its toolkit's (a Windows
  // handle under Wine).
  const qulonglong window = x.find_window(probe.pid(), 30s);
  ASSERT_NE(window, 0U);

  // The first size: the design size where it fits the free area, else the room there is.
  const double ratio = screen.scale;
  EXPECT_NEAR(layout.ratio, ratio, 0.001);
  const QRect logical_area(qRound(layout.screen.x() / ratio), qRound(layout.screen.y() / ratio),
                           qRound(layout.screen.width() / ratio),
                           qRound(layout.screen.height() / ratio));
  const QSize expected = fitted_size(QSize(1500, 920), logical_area);
  EXPECT_NEAR(layout.frame.width(), expected.width() * ratio, 1.5);
  EXPECT_NEAR(layout.frame.height(), expected.height() * ratio, 1.5);
  EXPECT_TRUE(layout.screen.contains(layout.frame)) << "the window runs off the screen";
  expect_shell_fits(layout, screen.name);

  // Drawn: the start button's accent (once the tools are found) and the status line's text.
  const QRect start = layout.parts.value(QStringLiteral("start"));
  EXPECT_TRUE(x.wait_for_pixel(
      layout.frame.topLeft() + QPoint(start.left() + start.height() / 2, start.center().y()),
      QColor(theme::ACCENT), 30s, 12))
      << "the start button is not drawn in its colour";
  const QImage shot =
      x.screenshot(window, QStringLiteral("screen_fit_%1.png").arg(QLatin1String(screen.name)));
  ASSERT_FALSE(shot.isNull());
  EXPECT_GT(brightest(shot, layout.parts.value(QStringLiteral("status"))), 200)
      << "the status line shows no text";

  // Each section's lowest control, scrolled into view with the wheel over the section panel's
  // right edge (its scroll bar when it has one, a card's margin otherwise: never a control).
  const QRect sections = layout.parts.value(QStringLiteral("sections_view"));
  const QPoint wheel_at(sections.right() - 3, sections.center().y());
  for (auto it = layout.rows.cbegin(); it != layout.rows.cend(); ++it) {
    const QString& id = it.key();
    ASSERT_TRUE(x.click(window, it.value())) << id.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe.last().section == id; }, 20000))
        << screen.name << ": section " << id.toStdString() << " not shown";
    ASSERT_TRUE(
        x.run(QStringLiteral("xdotool"),
              {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
               QString::number(wheel_at.x()), QString::number(wheel_at.y()),
               QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("40"),
               QStringLiteral("--delay"), QStringLiteral("10"), QStringLiteral("5")}));
    Last last;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          last = probe.last();
          return last.inside;
        },
        20000))
        << screen.name << ": the lowest control of " << id.toStdString() << " ("
        << last.name.toStdString() << ") stays out of view";
    x.screenshot(window,
                 QStringLiteral("screen_fit_%1_%2.png").arg(QLatin1String(screen.name), id));
  }

  // With the console open the run row and the status line still stay in view.
  ASSERT_TRUE(x.click(window, layout.parts.value(QStringLiteral("toggle")).center()));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        layout = probe.layout();
        return layout.parts.contains(QStringLiteral("console"));
      },
      20000))
      << "the console did not open";
  expect_shell_fits(layout, std::string(screen.name) + " with the console");
  x.screenshot(window, QStringLiteral("screen_fit_%1_console.png").arg(QLatin1String(screen.name)));
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenFit,
                         ::testing::Values(Screen{"1920x1080", 1920, 1080, 1.0},
                                           Screen{"1280x720", 1280, 720, 1.0},
                                           Screen{"1366x768", 1366, 768, 1.0},
                                           Screen{"1920x1080_125", 1920, 1080, 1.25},
                                           Screen{"1920x1080_150", 1920, 1080, 1.5},
                                           Screen{"3840x2160_200", 3840, 2160, 2.0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cadrilumen::ui
