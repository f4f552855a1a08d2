// A whole run on the real window under a real X server (Xvfb) with the machine's ffmpeg: three
// generated clips, a frame picture, a text watermark, the start, its sub-folder prompt, the end;
// then a run cancelled in the middle. The test starts an X server and runs its own second half
// (the RealRunOnX case) as a client of it, where the window is shown on the X server and driven
// with Qt Test's input events; screenshots are read from the X server's pixels.
#include "fixtures.h"
#include "scoped_config.h"
#include "section_controls.h"
#include "settings/tour_state.h"
#include "theme/theme.h"
#include "ui/main_window.h"
#include "ui/widgets/askname.h"
#include "ui/widgets/basics.h"
#include "ui/widgets/console.h"
#include "ui/widgets/videolist.h"
#include "window_checks.h"
#include "xvfb_harness.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace cadrilumen::ui {
namespace {

constexpr char CHILD_FLAG[] = "CL_RUN_ON_X";

// The window's pixels as the X server shows them, saved under `name` in the screenshot folder.
QImage x_screenshot(const QWidget& window, const QString& name) {
  const QString file = QDir(xvfb::screenshot_dir()).filePath(name);
  QProcess shot;
  shot.start(xvfb::xshot_path(), {file, QString::number(window.winId())});
  if (!shot.waitForFinished(20000) || shot.exitCode() != 0) {
    return {};
  }
  return QImage(file);
}

// Every file below `folder`, hidden ones included, relative to it.
QStringList files_below(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    files.append(QDir(folder).relativeFilePath(it.next()));
  }
  files.sort();
  return files;
}

void click(QWidget* widget) {
  QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Types `name` into the next sub-folder prompt and presses Enter there.
void answer_prompt_by_keys(QObject* context, const QString& name) {
  test::when_shown(
      context, [] { return qobject_cast<AskName*>(QApplication::activeModalWidget()); },
      [name](QWidget* widget) {
        auto* dialog = static_cast<AskName*>(widget);
        QLineEdit* entry = dialog->entry();
        entry->selectAll();
        QTest::keyClicks(entry, name);
        QTest::keyClick(entry, Qt::Key_Return);
      });
}

TEST(RealRun, ThreeClipsRenderedAndARunCancelledOnTheRealWindowUnderX) {
  xvfb::XServer x;
  ASSERT_TRUE(x.ok()) << x.error().toStdString();
  QProcess child;
  QProcessEnvironment env = x.environment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QString::fromLatin1(CHILD_FLAG), QStringLiteral("1"));
  env.insert(QStringLiteral("CL_TEST_BUILD_DIR"), xvfb::build_dir());
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=RealRunOnX.*")});
  ASSERT_TRUE(child.waitForFinished(280000));
  const QString output = QString::fromUtf8(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

TEST(RealRunOnX, Steps) {
  if (qEnvironmentVariableIsEmpty(CHILD_FLAG)) {
    GTEST_SKIP() << "run by RealRun under its X server";
  }
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const fixtures::ScopedConfigDir config;
  marcar_visto();
  theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));

  const QString input = dir.filePath(QStringLiteral("entrada/instagram_@loja"));
  fixtures::ClipOptions clip;
  clip.width = 360;
  clip.height = 640;
  clip.seconds = 1.5;
  for (int i = 1; i <= 3; ++i) {
    fixtures::make_clip(QDir(input).filePath(QStringLiteral("v%1.mp4").arg(i)), clip);
  }
  const QString frame = fixtures::make_frame_png(dir.filePath(QStringLiteral("moldura.png")), 720,
                                                 1280, QRect(60, 200, 600, 840));
  const QString out = dir.filePath(QStringLiteral("saida"));

  AppSettings s;
  s.ffmpeg_dir = QFileInfo(fixtures::system_ffmpeg()).path();
  s.output_dir = out;
  s.session_folder = true;
  s.encoder = QStringLiteral("libx264");
  s.workers = 1;
  save(s);
  MainWindow w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_TRUE(test::encoder_test_done(w));
  w.abrir_console();

  // The folder, as the folder dialog hands it over; the frame and the mark typed.
  test::load_folder(w, dir.filePath(QStringLiteral("entrada")));
  ASSERT_EQ(w.video_list_->selected().size(), 3);
  w._show_section(QStringLiteral("moldura"));
  auto* frame_entry = w.tpl_row_->findChild<QLineEdit*>();
  click(frame_entry);
  QTest::keyClicks(frame_entry, frame);
  QTest::keyClick(frame_entry, Qt::Key_Return);
  ASSERT_EQ(w.canvas_size_, QSize(720, 1280));
  w._show_section(QStringLiteral("marca"));
  click(test::watermark_controls(w).on);
  click(test::watermark_controls(w).kind_text);
  click(test::watermark_controls(w).text);
  QTest::keyClicks(test::watermark_controls(w).text, QStringLiteral("@loja"));
  click(test::watermark_controls(w).over);  // over the frame's art, where it shows
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.sample_frame_.has_value(); }, 20000));

  // Start: the sub-folder prompt answered by keys.
  answer_prompt_by_keys(&w, QStringLiteral("Lote A"));
  click(w.btn_start_);
  ASSERT_TRUE(w._running());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.clip_.isEmpty(); }, 30000));
  QTest::qWait(300);  // a few clip frames drawn
  EXPECT_FALSE(x_screenshot(w, QStringLiteral("run_during.png")).isNull());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w._running() && w.btn_start_->isEnabled(); }, 180000));
  QTest::qWait(200);
  EXPECT_FALSE(x_screenshot(w, QStringLiteral("run_done.png")).isNull());

  const QString run = QDir(out).filePath(QStringLiteral("Lote A"));
  EXPECT_EQ(files_below(run), (QStringList{QStringLiteral("instagram_@loja/v1.mp4"),
                                           QStringLiteral("instagram_@loja/v2.mp4"),
                                           QStringLiteral("instagram_@loja/v3.mp4")}));
  for (const QString& name : files_below(run)) {
    const fixtures::MediaFacts facts = fixtures::media_facts(QDir(run).filePath(name));
    EXPECT_TRUE(facts.ok) << name.toStdString();
    EXPECT_EQ(facts.width, 720) << name.toStdString();
    EXPECT_EQ(facts.height, 1280) << name.toStdString();
    EXPECT_NEAR(facts.duration, 1.5, 0.15) << name.toStdString();
  }
  EXPECT_EQ(w.progress_->status_label()->text(), QStringLiteral("Concluído"));
  const QStringList lines = test::console_texts(*w.console_);
  const auto at = [&](const QString& prefix) {
    for (int i = 0; i < lines.size(); ++i) {
      if (lines.at(i).startsWith(prefix)) {
        return i;
      }
    }
    return -1;
  };
  const int saving = at(QStringLiteral("Salvando em: ") + run);
  const int queued = at(QStringLiteral("Iniciando: 3 vídeo(s)"));
  const int first = at(QStringLiteral("[1/3]"));
  const int third = at(QStringLiteral("[3/3]"));
  ASSERT_GE(saving, 0) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_LT(saving, queued) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_LT(queued, first) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_LT(first, third) << lines.join(QLatin1Char('\n')).toStdString();
  const int end = at(QStringLiteral("Fim: 3 ok, 0 erro, 0 cancelado em "));
  EXPECT_LT(third, end) << lines.join(QLatin1Char('\n')).toStdString();

  // The same run again into another sub-folder, cancelled while the first video renders.
  answer_prompt_by_keys(&w, QStringLiteral("Lote B"));
  click(w.btn_start_);
  ASSERT_TRUE(w._running());
  const QString cancelled = QDir(out).filePath(QStringLiteral("Lote B"));
  const QString marker = QDir(cancelled).filePath(QStringLiteral("instagram_@loja"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return fixtures::count_processes(marker) > 0; }, 30000));
  EXPECT_FALSE(x_screenshot(w, QStringLiteral("run_cancelling.png")).isNull());
  test::answer_next_box(QMessageBox::Yes);
  click(w.btn_cancel_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w._running() && w.btn_start_->isEnabled(); }, 30000));
  QTest::qWait(200);
  EXPECT_FALSE(x_screenshot(w, QStringLiteral("run_cancelled.png")).isNull());
  EXPECT_EQ(fixtures::count_processes(marker), 0);
  // Only whole outputs, if any finished before the cancel: no partial or lock file.
  for (const QString& name : files_below(cancelled)) {
    EXPECT_FALSE(QFileInfo(name).fileName().startsWith(QLatin1Char('.'))) << name.toStdString();
    EXPECT_TRUE(fixtures::media_facts(QDir(cancelled).filePath(name)).ok) << name.toStdString();
  }
  EXPECT_EQ(w.progress_->status_label()->text(), QStringLiteral("Cancelado"));
}

}  // namespace
}  // namespace cadrilumen::ui
