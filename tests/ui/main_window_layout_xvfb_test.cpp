// The real program under Xvfb, started twice on the same configuration folder: the size and
// place the user gave the window in the first run are where the second run opens it.
#include "settings/settings.h"
#include "xvfb_harness.h"

#include <QDir>
#include <QFile>
#include <QRect>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace cadrilumen::ui {
namespace {

using namespace std::chrono_literals;

// Where window `window` sits on the screen and its size, as the X server has it.
QRect geometry_of(const xvfb::XServer& x, qulonglong window) {
  QString shell;
  if (!x.run(
          QStringLiteral("xdotool"),
          {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)},
          &shell)) {
    return {};
  }
  QRect place;
  for (const QString& line : shell.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QString value = line.section(QLatin1Char('='), 1);
    if (line.startsWith(QLatin1String("X="))) {
      place.moveLeft(value.toInt());
    } else if (line.startsWith(QLatin1String("Y="))) {
      place.moveTop(value.toInt());
    } else if (line.startsWith(QLatin1String("WIDTH="))) {
      place.setWidth(value.toInt());
    } else if (line.startsWith(QLatin1String("HEIGHT="))) {
      place.setHeight(value.toInt());
    }
  }
  return place;
}

QByteArray file_bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(RealWindowLayout, TheSizeAndPlaceGivenInOneRunAreWhereTheNextOpens) {
  xvfb::XServer x;
  ASSERT_TRUE(x.ok()) << x.error().toStdString();
  const QRect moved(140, 70, 1320, 860);
  QByteArray settings;
  {
    xvfb::ProgramRun first(x);
    first.write_config(QStringLiteral("tour.json"), R"({"visto": true})");
    ASSERT_TRUE(first.start()) << first.error().toStdString();
    const QString id = QString::number(first.window());
    // Without a window manager the X server moves and sizes the window at once, as a user's
    // drag would through one.
    ASSERT_TRUE(x.run(QStringLiteral("xdotool"),
                      {QStringLiteral("windowsize"), id, QString::number(moved.width()),
                       QString::number(moved.height())}));
    ASSERT_TRUE(
        x.run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), id,
                                          QString::number(moved.x()), QString::number(moved.y())}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return geometry_of(x, first.window()) == moved; }, 10000))
        << geometry_of(x, first.window()).width();
    // The program's own view of the move arrives with the X server's notice of it.
    QTest::qWait(500);
    ASSERT_TRUE(x.close_request(first.window()));
    int status = -1;
    ASSERT_TRUE(first.wait_for_exit(30s, &status)) << first.output().toStdString();
    EXPECT_EQ(status, 0);
    settings = file_bytes(QDir(first.config_dir()).filePath(QString::fromLatin1(SETTINGS_JSON)));
    ASSERT_TRUE(settings.contains("\"window_geometry\": \"")) << settings.toStdString();
  }

  xvfb::ProgramRun second(x);
  second.write_config(QStringLiteral("tour.json"), R"({"visto": true})");
  second.write_config(QString::fromLatin1(SETTINGS_JSON), settings);
  ASSERT_TRUE(second.start()) << second.error().toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return geometry_of(x, second.window()) == moved; }, 10000))
      << geometry_of(x, second.window()).x() << "," << geometry_of(x, second.window()).y() << " "
      << geometry_of(x, second.window()).width() << "x" << geometry_of(x, second.window()).height();
  EXPECT_FALSE(x.screenshot(second.window(), QStringLiteral("layout_restored.png")).isNull());
}

}  // namespace
}  // namespace cadrilumen::ui
