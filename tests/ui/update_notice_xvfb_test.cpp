// The update notice end to end: the whole main window under a real X server (Xvfb), its
// start-up check against a local HTTPS server with a throwaway certificate authority (the
// update-check tests' server), run in update_notice_probe.
#include "local_update_server.h"
#include "media/filters.h"
#include "theme/theme.h"
#include "xvfb_harness.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;

namespace cadrilumen::ui {
namespace {

using fixtures::HttpsTestServer;
using namespace std::chrono_literals;

const QString MANIFEST = fixtures::MANIFEST_PATH;

class RealWindowUpdateNotice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << x.error().toStdString();
    ca_file = QDir(appdata.path()).filePath(QStringLiteral("ca.pem"));
    QFile ca(ca_file);
    ASSERT_TRUE(ca.open(QIODevice::WriteOnly));
    ca.write(fixtures::test_certificates().ca);
    ca.close();
    // The tour has been seen: only the notice may open a window.
    const QString config = QDir(appdata.path()).filePath(QStringLiteral("CadriLumen Editor"));
    ASSERT_TRUE(QDir().mkpath(config));
    QFile tour(QDir(config).filePath(QStringLiteral("tour.json")));
    ASSERT_TRUE(tour.open(QIODevice::WriteOnly));
    tour.write(R"({"visto": true})");
  }

  static std::unique_ptr<HttpsTestServer> serving(const QByteArray& manifest) {
    return fixtures::serving_manifest(manifest);
  }

  // Starts the probe and returns its one outcome line split into words; empty on failure.
  QStringList run_probe(const QString& url) {
    QProcessEnvironment environment = x.environment();
    environment.insert(QStringLiteral("APPDATA"), appdata.path());
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    x.start(probe, QStringLiteral(UPDATE_NOTICE_PROBE), {url, ca_file}, environment);
    if (!probe.waitForStarted(10000)) {
      return {};
    }
    // The check starts four seconds in; the local server answers at once.
    for (int waited = 0; !probe.canReadLine() && waited < 60; ++waited) {
      if (!probe.waitForReadyRead(1000) && probe.state() == QProcess::NotRunning) {
        break;
      }
    }
    return QString::fromUtf8(probe.readLine()).trimmed().split(QLatin1Char(' '));
  }

  void TearDown() override {
    if (probe.state() != QProcess::NotRunning) {
      probe.closeWriteChannel();
      if (!probe.waitForFinished(10000)) {
        probe.kill();
        probe.waitForFinished(5000);
      }
    }
  }

  xvfb::XServer x;
  QTemporaryDir appdata;
  QString ca_file;
  QProcess probe;
};

TEST_F(RealWindowUpdateNotice, NoticeAppearsFourSecondsAfterStart) {
  const auto server =
      serving(R"({"version": "1.2.0", "url": "https://exemplo.com/CadriLumen-1.2.0.exe",
                  "notas": ["Molduras novas", "Prévia mais rápida"], "obrigatoria": false})");
  const QStringList outcome = run_probe(server->url(MANIFEST));
  ASSERT_EQ(outcome.value(0), QStringLiteral("shown")) << outcome.join(u' ').toStdString();
  ASSERT_EQ(outcome.size(), 5);
  // Never before the window's four-second timer; well before the check's own time-out.
  EXPECT_GE(outcome[1].toLongLong(), 4000);
  EXPECT_LT(outcome[1].toLongLong(), 4000 + 8000);
  EXPECT_EQ(outcome[3], QStringLiteral("0")) << "error lines in the console";
  EXPECT_EQ(server->requests().size(), 1);

  // The notice as the X server shows it: its download button in the accent colour.
  const QImage shot =
      x.screenshot(outcome[2].toULongLong(), QStringLiteral("update_notice_real.png"));
  ASSERT_FALSE(shot.isNull());
  EXPECT_GT(shot.width(), 400);
  bool accent = false;
  for (int y = shot.height() / 2; y < shot.height() && !accent; ++y) {
    accent = shot.pixelColor(shot.width() / 3, y) == QColor(theme::ACCENT);
  }
  EXPECT_TRUE(accent) << "no \"Baixar agora\" button in the lower half";

  // Centred across the main window, a third of the way down.
  const qulonglong main_window = outcome[4].toULongLong();
  const QPoint inside = x.window_origin(main_window);
  ASSERT_NE(inside, QPoint(-1, -1));
  const QImage main_shot = x.screenshot(main_window, QStringLiteral("update_notice_window.png"));
  ASSERT_FALSE(main_shot.isNull());
  EXPECT_EQ(x.window_origin(outcome[2].toULongLong()),
            inside + QPoint(floor_div(main_shot.width() - shot.width(), 2),
                            floor_div(main_shot.height() - shot.height(), 3)));

  probe.closeWriteChannel();
  ASSERT_TRUE(probe.waitForFinished(10000));
  EXPECT_EQ(probe.exitCode(), 0);
}

TEST_F(RealWindowUpdateNotice, StoppedServerShowsNothingAndLogsNoError) {
  QString url;
  {
    const auto server = serving("{}");
    url = server->url(MANIFEST);
  }  // stopped: nothing listens on its port any more
  const QStringList outcome = run_probe(url);
  ASSERT_EQ(outcome.value(0), QStringLiteral("none")) << outcome.join(u' ').toStdString();
  ASSERT_EQ(outcome.size(), 4);
  EXPECT_GE(outcome[1].toLongLong(), 4000);
  EXPECT_EQ(outcome[2], QStringLiteral("0")) << "error lines in the console";
  EXPECT_EQ(outcome[3], QStringLiteral("0")) << "windows besides the main one";
  ASSERT_TRUE(probe.waitForFinished(10000));
  EXPECT_EQ(probe.exitCode(), 0);
}

// The real program's first start: the tour comes up in the main window's bottom-right corner.
TEST(RealWindowTour, FirstStartShowsTheTourInTheCorner) {
  xvfb::XServer x;
  ASSERT_TRUE(x.ok()) << x.error().toStdString();
  xvfb::ProgramRun app(x);
  ASSERT_TRUE(app.start()) << app.error().toStdString();
  const QPoint origin = x.window_origin(app.window());
  ASSERT_NE(origin, QPoint(-1, -1));
  // The tour's right border, 28 px inside the window's right edge, halfway up its last 100 px.
  const QPoint border = origin + QPoint(1500 - 28 - 1, 920 - 28 - 100);
  EXPECT_TRUE(x.wait_for_pixel(border, QColor(theme::ACCENT_2), 20s));
  EXPECT_FALSE(x.screenshot(app.window(), QStringLiteral("tour_real.png")).isNull());
  EXPECT_FALSE(QFile::exists(QDir(app.config_dir()).filePath(QStringLiteral("tour.json"))))
      << "only ending the tour marks it as seen";
}

}  // namespace
}  // namespace cadrilumen::ui
