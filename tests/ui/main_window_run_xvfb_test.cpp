// A whole run on the real window under a real X server (Xvfb) with the machine's ffmpeg: three
// generated clips, a frame picture, a text watermark, the start, its sub-folder prompt, the end;
// then a run cancelled in the middle. The test starts an X server and runs its own second half
// (the RealRunOnX case) as a client of it, where the window is shown on the X server and driven
// with Qt Test's input events; screenshots are read from the X server's pixels.
#include "fixtures.h"
#include "opened_urls.h"
#include "scoped_config.h"
#include "section_controls.h"
#include "settings/tour_state.h"
#include "theme/theme.h"
#include "ui/main_window.h"
#include "ui/run_outcome.h"
#include "ui/widgets/askname.h"
#include "ui/widgets/basics.h"
#include "ui/widgets/console.h"
#include "ui/widgets/videolist.h"
#include "window_checks.h"
#include "window_probe.h"
#include "xvfb_harness.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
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
  return xvfb::own_window_screenshot(window.winId(), window.geometry(), name);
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

// What a case run on the X server starts from: a scratch folder, its own settings folder with
// the tour seen, and the dark theme.
struct OnX {
  QTemporaryDir dir;
  fixtures::ScopedConfigDir config;
  OnX() {
    marcar_visto();
    theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
  }
};

// Shows the window and waits until it is exposed and its encoder test is done.
bool shown(MainWindow& w) {
  w.show();
  return QTest::qWaitForWindowExposed(&w) && test::encoder_test_done(w);
}

// Types the frame picture's path into its entry and confirms it with Enter.
void type_frame(MainWindow& w, const QString& frame) {
  auto* frame_entry = test::frame_controls(w).frame->findChild<QLineEdit*>();
  click(frame_entry);
  QTest::keyClicks(frame_entry, frame);
  QTest::keyClick(frame_entry, Qt::Key_Return);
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

// Runs the cases of `suite` in a child of this test program, a client of a fresh X server.
void run_on_x(const char* suite) {
  xvfb::XServer x;
  ASSERT_TRUE(x.ok()) << x.error().toStdString();
  QProcess child;
  QProcessEnvironment env = x.environment();
  env.insert(QString::fromLatin1(CHILD_FLAG), QStringLiteral("1"));
  env.insert(QStringLiteral("CL_TEST_BUILD_DIR"), xvfb::build_dir());
  child.setProcessChannelMode(QProcess::MergedChannels);
  x.start(child, QCoreApplication::applicationFilePath(),
          {QStringLiteral("--gtest_filter=%1.*").arg(QLatin1StringView(suite))}, env);
  ASSERT_TRUE(child.waitForFinished(280000));
  const QString output = QString::fromUtf8(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

TEST(RealRun, ThreeClipsRenderedAndARunCancelledOnTheRealWindowUnderX) {
  run_on_x("RealRunOnX");
}

TEST(RealRun, EachVideosOutcomeInTheListOnTheRealWindowUnderX) {
  run_on_x("StatusOnX");
}

TEST(RealRun, AVideoTickedOnlyThroughAccessibilityIsRenderedOnTheRealWindowUnderX) {
  run_on_x("AccessibleTickOnX");
}

// Two clips, none ticked by "Nenhum", then one ticked only through its tick box's accessibility
// "Toggle" action, as a screen reader or an automation tool does: that one is rendered, the
// other is not.
TEST(AccessibleTickOnX, Steps) {
  if (qEnvironmentVariableIsEmpty(CHILD_FLAG)) {
    GTEST_SKIP() << "run by RealRun under its X server";
  }
  const OnX on_x;
  const QTemporaryDir& dir = on_x.dir;
  ASSERT_TRUE(dir.isValid());
  const QString input = dir.filePath(QStringLiteral("entrada"));
  fixtures::ClipOptions clip;
  clip.width = 180;
  clip.height = 320;
  clip.seconds = 1.0;
  const QString ticked = fixtures::make_clip(QDir(input).filePath(QStringLiteral("a.mp4")), clip);
  fixtures::make_clip(QDir(input).filePath(QStringLiteral("b.mp4")), clip);
  const QString frame = fixtures::make_frame_png(dir.filePath(QStringLiteral("moldura.png")), 360,
                                                 640, QRect(30, 100, 300, 420));
  const QString out = dir.filePath(QStringLiteral("saida"));
  AppSettings s;
  s.ffmpeg_dir = QFileInfo(fixtures::system_ffmpeg()).path();
  s.output_dir = out;
  s.session_folder = false;
  s.encoder = QStringLiteral("libx264");
  s.workers = 1;
  save(s);
  MainWindow w;
  ASSERT_TRUE(shown(w));
  test::load_folder(w, input);
  w._show_section(QStringLiteral("moldura"));
  type_frame(w, frame);
  w._show_section(QStringLiteral("videos"));

  VideoList& list = *test::videos_controls(w).list;
  QPushButton* none = nullptr;
  for (QPushButton* button : list.findChildren<QPushButton*>()) {
    if (button->isVisible() && button->text() == QStringLiteral("Nenhum")) {
      none = button;
    }
  }
  ASSERT_NE(none, nullptr);
  click(none);
  ASSERT_TRUE(list.selected().isEmpty());
  QCheckBox* tick = nullptr;
  for (QCheckBox* box : list.findChildren<QCheckBox*>()) {
    if (box->isVisible() && box->accessibleName() == QStringLiteral("a.mp4")) {
      tick = box;
    }
  }
  ASSERT_NE(tick, nullptr);
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(tick);
  ASSERT_NE(face, nullptr);
  ASSERT_NE(face->actionInterface(), nullptr);
  ASSERT_TRUE(
      face->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
  face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_TRUE(face->state().checked);
  EXPECT_EQ(list.selected(), QStringList{ticked});
  QTest::qWait(200);  // the X server shows the tick
  EXPECT_FALSE(x_screenshot(w, QStringLiteral("accessible_tick.png")).isNull());

  click(test::probe(w).btn_start());
  ASSERT_TRUE(test::start_over(w));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !w._running() && test::probe(w).btn_start()->isEnabled(); }, 180000));
  EXPECT_EQ(files_below(out), QStringList{QStringLiteral("a.mp4")});
  const fixtures::MediaFacts facts =
      fixtures::media_facts(QDir(out).filePath(QStringLiteral("a.mp4")));
  EXPECT_TRUE(facts.ok);
  EXPECT_EQ(facts.width, 360);
  EXPECT_EQ(facts.height, 640);
  EXPECT_NEAR(facts.duration, 1.0, 0.15);
  EXPECT_EQ(test::probe(w).progress()->status_label()->text(), QStringLiteral("Concluído"));
}

// A short clip, a long one and a file that is no video, at one worker: while the long one
// renders its badge says so and the short one's says done; at the end the broken one reads
// failed, with the reason in Portuguese as its accessible description, and the panel names the
// run folder, which "Abrir pasta" opens.
TEST(StatusOnX, Steps) {
  if (qEnvironmentVariableIsEmpty(CHILD_FLAG)) {
    GTEST_SKIP() << "run by RealRun under its X server";
  }
  const OnX on_x;
  const QTemporaryDir& dir = on_x.dir;
  ASSERT_TRUE(dir.isValid());

  const QString input = dir.filePath(QStringLiteral("entrada"));
  fixtures::ClipOptions clip;
  clip.width = 180;
  clip.height = 320;
  clip.seconds = 1.0;
  const QString short_clip =
      fixtures::make_clip(QDir(input).filePath(QStringLiteral("a_curto.mp4")), clip);
  clip.seconds = 40.0;
  const QString long_clip =
      fixtures::make_clip(QDir(input).filePath(QStringLiteral("b_longo.mp4")), clip);
  const QString broken = QDir(input).filePath(QStringLiteral("c_quebrado.mp4"));
  {
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, '\x5a'));
  }
  const QString frame = fixtures::make_frame_png(dir.filePath(QStringLiteral("moldura.png")), 360,
                                                 640, QRect(30, 100, 300, 420));
  AppSettings s;
  s.ffmpeg_dir = QFileInfo(fixtures::system_ffmpeg()).path();
  s.output_dir = dir.filePath(QStringLiteral("saida"));
  s.session_folder = false;
  s.encoder = QStringLiteral("libx264");
  s.workers = 1;
  save(s);
  MainWindow w;
  ASSERT_TRUE(shown(w));
  test::load_folder(w, input);
  ASSERT_EQ(test::videos_controls(w).list->selected().size(), 3);
  w._show_section(QStringLiteral("moldura"));
  type_frame(w, frame);
  w._show_section(QStringLiteral("videos"));

  VideoList& list = *test::videos_controls(w).list;
  click(test::probe(w).btn_start());
  ASSERT_TRUE(test::start_over(w));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return list.badge_text(short_clip) == QStringLiteral("concluído") &&
               list.badge_text(long_clip).endsWith(QLatin1Char('%'));
      },
      120000))
      << list.badge_text(short_clip).toStdString() << " / "
      << list.badge_text(long_clip).toStdString();
  EXPECT_EQ(list.badge_text(broken), QStringLiteral("na fila"));
  EXPECT_TRUE(list.status_description(long_clip).startsWith(QStringLiteral("renderizando ")));
  QTest::qWait(300);  // the X server shows the new badges
  EXPECT_FALSE(x_screenshot(w, QStringLiteral("status_during.png")).isNull());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !w._running() && test::probe(w).btn_start()->isEnabled(); }, 180000));
  QTest::qWait(200);
  EXPECT_FALSE(x_screenshot(w, QStringLiteral("status_done.png")).isNull());

  EXPECT_EQ(list.badge_text(long_clip), QStringLiteral("concluído"));
  EXPECT_EQ(list.badge_text(broken), QStringLiteral("falhou"));
  QCheckBox* broken_tick = nullptr;
  for (QCheckBox* tick : list.findChildren<QCheckBox*>()) {
    if (tick->isVisible() && tick->accessibleName() == QStringLiteral("c_quebrado.mp4")) {
      broken_tick = tick;
    }
  }
  ASSERT_NE(broken_tick, nullptr);
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(broken_tick);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->text(QAccessible::Description),
            QStringLiteral("o arquivo não é um vídeo que o ffmpeg consiga ler (corrompido ou "
                           "incompleto)"));
  EXPECT_EQ(test::probe(w).progress()->status_label()->text(),
            QStringLiteral("Concluído com falhas"));
  ASSERT_TRUE(test::probe(w).run_outcome()->isVisible());
  EXPECT_EQ(test::probe(w).run_outcome()->folder(), s.output_dir);
  auto* folder_line =
      test::probe(w).run_outcome()->findChild<QLabel*>(QStringLiteral("run_folder"));
  ASSERT_NE(folder_line, nullptr);
  QAccessibleInterface* line = QAccessible::queryAccessibleInterface(folder_line);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(QAccessible::Name),
            QStringLiteral("Pasta de saída: ") + QDir::toNativeSeparators(s.output_dir));
  {
    test::OpenedUrls opened;
    click(test::probe(w).run_outcome()->findChild<QPushButton*>(QStringLiteral("run_folder_open")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.folders.isEmpty(); }, 10000));
    EXPECT_EQ(opened.existing, QStringList{s.output_dir});
  }
  // The ffmpeg line stays in the console.
  EXPECT_TRUE(test::console_texts(*test::probe(w).console())
                  .join(QLatin1Char('\n'))
                  .contains(QStringLiteral("Invalid data found when processing input")));
}

TEST(RealRunOnX, Steps) {
  if (qEnvironmentVariableIsEmpty(CHILD_FLAG)) {
    GTEST_SKIP() << "run by RealRun under its X server";
  }
  ASSERT_EQ(QGuiApplication::platformName(), xvfb::client_platform());
  const OnX on_x;
  const QTemporaryDir& dir = on_x.dir;
  ASSERT_TRUE(dir.isValid());

  const QString input = dir.filePath(QStringLiteral("entrada/instagram_@loja"));
  fixtures::ClipOptions clip;
  clip.width = 360;
  clip.height = 640;
  // Long enough that the batch is still running once the cancel's question is answered: under
  // Wine the question's window takes a while to show, and the encodes are quick.
  clip.seconds = 15;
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
  ASSERT_TRUE(shown(w));
  w.abrir_console();

  // The folder, as the folder dialog hands it over; the frame and the mark typed.
  test::load_folder(w, dir.filePath(QStringLiteral("entrada")));
  ASSERT_EQ(test::videos_controls(w).list->selected().size(), 3);
  w._show_section(QStringLiteral("moldura"));
  type_frame(w, frame);
  ASSERT_EQ(test::frame_section(w).canvas_size(), QSize(720, 1280));
  w._show_section(QStringLiteral("marca"));
  click(test::watermark_controls(w).on);
  click(test::watermark_controls(w).kind_text);
  click(test::watermark_controls(w).text);
  QTest::keyClicks(test::watermark_controls(w).text, QStringLiteral("@loja"));
  click(test::watermark_controls(w).over);  // over the frame's art, where it shows
  ASSERT_TRUE(QTest::qWaitFor([&] { return test::probe(w).sample_frame().has_value(); }, 20000));

  // Start: the sub-folder prompt answered by keys.
  answer_prompt_by_keys(&w, QStringLiteral("Lote A"));
  click(test::probe(w).btn_start());
  ASSERT_TRUE(test::start_over(w));
  ASSERT_TRUE(w._running());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !test::probe(w).clip().isEmpty(); }, 30000));
  QTest::qWait(300);  // a few clip frames drawn
  EXPECT_FALSE(x_screenshot(w, QStringLiteral("run_during.png")).isNull());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !w._running() && test::probe(w).btn_start()->isEnabled(); }, 180000));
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
    EXPECT_NEAR(facts.duration, clip.seconds, 0.15) << name.toStdString();
  }
  EXPECT_EQ(test::probe(w).progress()->status_label()->text(), QStringLiteral("Concluído"));
  const QStringList lines = test::console_texts(*test::probe(w).console());
  const auto at = [&](const QString& prefix) {
    for (int i = 0; i < lines.size(); ++i) {
      if (lines.at(i).startsWith(prefix)) {
        return i;
      }
    }
    return -1;
  };
  // The console names the folder as the platform spells it.
  const int saving = at(QStringLiteral("Salvando em: ") + QDir::toNativeSeparators(run));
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
  click(test::probe(w).btn_start());
  ASSERT_TRUE(test::start_over(w));
  ASSERT_TRUE(w._running());
  const QString cancelled = QDir(out).filePath(QStringLiteral("Lote B"));
  const QString marker = QDir(cancelled).filePath(QStringLiteral("instagram_@loja"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return fixtures::count_processes(marker) > 0; }, 30000));
  EXPECT_FALSE(x_screenshot(w, QStringLiteral("run_cancelling.png")).isNull());
  test::answer_next_box(QMessageBox::Yes);
  click(test::probe(w).btn_cancel());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !w._running() && test::probe(w).btn_start()->isEnabled(); }, 30000));
  QTest::qWait(200);
  EXPECT_FALSE(x_screenshot(w, QStringLiteral("run_cancelled.png")).isNull());
  EXPECT_EQ(fixtures::count_processes(marker), 0);
  // Only whole outputs, if any finished before the cancel: no partial or lock file.
  for (const QString& name : files_below(cancelled)) {
    EXPECT_FALSE(QFileInfo(name).fileName().startsWith(QLatin1Char('.'))) << name.toStdString();
    EXPECT_TRUE(fixtures::media_facts(QDir(cancelled).filePath(name)).ok) << name.toStdString();
  }
  EXPECT_EQ(test::probe(w).progress()->status_label()->text(), QStringLiteral("Cancelado"))
      << test::console_texts(*test::probe(w).console()).join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace cadrilumen::ui
