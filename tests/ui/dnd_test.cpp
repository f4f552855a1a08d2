// Dropping files and folders on a window: the brace-list reader, the expansion into videos and
// a base folder, and real drop events delivered to a widget that ativar made a drop target.
#include "ui/dnd.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <optional>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace cadrilumen::ui {
namespace {

TEST(ListaParaCaminhos, ReadsTheToolkitListSyntax) {
  struct Case {
    QString text;
    QStringList paths;
  };
  // Braces hold an item with spaces together, and runs of spaces count as one separator. Text
  // directly before a brace is dropped, so "x{y z}" gives only "y z"; "{}" gives no item, and an
  // unclosed brace runs to the end of the text.
  const Case cases[] = {
      {QStringLiteral("{C:/Meus Vídeos/a.mp4} C:/b.mp4"),
       {QStringLiteral("C:/Meus Vídeos/a.mp4"), QStringLiteral("C:/b.mp4")}},
      {QStringLiteral("C:/a.mp4  C:/b.mp4"),
       {QStringLiteral("C:/a.mp4"), QStringLiteral("C:/b.mp4")}},
      {QStringLiteral("x{y z}"), {QStringLiteral("y z")}},
      {QStringLiteral("{}"), {}},
      {QString(), {}},
      {QStringLiteral("   "), {}},
      // Only the space separates; a backslash is an ordinary character.
      {QStringLiteral("a\tb c\nd"), {QStringLiteral("a\tb"), QStringLiteral("c\nd")}},
      {QStringLiteral("C:\\Meus\\ x"), {QStringLiteral("C:\\Meus\\"), QStringLiteral("x")}},
      // Braces do not nest: an inner "{" starts the item again.
      {QStringLiteral("{a {b} c}"), {QStringLiteral("b"), QStringLiteral("c")}},
      {QStringLiteral("{sem fim"), {QStringLiteral("sem fim")}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_lista_para_caminhos(c.text), c.paths) << c.text.toStdString();
  }
}

// A folder of dropped material: videos in sub-folders, other files beside them.
class Expandir : public ::testing::Test {
 protected:
  // Creates an empty file below the temporary folder and returns its absolute path, ready to
  // compare with the strings from expandir. The files have no content, so the tests can only tell
  // a video by its name.
  QString make(const QString& relative) {
    const QString path = QDir(dir_.path()).filePath(relative);
    // QFile::open does not create missing folders, so the parents are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // EXPECT rather than ASSERT: a fatal assertion returns without a value and does not compile in
    // a function that returns one.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return QFileInfo(path).absoluteFilePath();
  }
  // mkpath also succeeds on a folder that exists, so this serves both to create an empty folder
  // and to name one that make() has already filled.
  QString folder(const QString& relative) {
    const QString path = QDir(dir_.path()).filePath(relative);
    QDir().mkpath(path);
    return QFileInfo(path).absoluteFilePath();
  }
  // GoogleTest builds a new fixture object for each test, so every test starts with an empty
  // folder, which is deleted with the object.
  QTemporaryDir dir_;
};

TEST_F(Expandir, AFolderThenOneOfItsVideosListsThatVideoOnceInTheFolderOrder) {
  const QString a = make(QStringLiteral("perfil/a.mp4"));
  const QString b = make(QStringLiteral("perfil/sub/b.MOV"));
  const QString c = make(QStringLiteral("perfil/c.webm"));
  make(QStringLiteral("perfil/notas.txt"));
  const QString root = folder(QStringLiteral("perfil"));

  // The folder alone gives a.mp4, c.webm and sub/b.MOV; c is dropped a second time and must
  // neither appear twice nor move. The upper-case extension counts as a video, the .txt does not.
  const Soltura result = expandir({root, c});
  EXPECT_EQ(result.base, root);
  EXPECT_EQ(result.videos, (QStringList{a, c, b}));
}

TEST_F(Expandir, AFolderIsListedSortedByPathComponentByComponent) {
  // Whole components are compared: the sub-folder "a" comes before the files "a b.mp4" and
  // "a.mp4" beside it, whose names it begins, and its own files follow it at once.
  const QString nested = make(QStringLiteral("perfil/a/x.mp4"));
  const QString beside = make(QStringLiteral("perfil/a.mp4"));
  const QString spaced = make(QStringLiteral("perfil/a b.mp4"));
  const QString later = make(QStringLiteral("perfil/b.mp4"));
  const QString deep = make(QStringLiteral("perfil/a/z/y.mov"));
  const QString upper = make(QStringLiteral("perfil/C.mkv"));
#ifdef Q_OS_WIN
  // Case is ignored here, so C.mkv follows b.mp4. "a b.mp4" precedes "a.mp4" because a space
  // (0x20) sorts before a dot (0x2E).
  const QStringList sorted{nested, deep, spaced, beside, later, upper};
#else
  // Where names keep their case, code point by code point: upper case first.
  const QStringList sorted{upper, nested, deep, spaced, beside, later};
#endif
  EXPECT_EQ(expandir({folder(QStringLiteral("perfil"))}).videos, sorted);
}

// The output mirrors a drop from the deepest folder holding everything dropped, as it does
// picked files: videos from two profile folders keep their sub-folders.
TEST_F(Expandir, TheBaseIsTheFolderHoldingEverythingDropped) {
  const QString solo = make(QStringLiteral("avulsos/solo.mkv"));
  const QString other = make(QStringLiteral("perfil/x.m4v"));
  const QString deep = make(QStringLiteral("perfil/sub/b.MOV"));
  const QString tiktok = make(QStringLiteral("baixados/tiktok_@ana/1.mp4"));
  const QString insta = make(QStringLiteral("baixados/insta_@bia/2.mp4"));
  const QString top = QFileInfo(dir_.path()).absoluteFilePath();
  const struct {
    const char* name;
    QStringList dropped;
    QStringList videos;
    QString base;
  } cases[] = {
      {"a file and a folder beside its own",
       {solo, folder(QStringLiteral("perfil"))},
       {solo, deep, other},
       top},
      {"files of two profile folders",
       {tiktok, insta},
       {tiktok, insta},
       folder(QStringLiteral("baixados"))},
      {"a folder and a video inside it",
       {folder(QStringLiteral("perfil")), deep},
       {deep, other},
       folder(QStringLiteral("perfil"))},
      {"a folder's sub-folder and a video beside it",
       {folder(QStringLiteral("perfil/sub")), other},
       {deep, other},
       folder(QStringLiteral("perfil"))},
      {"one video", {deep}, {deep}, folder(QStringLiteral("perfil/sub"))},
      {"a folder without videos", {folder(QStringLiteral("vazia"))}, {}, folder(u"vazia"_s)},
  };
  for (const auto& c : cases) {
    const Soltura result = expandir(c.dropped);
    EXPECT_EQ(result.videos.join(u'|').toStdString(), c.videos.join(u'|').toStdString()) << c.name;
    EXPECT_EQ(result.base.toStdString(), c.base.toStdString()) << c.name;
  }
}

TEST_F(Expandir, PathsThatDifferOnlyInCaseAreOneVideo) {
  const QString upper = make(QStringLiteral("V/A.MP4"));
  const QString lower = make(QStringLiteral("v/a.mp4"));
  ASSERT_NE(upper, lower);
  // The first spelling wins, both in the list and for the base. The rule holds even where the file
  // system keeps the two names as separate files.
  const Soltura result = expandir({upper, lower});
  EXPECT_EQ(result.videos, QStringList{upper});
  EXPECT_EQ(result.base, folder(QStringLiteral("V")));
}

TEST_F(Expandir, NothingUsableGivesNothing) {
  const QString text = make(QStringLiteral("leia.txt"));
  const QString fake = make(QStringLiteral("video.mp4.txt"));
  for (const QStringList& dropped :
       {QStringList{text}, QStringList{text, fake, QDir(dir_.path()).filePath(u"nao_existe.mp4"_s)},
        QStringList{}, QStringList{QString()}}) {
    const Soltura result = expandir(dropped);
    EXPECT_TRUE(result.videos.isEmpty());
    EXPECT_TRUE(result.base.isEmpty());
  }
  // A folder without videos is usable as a base but gives no videos.
  const Soltura empty = expandir({folder(QStringLiteral("vazia"))});
  EXPECT_TRUE(empty.videos.isEmpty());
}

// A window with a text field, made a drop target.
class Drop : public Expandir {
 protected:
  void SetUp() override {
    auto* layout = new QVBoxLayout(&window_);
    field_ = new QLineEdit(&window_);
    layout->addWidget(field_);
    DropTarget* target = ativar(&window_);
    ASSERT_NE(target, nullptr);
    QObject::connect(target, &DropTarget::dropped, target,
                     [this](const QStringList& videos, const QString& base) {
                       calls_.push_back({videos, base});
                       if (throw_)
                         throw std::runtime_error("receiver failed");
                     });
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }

  // Drags `data` over `target` and drops it there; true when the drop was accepted.
  bool drop(QWidget* target, QMimeData* data) {
    // The drag enter has to come first: Qt passes a drop on to the widget that accepted the drag.
    // Both events are delivered synchronously and only borrow `data`, which stays with the caller.
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) {
      return false;
    }
    QDropEvent dropped(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
  }

  // The caller owns the result; the tests put it in a unique_ptr because the hand-made events do
  // not take it over.
  static QMimeData* files(const QStringList& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
      urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
  }

  struct Call {
    QStringList videos;
    QString base;
  };
  QWidget window_;
  QLineEdit* field_ = nullptr;
  std::vector<Call> calls_;
  // Read when the callback runs, not when it is registered, so a test can switch it between drops.
  bool throw_ = false;
};

TEST_F(Drop, FileUrlsDroppedOnTheWindowOrOnAFieldLoadTheirVideos) {
  const QString a = make(QStringLiteral("perfil/a.mp4"));
  const QString b = make(QStringLiteral("perfil/b.mp4"));
  const QString root = folder(QStringLiteral("perfil"));

  std::unique_ptr<QMimeData> on_window(files({root}));
  ASSERT_TRUE(drop(&window_, on_window.get()));
  // The callback is waited for, not expected to have run by the time drop() returns.
  ASSERT_TRUE(QTest::qWaitFor([&] { return calls_.size() == 1; }));
  EXPECT_EQ(calls_[0].videos, (QStringList{a, b}));
  EXPECT_EQ(calls_[0].base, root);

  std::unique_ptr<QMimeData> on_field(files({b}));
  ASSERT_TRUE(drop(field_, on_field.get()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return calls_.size() == 2; }));
  EXPECT_EQ(calls_[1].videos, QStringList{b});
  // QMimeData offers URLs as text too, so a line edit left to itself could insert the path.
  EXPECT_TRUE(field_->text().isEmpty()) << "the file is loaded, not typed into the field";
}

// "file://localhost/…" is a local file, not a share of a machine called localhost.
TEST_F(Drop, LocalhostFileUrlsAreLocalFiles) {
  const QString a = make(QStringLiteral("perfil/a.mp4"));
  QUrl url = QUrl::fromLocalFile(a);
  url.setHost(QStringLiteral("localhost"));
  ASSERT_EQ(url.toString().left(17), QStringLiteral("file://localhost/"));
  QMimeData data;
  data.setUrls({url});
  ASSERT_TRUE(drop(&window_, &data));
  ASSERT_TRUE(QTest::qWaitFor([&] { return calls_.size() == 1; }));
  EXPECT_EQ(calls_[0].videos, QStringList{a});
  EXPECT_EQ(calls_[0].base, folder(QStringLiteral("perfil")));
}

TEST_F(Drop, TextInTheListSyntaxIsReadAsPaths) {
  const QString spaced = make(QStringLiteral("Meus Vídeos/um clipe.mp4"));
  const QString plain = make(QStringLiteral("outros/dois.mp4"));
  QMimeData data;
  data.setText(QStringLiteral("{%1} %2").arg(spaced, plain));
  ASSERT_TRUE(drop(&window_, &data));
  ASSERT_TRUE(QTest::qWaitFor([&] { return calls_.size() == 1; }));
  EXPECT_EQ(calls_[0].videos, (QStringList{spaced, plain}));
  EXPECT_EQ(calls_[0].base, QFileInfo(dir_.path()).absoluteFilePath());
}

// The three drops share one calls_ list, and the loop at the end requires every entry to hold
// exactly the video. A call made for the text file would therefore fail the test even if it
// arrived late.
TEST_F(Drop, DropsWithoutVideosAndFailingCallbacksAreSilent) {
  const QString text = make(QStringLiteral("leia.txt"));
  const QString video = make(QStringLiteral("v.mp4"));
  std::unique_ptr<QMimeData> no_video(files({text}));
  ASSERT_TRUE(drop(&window_, no_video.get()));

  throw_ = true;
  std::unique_ptr<QMimeData> throwing(files({video}));
  ASSERT_TRUE(drop(&window_, throwing.get()));
  // throw_ must stay set until the call is recorded, since the callback may run after drop() has
  // returned.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !calls_.empty(); }));
  throw_ = false;
  // The failed call went nowhere; the next drop works as before.
  std::unique_ptr<QMimeData> again(files({video}));
  ASSERT_TRUE(drop(&window_, again.get()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return calls_.size() == 2; }));
  for (const Call& call : calls_) {
    EXPECT_EQ(call.videos, QStringList{video});
  }
}

// A dropped folder is walked beside the event loop, so a drop of "/" never freezes the window;
// of two drops only the newer one is handed on, even when the older one answers last.
TEST_F(Drop, AFolderIsWalkedWhileTheEventLoopGoesOnAndTheNewerDropWins) {
  constexpr int COUNT = 4000;  // a tree that takes the walk a while
  for (int i = 0; i < COUNT; ++i) {
    make(QStringLiteral("grande/perfil_%1/v%2.mp4").arg(i % 40).arg(i));
  }
  const QString large = folder(QStringLiteral("grande"));
  const QString small = make(QStringLiteral("pequena/a.mp4"));

  std::unique_ptr<QMimeData> big(files({large}));
  ASSERT_TRUE(drop(&window_, big.get()));
  // Posted behind the drop's own work: were the walk done in the event loop, its answer would
  // already be there when this runs.
  std::optional<bool> answered;
  QMetaObject::invokeMethod(
      &window_, [&] { answered = !calls_.empty(); }, Qt::QueuedConnection);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered.has_value(); }, 30000));
  EXPECT_FALSE(*answered) << "the walk held the event loop";
  ASSERT_TRUE(QTest::qWaitFor([&] { return calls_.size() == 1; }, 60000));
  EXPECT_EQ(calls_[0].videos.size(), COUNT);
  EXPECT_EQ(calls_[0].base, large);

  calls_.clear();
  std::unique_ptr<QMimeData> again(files({large}));
  std::unique_ptr<QMimeData> newer(files({small}));
  ASSERT_TRUE(drop(&window_, again.get()));
  ASSERT_TRUE(drop(&window_, newer.get()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !calls_.empty(); }, 60000));
  // A walk of the same tree started later has ended once the first one has answered.
  ASSERT_EQ(expandir({large}).videos.size(), COUNT);
  QTest::qWait(200);  // time for a wrong, late answer to arrive
  ASSERT_EQ(calls_.size(), 1U);
  EXPECT_EQ(calls_[0].videos, QStringList{small});

  // A target that goes while it walks waits for the walk, which gives up at its next entry.
  QWidget other;
  auto* target = ativar(&other);
  ASSERT_NE(target, nullptr);
  std::unique_ptr<QMimeData> walked(files({large}));
  ASSERT_TRUE(drop(&other, walked.get()));
  delete target;
  QCoreApplication::processEvents();
  ASSERT_EQ(calls_.size(), 1U);
}

TEST_F(Expandir, AFolderWalkGivesUpWhenToldTo) {
  make(QStringLiteral("perfil/a.mp4"));
  const QString loose = make(QStringLiteral("solto.mp4"));
  const Soltura result = expandir({folder(QStringLiteral("perfil")), loose}, [] { return true; });
  EXPECT_EQ(result.videos, QStringList{loose});
}

TEST_F(Drop, PlainTextOverAFieldStaysTheFieldsOwn) {
  QMimeData data;
  data.setText(QStringLiteral("olá"));
  // Whether the field accepts the drop is left open; only the callback matters. Processing events
  // gives a pending call the chance to arrive before the check.
  drop(field_, &data);
  QCoreApplication::processEvents();
  EXPECT_TRUE(calls_.empty());
}

TEST(Ativar, ANullWidgetIsRefused) {
  EXPECT_EQ(ativar(nullptr), nullptr);
}

}  // namespace
}  // namespace cadrilumen::ui
