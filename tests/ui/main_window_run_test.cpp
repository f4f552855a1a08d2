// The run control of the main window offscreen, driven as the user drives it with the boxes
// answered from the test: every refusal before a run, the run's sub-folder, the question about
// videos already rendered, pause and cancel; and the same render from both doors: the ffmpeg
// commands the window's run starts equal, argument for argument, those that
// `cadrilumen-editor render --dry-run --json` prints for the same choices.
#include "ui/main_window.h"
#include "window_probe.h"

#include "fixtures.h"
#include "media/encoders.h"
#include "media/library.h"
#include "media/textmark.h"
#include "outcome_fakes.h"
#include "run/run_plan.h"
#include "scoped_config.h"
#include "screenshot.h"
#include "section_controls.h"
#include "settings/tour_state.h"
#include "theme/theme.h"
#include "ui/run_outcome.h"
#include "ui/widgets/askname.h"
#include "ui/widgets/basics.h"
#include "ui/widgets/console.h"
#include "ui/widgets/framelib.h"
#include "ui/widgets/videolist.h"
#include "window_checks.h"
#include "window_input.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace cadrilumen::ui {
namespace {

using test::BoxSeen;

class MainWindowRunTest : public test::WindowFixture<MainWindow> {
 public:
  // A window on `tools` with an output folder, the per-edit folder off, and libx264.
  MainWindow& open(const QString& tools, bool per_edit = false) {
    AppSettings s;
    s.ffmpeg_dir = tools;
    s.output_dir = path(QStringLiteral("saida"));
    s.session_folder = per_edit;
    s.encoder = encoders::CPU().id;
    s.workers = 1;
    save(s);
    window_ = test::shown_window();
    EXPECT_TRUE(ConfigProbe::tools(*window_).has_value());
    EXPECT_TRUE(test::encoder_test_done(*window_));
    return *window_;
  }
  MainWindow& fake_window(bool per_edit = false) {
    return open(test::fake_ffmpeg_tools(path(QStringLiteral("tools"))), per_edit);
  }

  // `count` small clips in `folder`, loaded into the window (all selected).
  QStringList load_clips(MainWindow& w, const QString& folder, int count, double seconds = 0.4) {
    fixtures::ClipOptions clip;
    clip.width = 180;
    clip.height = 320;
    clip.seconds = seconds;
    QStringList clips;
    for (int i = 1; i <= count; ++i) {
      clips.append(
          fixtures::make_clip(QDir(folder).filePath(QStringLiteral("v%1.mp4").arg(i)), clip));
    }
    test::load_folder(w, folder);
    EXPECT_EQ(test::videos_controls(w).list->selected().size(), count);
    return clips;
  }

  // A frame of 360 × 640 with a transparent window, picked and analysed.
  QString pick_frame(MainWindow& w, const QString& name = QStringLiteral("moldura.png")) {
    const QString frame = fixtures::make_frame_png(path(name), 360, 640, QRect(30, 100, 300, 420));
    test::enter_path(test::frame_controls(w).frame, frame);
    return frame;
  }

  void text_mark(MainWindow& w, const QString& text) {
    if (!test::watermark_controls(w).on->isChecked()) {
      test::watermark_controls(w).on->click();
    }
    test::watermark_controls(w).kind_text->click();
    test::watermark_controls(w).text->setText(text);
  }

  // Starts and returns the box the start showed (answered with OK), empty when none showed.
  BoxSeen start_expecting_box(MainWindow& w) {
    BoxSeen seen;
    QObject scope;  // a start without a box leaves no watch behind
    test::answer_next_box(QMessageBox::Ok, &seen, &scope);
    w._start();
    EXPECT_TRUE(test::start_over(w));
    return seen;
  }

  // Starts and expects the refusal of an output folder inside `input`, before any runner.
  void expect_output_inside_refused(MainWindow& w, const QString& input) {
    const BoxSeen seen = start_expecting_box(w);
    const QString reason = QStringLiteral(
                               "A pasta de saída fica dentro da entrada %1; os vídeos "
                               "prontos seriam lidos de novo como entrada.")
                               .arg(QDir::toNativeSeparators(input));
    EXPECT_EQ(seen.title, QStringLiteral("Pasta de saída"));
    EXPECT_EQ(seen.text,
              reason + QStringLiteral("\n\nEscolha uma pasta de saída fora da pasta dos vídeos."));
    EXPECT_TRUE(test::logged(*test::probe(w).console(), reason, theme::DANGER));
    EXPECT_EQ(test::probe(w).run()->runner(), nullptr);
  }

  // Deletes `file` and waits until its name is gone: Windows lists a deleted file until every
  // handle on it is closed, and the preview's composing may be reading it right then.
  static bool delete_file(const QString& file) {
    return QFile::remove(file) && QTest::qWaitFor([&] { return !QFileInfo::exists(file); }, 10000);
  }

  bool wait_idle(MainWindow& w, int ms = 120000) {
    return QTest::qWaitFor(
        [&] {
          return test::probe(w).run()->runner() && !w._running() &&
                 test::probe(w).btn_start()->isEnabled();
        },
        ms);
  }
};

// ---- Refusals before a run ------------------------------------------------------------------

TEST_F(MainWindowRunTest, AnEmptyOutputFolderIsWarnedBeforeAnEmptySelection) {
  MainWindow& w = fake_window();
  test::enter_path(test::output_controls(w).folder, QString());
  ASSERT_TRUE(test::videos_controls(w).list->selected().isEmpty());
  const BoxSeen seen = start_expecting_box(w);
  EXPECT_EQ(seen.title, QStringLiteral("Pasta de saída"));
  EXPECT_EQ(seen.text, QStringLiteral("Escolha onde salvar os vídeos."));
  EXPECT_EQ(test::probe(w).run()->runner(), nullptr);

  // With an output folder the selection is what is missing.
  test::enter_path(test::output_controls(w).folder, path(QStringLiteral("saida")));
  pick_frame(w);
  const BoxSeen empty = start_expecting_box(w);
  EXPECT_EQ(empty.title, QStringLiteral("Nenhum vídeo selecionado"));
  EXPECT_EQ(empty.text, QStringLiteral("Marque pelo menos um vídeo na lista."));
  EXPECT_EQ(test::probe(w).run()->runner(), nullptr);
}

TEST_F(MainWindowRunTest, EachMissingChoiceShowsItsBoxAndStartsNothing) {
  struct Case {
    const char* name;
    std::function<void(MainWindowRunTest&, MainWindow&)> set_up;
    QString title;
    QString text;
  };
  const std::vector<Case> cases = {
      {"no frame, no mark", [](MainWindowRunTest&, MainWindow&) {}, QStringLiteral("Nada a fazer"),
       QStringLiteral("Escolha uma moldura ou ative a marca d'água antes de renderizar.")},
      {"opaque frame without cut",
       [](MainWindowRunTest& t, MainWindow& w) {
         const QString opaque = fixtures::make_picture(t.path(QStringLiteral("captura.png")), 360,
                                                       640, QColor(40, 40, 40));
         test::enter_path(test::frame_controls(w).frame, opaque);
         // The analysis switched the cut on for the user; the user switched it off again.
         ASSERT_TRUE(test::frame_controls(w).cut->isChecked());
         test::frame_controls(w).cut->click();
       },
       QStringLiteral("A moldura cobriria o vídeo"),
       QStringLiteral("Essa moldura não tem área transparente, então ela taparia o vídeo por "
                      "completo — a saída teria só a imagem da moldura e o áudio.\n\nMarque "
                      "“Recortar a janela na moldura” para o app abrir o buraco do vídeo, ou use "
                      "um PNG já vazado.")},
      {"blank text mark",
       [](MainWindowRunTest& t, MainWindow& w) { t.text_mark(w, QStringLiteral("   ")); },
       QStringLiteral("Marca d'água"), QStringLiteral("Digite o texto da marca d'água.")},
      {"image mark without a file",
       [](MainWindowRunTest& t, MainWindow& w) {
         test::watermark_controls(w).on->click();
         test::enter_path(test::watermark_controls(w).image, t.path(QStringLiteral("sumiu.png")));
       },
       QStringLiteral("Marca d'água"), QStringLiteral("Escolha a imagem da marca d'água.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_.reset();
    MainWindow& w = fake_window();
    load_clips(w, path(QStringLiteral("in_%1").arg(QString::fromLatin1(c.name).left(4))), 1);
    c.set_up(*this, w);
    const BoxSeen seen = start_expecting_box(w);
    EXPECT_EQ(seen.title, c.title);
    EXPECT_EQ(seen.text, c.text);
    EXPECT_EQ(test::probe(w).run()->runner(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("saida"))));
  }
}

// Deleted before the start, or after the start looked at the frame row and before the plan ran
// off the UI thread: either way the run has no frame, not a frame that cannot be read.
TEST_F(MainWindowRunTest, AFrameFileThatVanishedMeansNoFrameWhenTheMarkIsOn) {
  for (const bool while_planned : {false, true}) {
    SCOPED_TRACE(while_planned ? "deleted while the start is planned" : "deleted before the start");
    window_.reset();
    MainWindow& w = fake_window();
    const QString frame = pick_frame(w);
    text_mark(w, QStringLiteral("  @perfil "));
    if (!while_planned) {
      ASSERT_TRUE(delete_file(frame));
    }
    const std::function<PlannedRun()> plan = w._build_render_settings();
    ASSERT_TRUE(plan);
    if (while_planned) {
      ASSERT_TRUE(delete_file(frame));
    }
    const PlannedRun planned = plan();
    ASSERT_FALSE(planned.refused) << planned.refused->message().toStdString();
    ASSERT_TRUE(planned.settings.has_value());
    const RenderSettings& settings = *planned.settings;
    EXPECT_FALSE(settings.frame.has_value());
    ASSERT_TRUE(settings.watermark.has_value());
    // The text drawn beforehand, trimmed, and laid like an image mark.
    EXPECT_EQ(settings.watermark->image, text_watermark_cache_path(QStringLiteral("@perfil")));
    EXPECT_TRUE(QFileInfo(*settings.watermark->image).isFile());
    EXPECT_EQ(settings.output_dir, path(QStringLiteral("saida")));
    EXPECT_EQ(settings.encode.encoder, encoders::CPU().id);
  }
}

// With the mark off nothing would be left to lay over the videos.
TEST_F(MainWindowRunTest, AFrameFileGoneWhileTheStartIsPlannedWithTheMarkOffIsNothingToDo) {
  MainWindow& w = fake_window();
  const QString frame = pick_frame(w);
  const std::function<PlannedRun()> plan = w._build_render_settings();
  ASSERT_TRUE(plan);
  ASSERT_TRUE(delete_file(frame));
  const PlannedRun planned = plan();
  ASSERT_TRUE(planned.refused);
  EXPECT_EQ(planned.refused->kind(), RunInputError::Kind::NothingToDo);
  EXPECT_FALSE(planned.settings.has_value());
}

TEST_F(MainWindowRunTest, AnOutputFolderInsideTheVideosFolderIsRefusedBeforeAnythingRenders) {
  // Outputs there would be listed at the next load, ticked, and framed again.
  struct Case {
    const char* name;
    bool picked;     // the videos dropped as files (no input folder) instead of loaded
    QString output;  // relative to the test folder
  };
  const QString in = QStringLiteral("entrada");
  const std::vector<Case> cases = {
      {"the input folder", false, in},
      {"a folder inside it", false, in + QStringLiteral("/prontos")},
      {"the dropped videos' folder", true, in + QStringLiteral("/sub")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_.reset();
    MainWindow& w = fake_window();
    const QStringList clips = load_clips(w, path(in), 1);
    if (c.picked) {
      const QString moved = path(in + QStringLiteral("/sub/v1.mp4"));
      QDir().mkpath(QFileInfo(moved).path());
      QFile::remove(moved);
      ASSERT_TRUE(QFile::copy(clips.front(), moved));
      test::videos_section(w)._on_arquivos_soltos({moved}, QString());
    }
    pick_frame(w);
    test::enter_path(test::output_controls(w).folder, path(c.output));
    expect_output_inside_refused(w, c.picked ? path(in + QStringLiteral("/sub")) : path(in));
  }
}

// The same folder by another name: the link the file manager makes to a folder (a symbolic
// link; on Windows a junction, which needs no administrator).
TEST_F(MainWindowRunTest, AnOutputFolderBelowALinkToTheVideosFolderIsRefused) {
  const QString in = path(QStringLiteral("entrada"));
  const QString link = path(QStringLiteral("atalho"));
  ASSERT_TRUE(QDir().mkpath(in));
#if defined(Q_OS_WIN)
  ASSERT_EQ(QProcess::execute(QStringLiteral("cmd"),
                              {QStringLiteral("/c"), QStringLiteral("mklink"), QStringLiteral("/J"),
                               QDir::toNativeSeparators(link), QDir::toNativeSeparators(in)}),
            0);
#else
  ASSERT_TRUE(QFile::link(in, link));
#endif
  ASSERT_TRUE(QFileInfo(link).isDir());
  MainWindow& w = fake_window();
  load_clips(w, in, 1);
  pick_frame(w);
  test::enter_path(test::output_controls(w).folder, link + QStringLiteral("/prontos"));
  expect_output_inside_refused(w, in);
}

#if defined(Q_OS_LINUX)
// The folders the half below works in: the videos' folder and a second path to it.
constexpr char BIND_INPUT[] = "CL_TEST_BIND_INPUT";
constexpr char BIND_VIEW[] = "CL_TEST_BIND_VIEW";

// The videos' folder reached a second way that is no link (here a bind mount made in a private
// mount namespace; a junction or a share mapped twice on Windows) is refused as the output of its
// videos, loaded or dropped: its videos would otherwise be offered as "existing outputs" and
// replaced.
TEST_F(MainWindowRunTest, TheVideosFolderReachedThroughABindMountIsRefusedAsTheOutput) {
  if (QProcess::execute(QStringLiteral("unshare"),
                        {QStringLiteral("-rm"), QStringLiteral("mount"), QStringLiteral("--bind"),
                         path(QString()), path(QString())}) != 0) {
    GTEST_SKIP() << "no private mount namespace with bind mounts here (unshare -rm refused)";
  }
  const QString in = path(QStringLiteral("entrada"));
  const QString view = path(QStringLiteral("vista"));
  ASSERT_TRUE(QDir().mkpath(in));
  ASSERT_TRUE(QDir().mkpath(view));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QLatin1StringView(BIND_INPUT), in);
  env.insert(QLatin1StringView(BIND_VIEW), view);
  QProcess child;
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QStringLiteral("unshare"),
              {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
               QStringLiteral("mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\""),
               QStringLiteral("sh"), in, view, QCoreApplication::applicationFilePath(),
               QStringLiteral("--gtest_filter=MainWindowRunTest.ThroughABindMountSteps")});
  ASSERT_TRUE(child.waitForFinished(280000));
  const QString output = QString::fromUtf8(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

TEST_F(MainWindowRunTest, ThroughABindMountSteps) {
  if (qEnvironmentVariableIsEmpty(BIND_VIEW)) {
    GTEST_SKIP() << "run by TheVideosFolderReachedThroughABindMountIsRefusedAsTheOutput inside "
                    "its mount namespace";
  }
  const QString in = qEnvironmentVariable(BIND_INPUT);
  const QString view = qEnvironmentVariable(BIND_VIEW);
  const struct {
    const char* name;
    bool dropped;    // the video dropped as a file instead of its folder loaded
    QString output;  // a path through the second view
  } cases[] = {
      {"the loaded folder", false, view},
      {"a folder inside it", false, QDir(view).filePath(QStringLiteral("prontos"))},
      {"the dropped video's folder", true, view},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window_.reset();
    MainWindow& w = fake_window();
    const QString video = load_clips(w, in, 1).front();
    ASSERT_TRUE(QFileInfo(QDir(view).filePath(QStringLiteral("v1.mp4"))).isFile())
        << "the second path shows the videos' folder";
    const QByteArray before = fixtures::checksum(video);
    if (c.dropped) {
      test::videos_section(w)._on_arquivos_soltos({video}, QString());
    }
    pick_frame(w);
    test::enter_path(test::output_controls(w).folder, c.output);
    expect_output_inside_refused(w, in);
    if (w._running()) {  // refused too late: end the run before it ends the source
      test::answer_next_box(QMessageBox::Yes);
      w._cancel();
      ASSERT_TRUE(wait_idle(w, 30000));
    }
    EXPECT_EQ(fixtures::checksum(video), before);
  }
}
#endif

// ---- The run's sub-folder ---------------------------------------------------------------------

TEST_F(MainWindowRunTest, TheTypedSubFolderNameIsCleanedOrReplacedByTheDateTime) {
  // With the per-edit folder on, `_resolve_output` asks for a name and returns the base folder
  // joined with it. It only decides on a path, so one window serves every case.
  MainWindow& w = fake_window(/*per_edit=*/true);
  const QString base = path(QStringLiteral("saida"));
  // The time has a hyphen where a clock has a colon, since Windows does not accept a colon in a
  // file name.
  const QRegularExpression date_time(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}-\\d{2}$"));
  struct Case {
    QString typed;
    QString folder;  // empty: the suggestion
  };
  // Separators and reserved characters each become a hyphen, so "a/b:c?d" gives "a-b-c-d", while
  // blanks at the ends and a final dot are dropped, so "x\y*z." gives "x-y-z". A name of only dots
  // and blanks has nothing left and counts as empty, which brings back the suggested date and
  // time.
  const std::vector<Case> cases = {
      {QString(), QString()},
      {QStringLiteral(" .. . "), QString()},
      {QStringLiteral("a/b:c?d"), QStringLiteral("a-b-c-d")},
      {QStringLiteral("x\\y*z."), QStringLiteral("x-y-z")},
      {QStringLiteral("  Cliente 3  "), QStringLiteral("Cliente 3")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    test::PromptSeen seen;
    test::answer_prompt(&w, c.typed, &seen);
    const std::optional<QString> destination = w._resolve_output(base);
    EXPECT_EQ(seen.title, QStringLiteral("Pasta desta edição"));
    EXPECT_TRUE(date_time.match(seen.initial).hasMatch()) << seen.initial.toStdString();
    ASSERT_TRUE(destination.has_value());
    // The result is always a direct child of the base: a typed slash must not open a second level.
    EXPECT_EQ(QFileInfo(*destination).path(), base);
    const QString folder = QFileInfo(*destination).fileName();
    if (c.folder.isEmpty()) {
      EXPECT_TRUE(date_time.match(folder).hasMatch()) << folder.toStdString();
    } else {
      EXPECT_EQ(folder, c.folder);
    }
  }
  // Cancelled: no run.
  test::answer_prompt(&w, std::nullopt);
  EXPECT_FALSE(w._resolve_output(base).has_value());
  // Nothing is created before the run.
  EXPECT_FALSE(QFileInfo::exists(base));
}

TEST_F(MainWindowRunTest, AnExistingSubFolderWithFilesIsOnlyUsedAfterAYes) {
  MainWindow& w = fake_window(/*per_edit=*/true);
  const QString base = path(QStringLiteral("saida"));
  QDir().mkpath(QDir(base).filePath(QStringLiteral("vazia")));
  QDir().mkpath(QDir(base).filePath(QStringLiteral("cheia")));
  // The file has no bytes at all, yet it is enough to make the folder count as one with files.
  QFile file(QDir(base).filePath(QStringLiteral("cheia/a.mp4")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();

  // An empty folder is used without a question.
  test::answer_prompt(&w, QStringLiteral("vazia"));
  // No box answer is set up here, so a question would find nobody to answer it.
  EXPECT_EQ(w._resolve_output(base), QDir(base).filePath(QStringLiteral("vazia")));

  for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
    BoxSeen seen;
    // Two answers are needed for one call: the name prompt comes first, then the question that the
    // name gives rise to.
    test::answer_prompt(&w, QStringLiteral("cheia"));
    test::answer_next_box(answer, &seen);
    const std::optional<QString> destination = w._resolve_output(base);
    EXPECT_EQ(seen.title, QStringLiteral("Pasta já existe"));
    EXPECT_EQ(seen.text, QStringLiteral("Já existe uma pasta “cheia” com arquivos dentro.\n\n"
                                        "Continuar mesmo assim? Arquivos de mesmo nome podem ser "
                                        "sobrescritos."));
    if (answer == QMessageBox::No) {
      EXPECT_FALSE(destination.has_value());
    } else {
      EXPECT_EQ(destination, QDir(base).filePath(QStringLiteral("cheia")));
    }
  }
}

// ---- Videos already rendered, a real run ------------------------------------------------------

TEST_F(MainWindowRunTest, AllAlreadyRenderedAsksAndYesRendersThemAgain) {
  MainWindow& w = open(QFileInfo(fixtures::system_ffmpeg()).path());
  const QStringList clips = load_clips(w, path(QStringLiteral("entrada")), 2);
  pick_frame(w);
  const QString out = path(QStringLiteral("saida"));
  QDir().mkpath(out);
  for (const QString& name : {QStringLiteral("v1.mp4"), QStringLiteral("v2.mp4")}) {
    QFile old(QDir(out).filePath(name));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("antigo");
  }
  const QString question = QStringLiteral(
      "2 de 2 vídeo(s) já existem na pasta de saída.\n\n"
      "SIM — editar de novo, sobrescrevendo os antigos\n"
      "NÃO — pular esses e processar só o resto\nCANCELAR — não fazer nada");

  BoxSeen cancelled;
  test::answer_next_box(QMessageBox::Cancel, &cancelled);
  w._start();
  ASSERT_TRUE(test::start_over(w));
  EXPECT_EQ(cancelled.title, QStringLiteral("Vídeos já editados"));
  EXPECT_EQ(cancelled.text, question);
  EXPECT_EQ(test::probe(w).run()->runner(), nullptr);

  BoxSeen nothing;
  test::answer_next_box(QMessageBox::No);
  test::answer_next_box(QMessageBox::Ok, &nothing);
  w._start();
  ASSERT_TRUE(test::start_over(w));
  EXPECT_EQ(nothing.title, QStringLiteral("Nada a fazer"));
  EXPECT_EQ(nothing.text, QStringLiteral("Todos os vídeos selecionados já foram editados."));
  EXPECT_EQ(test::probe(w).run()->runner(), nullptr);

  test::answer_next_box(QMessageBox::Yes);
  w._start();
  ASSERT_TRUE(test::start_over(w));
  ASSERT_NE(test::probe(w).run()->runner(), nullptr);
  EXPECT_FALSE(test::probe(w).btn_start()->isEnabled());
  EXPECT_EQ(test::probe(w).preview_seq(), clips);
  EXPECT_EQ(test::output_controls(w).section->last_output(), out);
  ASSERT_TRUE(wait_idle(w));
  for (const QString& name : {QStringLiteral("v1.mp4"), QStringLiteral("v2.mp4")}) {
    const fixtures::MediaFacts facts = fixtures::media_facts(QDir(out).filePath(name));
    EXPECT_TRUE(facts.ok) << name.toStdString();
    EXPECT_EQ(facts.width, 360);
    EXPECT_EQ(facts.height, 640);
  }
  const QStringList lines = test::console_texts(*test::probe(w).console());
  const auto again = lines.indexOf(QStringLiteral("Reeditando 2 vídeo(s) já processado(s)."));
  const auto saving =
      lines.indexOf(QStringLiteral("Salvando em: ") + QDir::toNativeSeparators(out));
  ASSERT_GE(again, 0);
  EXPECT_GT(saving, again);
  EXPECT_TRUE(test::logged(*test::probe(w).console(), lines.at(again), theme::WARN));
  EXPECT_TRUE(test::logged(*test::probe(w).console(), lines.at(saving), theme::ACCENT_2));
}

// ---- While a start is planned -------------------------------------------------------------------

TEST_F(MainWindowRunTest, WhileTheStartIsPlannedTheWindowAnswersAndClosingDropsThePlan) {
  for (const bool destroyed : {false, true}) {
    SCOPED_TRACE(destroyed ? "destroyed" : "closed");
    window_.reset();
    MainWindow& w = fake_window();
    load_clips(w, path(QStringLiteral("entrada")), 1);
    // An animated mark is probed by ffprobe while the start is planned: this one waits.
    const QString mark = fixtures::make_animation(path(QStringLiteral("marca.gif")), 32, 32);
    test::watermark_controls(w).on->click();
    test::watermark_controls(w).kind_image->click();
    test::enter_path(test::watermark_controls(w).image, mark);
    const QString release =
        path(destroyed ? QStringLiteral("release_2") : QStringLiteral("release"));
    const QString probe = fixtures::FakeTool()
                              .wait_for(release)
                              .print(QStringLiteral("{\"streams\": [{\"codec_type\": \"video\", "
                                                    "\"width\": 32, \"height\": 32}]}"))
                              .install(path(QStringLiteral("tools")), QStringLiteral("ffprobe"));

    BoxSeen seen;
    QObject scope;
    test::answer_next_box(QMessageBox::Ok, &seen, &scope);
    w._start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixtures::count_processes(probe) == 1; }, 30000));
    // The window goes on meanwhile; the button keeps its idle state and a second start is
    // nothing.
    EXPECT_TRUE(test::probe(w).starting());
    EXPECT_TRUE(test::probe(w).btn_start()->isEnabled());
    w._start();
    EXPECT_FALSE(w._running());
    EXPECT_EQ(test::probe(w).run()->runner(), nullptr);

    if (destroyed) {
      // The planning's ffprobe goes with the window.
      window_.reset();
      EXPECT_TRUE(QTest::qWaitFor([&] { return fixtures::count_processes(probe) == 0; }, 30000));
    } else {
      // Closed before the planning ends: once it does, nothing is asked and nothing starts.
      w.close();
      EXPECT_FALSE(w.isVisible());
      QFile(release).open(QIODevice::WriteOnly);
      ASSERT_TRUE(test::start_over(w));
      EXPECT_EQ(test::probe(w).run()->runner(), nullptr);
    }
    EXPECT_EQ(seen.title, QString());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("saida"))));
  }
}

// ---- Pause, resume, cancel ----------------------------------------------------------------------

TEST_F(MainWindowRunTest, PauseTogglesItsTextAndTheEndResetsTheButtons) {
  // The fake ffmpeg hangs in every render until it is stopped.
  MainWindow& w = fake_window();
  load_clips(w, path(QStringLiteral("entrada")), 2);
  pick_frame(w);
  EXPECT_FALSE(test::probe(w).btn_pause()->isEnabled());
  EXPECT_FALSE(test::probe(w).btn_cancel()->isEnabled());
  w._toggle_pause();  // idle: nothing
  EXPECT_EQ(test::probe(w).btn_pause()->text(), QStringLiteral("Pausar"));

  test::probe(w).btn_start()->click();
  ASSERT_TRUE(test::start_over(w));
  ASSERT_TRUE(w._running());
  EXPECT_FALSE(test::probe(w).btn_start()->isEnabled());
  EXPECT_TRUE(test::probe(w).btn_pause()->isEnabled());
  EXPECT_TRUE(test::probe(w).btn_cancel()->isEnabled());
  // The render's partial file, hidden beside its output.
  const auto files = [&] {
    return QDir(path(QStringLiteral("saida")))
        .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  };
  const QString hang = path(QStringLiteral("tools/hang"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !files().isEmpty() && fixtures::count_processes(hang) == 1; }, 20000));

  test::probe(w).btn_pause()->click();
  EXPECT_EQ(test::probe(w).btn_pause()->text(), QStringLiteral("Retomar"));
  EXPECT_TRUE(test::probe(w).run()->runner()->is_paused());
  test::probe(w).btn_pause()->click();
  EXPECT_EQ(test::probe(w).btn_pause()->text(), QStringLiteral("Pausar"));
  EXPECT_FALSE(test::probe(w).run()->runner()->is_paused());
  test::probe(w).btn_pause()->click();
  ASSERT_EQ(test::probe(w).btn_pause()->text(), QStringLiteral("Retomar"));

  // Cancel asked, answered no: the batch goes on.
  BoxSeen kept;
  test::answer_next_box(QMessageBox::No, &kept);
  test::probe(w).btn_cancel()->click();
  EXPECT_EQ(kept.title, QStringLiteral("Cancelar renderização"));
  EXPECT_EQ(kept.text, QStringLiteral("Interromper o que está renderizando e descartar a fila?\n\n"
                                      "Os arquivos já concluídos são mantidos.\nPara apenas parar "
                                      "a fila deixando o atual terminar, use Pausar."));
  EXPECT_TRUE(w._running());
  // Yes: the buttons keep their running state until the batch says it finished.
  test::answer_next_box(QMessageBox::Yes);
  test::probe(w).btn_cancel()->click();
  ASSERT_TRUE(wait_idle(w, 30000));
  EXPECT_EQ(test::probe(w).btn_pause()->text(), QStringLiteral("Pausar"));
  EXPECT_FALSE(test::probe(w).btn_pause()->isEnabled());
  EXPECT_FALSE(test::probe(w).btn_cancel()->isEnabled());
  EXPECT_TRUE(test::probe(w).btn_start()->isEnabled());
  EXPECT_EQ(files(), QStringList());
  EXPECT_EQ(fixtures::count_processes(hang), 0);
}

// One worker, a broken clip first and a good one last. Paused while the last one renders: once
// it ends the batch ends as it would have unpaused, the list shows each video's outcome, and
// closing asks nothing.
TEST_F(MainWindowRunTest, PausedDuringTheLastVideoTheBatchEndsAndClosingAsksNothing) {
  const QString tools = path(QStringLiteral("tools"));
  const QString release = path(QStringLiteral("release"));
  fixtures::FakeTool ffmpeg;
  ffmpeg.answers_version_and_encoders(QStringLiteral(" V....D libx264  H.264\n"))
      .when_text(QStringLiteral("quebrado"))
      .print_error(QStringLiteral("a_quebrado.mp4: Invalid data found when processing input\n"))
      .exit(1)
      .when({QStringLiteral("-progress")})
      .write(QStringLiteral("{out}"), QStringLiteral("partial"))
      .print(QStringLiteral("out_time_us=1000000\nprogress=continue\n"))
      .wait_for(release)
      .fill(QStringLiteral("{out}"), 4096)
      .print(QStringLiteral("progress=end\n"))
      .otherwise()
      .exit(1)
      .install(tools, QStringLiteral("ffmpeg"));
  fixtures::fake_tool(tools, QStringLiteral("ffprobe"),
                      QStringLiteral("{\"streams\": [{\"codec_type\": \"video\", \"width\": 720, "
                                     "\"height\": 1280}], \"format\": {\"duration\": \"4.0\"}}"));
  MainWindow& w = open(tools);
  const QString in = path(QStringLiteral("entrada"));
  QDir().mkpath(in);
  const QStringList videos = {QDir(in).filePath(QStringLiteral("a_quebrado.mp4")),
                              QDir(in).filePath(QStringLiteral("b_bom.mp4"))};
  for (const QString& video : videos) {
    QFile file(video);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("video");
  }
  test::load_folder(w, in);
  pick_frame(w);
  ProgressPanel& panel = *test::probe(w).progress();

  QTest::mouseClick(test::probe(w).btn_start(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return panel.current_label()->text() == QStringLiteral("[2] b_bom.mp4") &&
               test::videos_controls(w).list->badge_text(videos[1]) == QStringLiteral("25%");
      },
      30000))
      << panel.current_label()->text().toStdString();
  EXPECT_EQ(test::videos_controls(w).list->badge_text(videos[0]), QStringLiteral("falhou"));
  QTest::mouseClick(test::probe(w).btn_pause(), Qt::LeftButton);
  EXPECT_EQ(test::probe(w).btn_pause()->text(), QStringLiteral("Retomar"));
  EXPECT_EQ(panel.status_label()->text(), QStringLiteral("Pausado"));
  EXPECT_EQ(panel.counter_label()->text(), QStringLiteral("1 / 2"));
  EXPECT_FALSE(test::save_screenshot(panel, QStringLiteral("pause_last_video_paused")).isEmpty());

  QFile(release).open(QIODevice::WriteOnly);
  ASSERT_TRUE(wait_idle(w, 60000));
  EXPECT_FALSE(test::save_screenshot(panel, QStringLiteral("pause_last_video_ended")).isEmpty());
  EXPECT_EQ(panel.status_label()->text(), QStringLiteral("Concluído com falhas"));
  EXPECT_EQ(panel.current_label()->text(), QStringLiteral("1 ok · 1 erro · 0 cancelado"));
  EXPECT_EQ(test::probe(w).btn_pause()->text(), QStringLiteral("Pausar"));
  EXPECT_EQ(test::videos_controls(w).list->badge_text(videos[1]), QStringLiteral("concluído"));
  EXPECT_EQ(test::videos_controls(w).list->status_description(videos[0]),
            QStringLiteral("o arquivo não é um vídeo que o ffmpeg consiga ler (corrompido ou "
                           "incompleto)"));
  EXPECT_TRUE(QFileInfo(path(QStringLiteral("saida/b_bom.mp4"))).isFile());
  // Nothing runs: the window closes without a question. The watch for a box ends with this
  // test, so that it never answers a box of the next one.
  bool asked = false;
  {
    QObject scope;
    test::when_shown(
        &scope, [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
        [&asked](QWidget* box) {
          asked = true;
          static_cast<QMessageBox*>(box)->button(QMessageBox::No)->click();
        });
    EXPECT_TRUE(w.close());
  }
  EXPECT_FALSE(asked);
}

// "Sim" to re-render the existing outputs, then a render that does not finish: "Cancelar" while
// it runs, or an ffmpeg that fails after writing part of its file. Either way the earlier output
// is there afterwards byte for byte, and the partial file is gone.
TEST_F(MainWindowRunTest, AnUnfinishedReRenderKeepsTheEarlierOutput) {
  const auto failing_ffmpeg = [this] {
    const QString tools = path(QStringLiteral("tools_falha"));
    test::fake_ffmpeg_tools(tools);  // its ffprobe; the ffmpeg is replaced here
    fixtures::FakeTool ffmpeg;
    ffmpeg.answers_version_and_encoders(QStringLiteral(" V....D libx264  H.264\n"))
        .when({QStringLiteral("-progress")})
        .write(QStringLiteral("{out}"), QStringLiteral("partial"))
        .print(QStringLiteral("out_time_us=100000\nprogress=continue\n"))
        .print_error(QStringLiteral("Error while encoding: No space left on device\n"))
        .exit(1)
        .otherwise()
        .exit(1)
        .install(tools, QStringLiteral("ffmpeg"));
    return tools;
  };
  const struct {
    const char* name;
    bool cancel;
  } cases[] = {{"cancelled", true}, {"failed", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString tools =
        c.cancel ? test::fake_ffmpeg_tools(path(QStringLiteral("tools"))) : failing_ffmpeg();
    MainWindow& w = open(tools);
    load_clips(w, path(QStringLiteral("entrada_%1").arg(QString::fromLatin1(c.name))), 1);
    pick_frame(w);
    const QString out = path(QStringLiteral("saida"));
    ASSERT_TRUE(QDir(out).removeRecursively());
    QDir().mkpath(out);
    const QString earlier = QDir(out).filePath(QStringLiteral("v1.mp4"));
    {
      QFile file(earlier);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(QByteArray(20000, 'v') + "a saída de ontem");
    }
    const QByteArray before = fixtures::checksum(earlier);

    test::answer_next_box(QMessageBox::Yes);  // "Vídeos já editados": edit them again
    w._start();
    ASSERT_TRUE(test::start_over(w));
    ASSERT_TRUE(w._running());
    if (c.cancel) {
      const auto partial_written = [&] {
        const QStringList names = QDir(out).entryList(QDir::Files | QDir::Hidden);
        return std::any_of(names.begin(), names.end(), [](const QString& name) {
          return name.contains(QStringLiteral(".part-")) && !name.endsWith(QStringLiteral(".lock"));
        });
      };
      ASSERT_TRUE(QTest::qWaitFor(partial_written, 30000));
      test::answer_next_box(QMessageBox::Yes);  // cancel the running render
      w._cancel();
    }
    ASSERT_TRUE(wait_idle(w, 30000));
    if (!c.cancel) {
      EXPECT_EQ(
          test::videos_controls(w).list->badge_text(path(QStringLiteral("entrada_failed/v1.mp4"))),
          QStringLiteral("falhou"));
    }
    EXPECT_EQ(fixtures::checksum(earlier), before);
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("v1.mp4")});
  }
}

TEST_F(MainWindowRunTest, NothingElseIsLockedDuringARun) {
  MainWindow& w = fake_window();
  load_clips(w, path(QStringLiteral("entrada")), 1);
  pick_frame(w);
  w._start();
  ASSERT_TRUE(test::start_over(w));
  ASSERT_TRUE(w._running());
  for (QWidget* control : std::initializer_list<QWidget*>{
           test::output_controls(w).folder, test::frame_controls(w).frame,
           test::frame_controls(w).width, test::watermark_controls(w).on,
           test::output_controls(w).crf, test::output_controls(w).speed,
           test::config_controls(w).workers, test::videos_controls(w).list,
           test::config_controls(w).live, test::videos_controls(w).pick_folder,
           test::config_controls(w).encoder}) {
    EXPECT_TRUE(control->isEnabled()) << control->metaObject()->className();
  }
  // A second start while running does nothing.
  BatchRunner* running = test::probe(w).run()->runner();
  w._start();
  EXPECT_EQ(test::probe(w).run()->runner(), running);
  test::answer_next_box(QMessageBox::Yes);
  w._cancel();
  ASSERT_TRUE(wait_idle(w, 30000));
}

// ---- The same render from both doors -----------------------------------------------------------

// The first render command of each output file among the recorded calls (a failed hardware
// encode is rendered again with libx264 afterwards), without the program. The window renders
// into a hidden partial file beside the output, ".<stem>.part-<hex>.<ext>": the command names
// the output itself in its place.
std::map<QString, QStringList> first_renders(const QString& log) {
  static const QRegularExpression hidden(QStringLiteral("^\\.(.+)\\.part-[0-9a-f]+\\.([^.]+)$"));
  std::map<QString, QStringList> renders;
  for (QStringList call : fixtures::recorded_calls(log)) {
    if (call.isEmpty()) {
      continue;
    }
    const QFileInfo partial(call.takeLast());
    const QRegularExpressionMatch match = hidden.match(partial.fileName());
    if (!match.hasMatch()) {
      ADD_FAILURE() << "not a partial file: " << partial.filePath().toStdString();
      continue;
    }
    const QString dst =
        QDir(partial.path()).filePath(match.captured(1) + QLatin1Char('.') + match.captured(2));
    // Named as the program names every path it gives ffmpeg: with the platform's separators.
    renders.try_emplace(QDir::cleanPath(dst),
                        call << QDir::toNativeSeparators(QDir::cleanPath(dst)));
  }
  return renders;
}

TEST_F(MainWindowRunTest, TheWindowAndTheRenderCommandStartTheSameFfmpegCommands) {
  const QString log = path(QStringLiteral("renders.log"));
  const QString tools = test::recording_ffmpeg(path(QStringLiteral("gravando")), log);
  const QString input = path(QStringLiteral("entrada"));
  const QString out = path(QStringLiteral("saida"));
  const QString user_frame = fixtures::make_frame_png(path(QStringLiteral("moldura.png")), 360, 640,
                                                      QRect(30, 100, 300, 420));
  const QString opaque =
      fixtures::make_picture(path(QStringLiteral("captura.png")), 360, 640, QColor(20, 60, 90));
  const QString mark =
      fixtures::make_picture(path(QStringLiteral("marca.png")), 200, 80, QColor(240, 240, 240));
  const library::Recipe& recipe = library::TEMPLATES.front();
  const library::FieldSpec* text_field = nullptr;
  for (const library::FieldSpec& field : recipe.fields) {
    if (field.kind == QLatin1String("text")) {
      text_field = &field;
      break;
    }
  }
  ASSERT_NE(text_field, nullptr);
  const QString cpu = encoders::CPU().id;

  struct Case {
    const char* name;
    std::function<void(MainWindowRunTest&, MainWindow&)> set_up;
    QStringList options;
  };
  const std::vector<Case> cases = {
      {"library frame with a field",
       [&](MainWindowRunTest&, MainWindow& w) {
         library::Values values;
         values.insert(text_field->id, QStringLiteral("Loja Ágata"));
         const QString before = test::frame_controls(w).section->frame_path();
         test::frame_controls(w).library->select(recipe.id, values);
         ASSERT_TRUE(QTest::qWaitFor(
             [&] { return test::frame_controls(w).section->frame_path() != before; }, 20000));
       },
       {QStringLiteral("--library"), recipe.id, QStringLiteral("--field"),
        text_field->id + QStringLiteral("=Loja Ágata"), QStringLiteral("--encoder"), cpu}},
      {"user frame with the window cut",
       [&](MainWindowRunTest&, MainWindow& w) {
         test::enter_path(test::frame_controls(w).frame, opaque);
         ASSERT_TRUE(test::frame_controls(w).cut->isChecked());
         test::frame_section(w)._apply_rect(Rect{40, 120, 280, 400});
       },
       {QStringLiteral("--frame"), opaque, QStringLiteral("--window"),
        QStringLiteral("40,120,280,400"), QStringLiteral("--cut-window"),
        QStringLiteral("--encoder"), cpu}},
      {"text mark over the frame",
       [&](MainWindowRunTest& t, MainWindow& w) {
         test::enter_path(test::frame_controls(w).frame, user_frame);
         t.text_mark(w, QStringLiteral("@perfil"));
         test::pick(test::watermark_controls(w).position, QStringLiteral("Superior"));
         test::watermark_controls(w).over->click();
         test::enter_value(test::output_controls(w).crf, QStringLiteral("20"));
         test::pick(test::output_controls(w).speed, QStringLiteral("veryfast"));
       },
       {QStringLiteral("--frame"), user_frame, QStringLiteral("--watermark-text"),
        QStringLiteral("@perfil"), QStringLiteral("--wm-position"), QStringLiteral("top"),
        QStringLiteral("--wm-over-frame"), QStringLiteral("--crf"), QStringLiteral("20"),
        QStringLiteral("--speed"), QStringLiteral("veryfast"), QStringLiteral("--encoder"), cpu}},
      {"manual image mark rotated",
       [&](MainWindowRunTest&, MainWindow& w) {
         test::enter_path(test::frame_controls(w).frame, user_frame);
         test::watermark_controls(w).on->click();
         test::enter_path(test::watermark_controls(w).image, mark);
         test::watermark_controls(w).section->_on_wm_drag(0.3125, 0.7);
         test::enter_value(test::watermark_controls(w).rotation, QStringLiteral("15"));
         test::enter_value(test::watermark_controls(w).opacity, QStringLiteral("0.45"));
         test::enter_value(test::watermark_controls(w).scale, QStringLiteral("1.5"));
       },
       {QStringLiteral("--frame"), user_frame, QStringLiteral("--watermark"), mark,
        QStringLiteral("--wm-at"), QStringLiteral("0.3125,0.7"), QStringLiteral("--wm-rotation"),
        QStringLiteral("15"), QStringLiteral("--wm-opacity"), QStringLiteral("0.45"),
        QStringLiteral("--wm-scale"), QStringLiteral("1.5"), QStringLiteral("--encoder"), cpu}},
  };
  std::vector<std::pair<std::string, Case>> all;
  for (const Case& c : cases) {
    all.emplace_back(c.name, c);
  }
  // Every encoder choice, on the user frame.
  for (const encoders::Encoder& encoder : encoders::ENCODERS()) {
    all.emplace_back(
        "encoder " + encoder.id.toStdString(),
        Case{"encoder",
             [&, id = encoder.id](MainWindowRunTest&, MainWindow& w) {
               test::enter_path(test::frame_controls(w).frame, user_frame);
               // As if the encoder test had found them all working.
               QStringList all_ids;
               for (const encoders::Encoder& known : encoders::ENCODERS()) {
                 all_ids.append(known.id);
               }
               test::config_controls(w).section->_on_encoders_detected(all_ids, false);
               for (const auto& [label, choice] :
                    test::config_controls(w).section->_encoder_labels()) {
                 if (choice == id) {
                   test::pick(test::config_controls(w).encoder, label);
                 }
               }
               ASSERT_EQ(test::config_controls(w).section->_active_encoder().id, id);
             },
             {QStringLiteral("--frame"), user_frame, QStringLiteral("--encoder"), encoder.id}});
  }

  fixtures::ClipOptions clip;
  clip.width = 180;
  clip.height = 320;
  clip.seconds = 0.3;
  fixtures::make_clip(QDir(input).filePath(QStringLiteral("a.mp4")), clip);
  fixtures::make_clip(QDir(input).filePath(QStringLiteral("perfil/b.mp4")), clip);

  for (const auto& [name, c] : all) {
    SCOPED_TRACE(name);
    window_.reset();
    QDir(out).removeRecursively();
    QFile::remove(log);
    MainWindow& w = open(tools);
    test::load_folder(w, input);
    c.set_up(*this, w);
    w._start();
    ASSERT_TRUE(test::start_over(w));
    ASSERT_NE(test::probe(w).run()->runner(), nullptr);
    ASSERT_TRUE(wait_idle(w));
    const std::map<QString, QStringList> window_renders = first_renders(log);

    QString error;
    const std::map<QString, QStringList> command_renders = test::dry_run_commands(
        QStringLiteral(CL_EDITOR_BINARY),
        // The window's outputs exist now: rendered again, not skipped.
        // At the window's one worker, as the filter graph's threads follow the workers.
        QStringList{QStringLiteral("--ffmpeg-dir"), tools, QStringLiteral("--output"), out,
                    QStringLiteral("--no-skip"), QStringLiteral("--workers"), QStringLiteral("1")} +
            c.options + QStringList{input},
        &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(window_renders.size(), 2U);
    ASSERT_EQ(command_renders.size(), 2U);
    for (const auto& [dst, command] : command_renders) {
      ASSERT_TRUE(window_renders.count(dst)) << dst.toStdString();
      ASSERT_FALSE(command.isEmpty());
      EXPECT_EQ(command.front(),
                QDir(tools).filePath(fixtures::program_name(QStringLiteral("ffmpeg"))));
      EXPECT_EQ(window_renders.at(dst).join(QLatin1Char('\n')).toStdString(),
                command.mid(1).join(QLatin1Char('\n')).toStdString());
    }
  }
}

// The end of a batch beyond the panel: with the window active the user sees the panel and gets
// no notification; working in another window they get one, with the counts and the folder. The
// taskbar button follows the batch, paused by Ctrl+P as by the button.
TEST_F(MainWindowRunTest, TheEndOfABatchIsNotifiedOnlyWhileTheUserWorksElsewhere) {
  using State = TaskbarProgress::State;
  MainWindow& w =
      open(test::recording_ffmpeg(path(QStringLiteral("tools")), path(QStringLiteral("log.txt"))));
  load_clips(w, path(QStringLiteral("entrada")), 2);
  pick_frame(w);
  std::vector<test::Notice> notices;
  std::vector<test::Shown> taskbar;
  test::probe(w).run_outcome()->set_notifier(std::make_unique<test::FakeNotifier>(notices));
  test::probe(w).run_outcome()->set_taskbar(std::make_unique<test::FakeTaskbar>(taskbar));
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

  QTest::mouseClick(test::probe(w).btn_start(), Qt::LeftButton);
  ASSERT_TRUE(test::start_over(w));
  ASSERT_TRUE(w._running());
  QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
  EXPECT_EQ(test::probe(w).progress()->status_label()->text(), QStringLiteral("Pausado"));
  ASSERT_FALSE(taskbar.empty());
  EXPECT_EQ(taskbar.back().state, State::Paused);
  QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
  EXPECT_EQ(taskbar.back().state, State::Normal);
  ASSERT_TRUE(wait_idle(w));
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(taskbar.back().state, State::None);
  EXPECT_EQ(test::probe(w).run_outcome()->folder(), path(QStringLiteral("saida")));

  // Again into another folder, while the user works in another window.
  test::enter_path(test::output_controls(w).folder, path(QStringLiteral("saida2")));
  QWidget elsewhere;
  elsewhere.resize(200, 100);
  elsewhere.show();
  elsewhere.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
  taskbar.clear();
  w._start();
  ASSERT_TRUE(test::start_over(w));
  ASSERT_TRUE(wait_idle(w));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].window, &w);
  EXPECT_EQ(notices[0].title, QStringLiteral("Renderização concluída"));
  EXPECT_EQ(notices[0].text, QStringLiteral("2 ok · 0 erro · 0 cancelado\nem ") +
                                 QDir::toNativeSeparators(path(QStringLiteral("saida2"))));
  EXPECT_EQ(notices[0].outcome, Outcome::Done);
  ASSERT_FALSE(taskbar.empty());
  EXPECT_EQ(taskbar.front(), (test::Shown{State::None, 0.0}));
  EXPECT_EQ(taskbar.back().state, State::None);
  EXPECT_TRUE(std::any_of(taskbar.begin(), taskbar.end(), [](const test::Shown& shown) {
    return shown.state == State::Normal && shown.fraction > 0.0;
  }));
}

}  // namespace
}  // namespace cadrilumen::ui
