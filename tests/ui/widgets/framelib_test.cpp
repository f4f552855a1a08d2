// The frame library panel: the gallery and its cached thumbnails, selecting and clearing,
// editing fields with the redraw pause, drawing on the worker with the newest request winning,
// and the values' text form.
#include "ui/widgets/framelib.h"

#include "fixtures.h"
#include "media/composition.h"
#include "screenshot.h"
#include "theme/theme.h"
#include "ui/widgets/basics.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#if !defined(Q_OS_WIN)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace cadrilumen::ui {

// What the tests read of the panel's insides.
struct FrameLibraryProbe {
  // Both halves are needed: while the typing pause runs nothing is being drawn yet, but a draw is
  // still to come.
  static bool settled(const FrameLibrary& lib) {
    return !lib._drawing() && !lib.redraw_->isActive();
  }
  static const QHash<QString, QImage>& thumbnails(const FrameLibrary& lib) {
    return lib.thumbnails_;
  }
  // An id without a button gives a null pointer, which callers check before use.
  static QPushButton* button(const FrameLibrary& lib, const QString& id) {
    return lib.buttons_.value(id);
  }
  static QWidget* editor(const FrameLibrary& lib, const QString& field) {
    return lib.editors_.value(field);
  }
  static const QTimer& redraw(const FrameLibrary& lib) { return *lib.redraw_; }
  static QString caption(const FrameLibrary& lib) { return lib.caption_->text(); }
  // isHidden() is used because most tests never show the panel: isVisible() would be false for
  // every child of an unshown window, while isHidden() tells whether the fields themselves were
  // hidden.
  static bool fields_shown(const FrameLibrary& lib) { return !lib.fields_->isHidden(); }
};

namespace {

using Probe = FrameLibraryProbe;
// An upper limit for a slow machine and not a delay: each wait returns as soon as its condition
// holds.
constexpr int WAIT_MS = 30'000;

const library::Recipe& recipe(const QString& id) {
  const library::Recipe* found = library::get(id);
  EXPECT_NE(found, nullptr) << id.toStdString();
  return *found;
}

// The recipe's window as the Rect type the apply callback receives. The recipe must have a window,
// since the pointer-like member is read without a check.
Rect window_of(const QString& id) {
  const library::Box& box = *recipe(id).window;
  return Rect{box.x, box.y, box.w, box.h};
}

// Used to tell whether a cached file's content changed between two starts. A file that cannot be
// opened gives empty bytes.
QByteArray digest(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
}

// A panel with its signals recorded, caching into a folder of its own.
class Library : public ::testing::Test {
 protected:
  struct Applied {
    QString png;
    Rect janela;
  };

  std::unique_ptr<FrameLibrary> make() {
    auto lib = std::make_unique<FrameLibrary>(nullptr, cache());
    record(*lib);
    QObject::connect(lib.get(), &FrameLibrary::cleared, lib.get(), [this] { ++cleared_; });
    return lib;
  }
  // Keeps each frame `lib` applies in applied_.
  void record(FrameLibrary& lib) {
    QObject::connect(&lib, &FrameLibrary::applied, &lib,
                     [this](const QString& png, const Rect& janela) {
                       applied_.push_back({png, janela});
                     });
  }
  QString cache() const { return QDir(dir_.path()).filePath(QStringLiteral("libthumbs")); }
  QString thumb_file(const QString& id) const {
    return QDir(cache()).filePath(QStringLiteral("lib_%1.png").arg(id));
  }
  // Waits until no draw is waiting, running or scheduled, and its result has arrived.
  static void settle(const FrameLibrary& lib) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return Probe::settled(lib); }, WAIT_MS));
    QCoreApplication::processEvents();
  }
  static void wait_for_thumbnails(const FrameLibrary& lib, int count) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return Probe::thumbnails(lib).size() == count; }, WAIT_MS));
  }

  QTemporaryDir dir_;
  std::vector<Applied> applied_;
  int cleared_ = 0;
};

TEST_F(Library, StartsWithTheGalleryAndNothingSelected) {
  auto lib = make();
  EXPECT_TRUE(lib->selected().isEmpty());
  EXPECT_TRUE(lib->values().isEmpty());
  EXPECT_EQ(Probe::caption(*lib), QStringLiteral("Nenhuma moldura da biblioteca"));
  EXPECT_FALSE(Probe::fields_shown(*lib));
  // The buttons exist at full size as soon as the panel is built. Their pictures arrive later,
  // hence the wait after this loop.
  for (const library::Recipe& r : library::TEMPLATES) {
    QPushButton* button = Probe::button(*lib, r.id);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->size(), QSize(74, 125));
    EXPECT_TRUE(button->text().isEmpty());
  }
  wait_for_thumbnails(*lib, static_cast<int>(library::TEMPLATES.size()));
  // Drawing thumbnails must not reach the apply callback: the user has not chosen a frame yet.
  EXPECT_TRUE(applied_.empty());
  for (const library::Recipe& r : library::TEMPLATES) {
    EXPECT_TRUE(QFileInfo(thumb_file(r.id)).isFile()) << r.id.toStdString();
    const QImage& shown = Probe::thumbnails(*lib)[r.id];
    EXPECT_EQ(shown.size(), FrameLibrary::THUMB);
    EXPECT_FALSE(shown.hasAlphaChannel());
    // The window is transparent in the file and shows the gallery background here.
    const library::Box& w = *r.window;
    // Scales the window's centre from frame to thumbnail pixels. With a frame 1080 wide and a
    // thumbnail 66 wide, x = 540 becomes 540 * 66 / 1080 = 33. Multiplying first matters, as 540 /
    // 1080 in integers would be 0.
    const QPoint centre((w.x + w.w / 2) * shown.width() / r.size.width(),
                        (w.y + w.h / 2) * shown.height() / r.size.height());
    EXPECT_EQ(shown.pixelColor(centre).rgb(), QColor(theme::SURFACE_2).rgb()) << r.id.toStdString();
    EXPECT_FALSE(Probe::button(*lib, r.id)->icon().isNull());
  }
}

TEST_F(Library, CachedThumbnailsAreReusedAndMissingOnesDrawnAgainAtTheNextStart) {
  {
    auto first = make();
    // One for each recipe. The first panel is gone at the end of this block, so it cannot touch
    // the files changed below.
    wait_for_thumbnails(*first, 5);
  }
  ASSERT_TRUE(QFile::remove(thumb_file(QStringLiteral("social"))));
  // A plain green picture that no recipe would draw. If the second panel shows green, it loaded
  // the file, and PNG keeps the colour exact.
  QImage green(66, 117, QImage::Format_RGB32);
  green.fill(QColor(0, 200, 0));
  ASSERT_TRUE(green.save(thumb_file(QStringLiteral("manchete"))));
  const QByteArray kept = digest(thumb_file(QStringLiteral("manchete")));
  const QByteArray untouched = digest(thumb_file(QStringLiteral("enquete")));

  auto second = make();
  wait_for_thumbnails(*second, 5);
  settle(*second);
  EXPECT_TRUE(QFileInfo(thumb_file(QStringLiteral("social"))).isFile());
  // Only the missing file is drawn. The replaced one keeps its bytes, which shows that an existing
  // file is taken as it is and not checked against the recipe.
  EXPECT_EQ(digest(thumb_file(QStringLiteral("manchete"))), kept);
  EXPECT_EQ(digest(thumb_file(QStringLiteral("enquete"))), untouched);
  EXPECT_EQ(Probe::thumbnails(*second)[QStringLiteral("manchete")].pixelColor(30, 60).rgb(),
            QColor(0, 200, 0).rgb());
}

TEST_F(Library, ARecipeWhoseThumbnailFailsStillHasAWorkingButton) {
  // A folder where the file should be: it exists, so it is not drawn, and it cannot be read.
  ASSERT_TRUE(QDir().mkpath(thumb_file(QStringLiteral("legenda"))));
  auto lib = make();
  // Four of the five: the blocked recipe never gets an entry.
  wait_for_thumbnails(*lib, 4);
  settle(*lib);
  EXPECT_FALSE(Probe::thumbnails(*lib).contains(QStringLiteral("legenda")));
  QPushButton* button = Probe::button(*lib, QStringLiteral("legenda"));
  EXPECT_TRUE(button->icon().isNull());

  // The click follows the same path as `select`, and drawing the full frame does not depend on the
  // thumbnail.
  button->click();
  EXPECT_EQ(lib->selected(), QStringLiteral("legenda"));
  settle(*lib);
  ASSERT_EQ(applied_.size(), 1u);
  EXPECT_EQ(applied_[0].janela, window_of(QStringLiteral("legenda")));
}

TEST_F(Library, SelectShowsTheRecipeAndAppliesItsDrawnFrame) {
  auto lib = make();
  // "nome" is a field of this recipe and "extra" is not. Keys the recipe does not know are kept
  // with the values and stored again, not dropped.
  lib->select(QStringLiteral("social"), {{QStringLiteral("nome"), QStringLiteral("Ana Lima")},
                                         {QStringLiteral("extra"), QStringLiteral("guardado")}});
  EXPECT_TRUE(applied_.empty()) << "the frame is applied once it is drawn, not before";
  settle(*lib);

  const library::Recipe& social = recipe(QStringLiteral("social"));
  EXPECT_EQ(lib->selected(), QStringLiteral("social"));
  EXPECT_EQ(Probe::caption(*lib), QStringLiteral("Editando: ") + social.name);
  EXPECT_TRUE(Probe::fields_shown(*lib));
  ASSERT_EQ(applied_.size(), 1u);
  EXPECT_EQ(applied_[0].janela, window_of(QStringLiteral("social")));
  // The callback gets a path, so the file must be complete by the time it is called.
  const QImage drawn(applied_[0].png);
  EXPECT_EQ(drawn.size(), QSize(1080, 1920));
  // A point just inside the window is fully transparent, so the video can show through, while the
  // frame's corner is opaque.
  EXPECT_EQ(drawn.pixelColor(social.window->x + 10, social.window->y + 10).alpha(), 0);
  EXPECT_EQ(drawn.pixelColor(5, 5).alpha(), 255);

  // The expected values start from the recipe's defaults, and the ones passed in replace or extend
  // them.
  library::Values expected = library::defaults(social);
  expected.insert(QStringLiteral("nome"), QStringLiteral("Ana Lima"));
  expected.insert(QStringLiteral("extra"), QStringLiteral("guardado"));
  EXPECT_EQ(lib->values(), expected);

  for (const library::FieldSpec& field : social.fields) {
    QWidget* editor = Probe::editor(*lib, field.id);
    ASSERT_NE(editor, nullptr) << field.id.toStdString();
    if (field.kind == QLatin1String("text")) {
      auto* entry = qobject_cast<QLineEdit*>(editor);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->text(), expected.value(field.id));
    } else {
      auto* button = qobject_cast<QPushButton*>(editor);
      ASSERT_NE(button, nullptr);
      // The avatar is empty by default and was not passed in, so the button still shows its prompt
      // instead of a file name.
      EXPECT_EQ(button->text(), QStringLiteral("Escolher imagem…"));
    }
  }
  for (const library::Recipe& r : library::TEMPLATES) {
    EXPECT_EQ(Probe::button(*lib, r.id)->property("selected").toBool(), r.id == social.id);
  }
  // The stored text: the recipe's fields in order, then the other keys.
  const QString dumped = lib->dump();
  // "avatar" comes first although it is empty: fields are written in recipe order, whatever order
  // the values were given in.
  EXPECT_TRUE(dumped.startsWith(QStringLiteral("{\"avatar\": \"\", \"nome\": \"Ana Lima\", ")))
      << dumped.toStdString();
  EXPECT_TRUE(dumped.endsWith(QStringLiteral(", \"extra\": \"guardado\"}")))
      << dumped.toStdString();
  EXPECT_EQ(FrameLibrary::parse(dumped), expected);
}

TEST_F(Library, AnUnknownIdChangesNothing) {
  auto lib = make();
  lib->select(QStringLiteral("manchete"), {{QStringLiteral("titulo"), QStringLiteral("Oi")}});
  settle(*lib);
  const library::Values before = lib->values();
  lib->select(QStringLiteral("nao_existe"), {{QStringLiteral("titulo"), QStringLiteral("X")}});
  settle(*lib);
  EXPECT_EQ(lib->selected(), QStringLiteral("manchete"));
  EXPECT_EQ(lib->values(), before);
  EXPECT_EQ(Probe::caption(*lib), QStringLiteral("Editando: ") + recipe(u"manchete"_s).name);
  EXPECT_EQ(applied_.size(), 1u);
  EXPECT_EQ(cleared_, 0);
}

TEST_F(Library, ParseGivesAMapOnlyForAJsonObject) {
  struct Case {
    QString raw;
    library::Values expected;
  };
  const Case cases[] = {
      {QStringLiteral("[\"a\", \"b\"]"), {}},
      {QString(), {}},
      {QStringLiteral("   "), {}},
      {QStringLiteral("{\"titulo\": \"sem fim"), {}},
      {QStringLiteral("\"texto\""), {}},
      {QStringLiteral("{}"), {}},
      {QStringLiteral("{\"titulo\": \"Olá, mundo\", \"x\": \"\"}"),
       {{QStringLiteral("titulo"), QStringLiteral("Olá, mundo")},
        {QStringLiteral("x"), QString()}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FrameLibrary::parse(c.raw), c.expected) << c.raw.toStdString();
  }
  // A bad stored text restores the recipe with its defaults.
  auto lib = make();
  lib->select(QStringLiteral("enquete"), FrameLibrary::parse(QStringLiteral("{quebrado")));
  EXPECT_EQ(lib->values(), library::defaults(recipe(u"enquete"_s)));
  settle(*lib);
}

TEST_F(Library, TypingQuicklyDrawsOnceAfterTheLastKey) {
  auto lib = make();
  lib->select(QStringLiteral("manchete"));
  settle(*lib);
  ASSERT_EQ(applied_.size(), 1u);
  auto* entry = qobject_cast<QLineEdit*>(Probe::editor(*lib, QStringLiteral("titulo")));
  ASSERT_NE(entry, nullptr);
  const QString before = entry->text();
  EXPECT_EQ(Probe::redraw(*lib).interval(), FrameLibrary::REDRAW_MS);

  // Five keys 200 ms apart: each one comes before the pause of the one before has passed.
  QElapsedTimer clock;
  clock.start();
  qint64 last_key = 0;
  for (int k = 0; k < 5; ++k) {
    // Waits for an absolute time from the start, so delays do not add up: the keys go down at
    // about 0, 200, 400, 600 and 800 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.elapsed() >= 200 * k; }, WAIT_MS));
    QTest::keyClick(entry, static_cast<char>('a' + k));
    last_key = clock.elapsed();
    EXPECT_EQ(applied_.size(), 1u) << "drawn before the typing paused, key " << k;
    EXPECT_TRUE(Probe::redraw(*lib).isActive());
  }
  // The last key is due at 800 ms. This limit confirms that the typing kept its rhythm, without
  // which the checks on the pause would mean little.
  ASSERT_LT(last_key, 1000);
  EXPECT_EQ(lib->values().value(QStringLiteral("titulo")), before + QStringLiteral("abcde"));

  ASSERT_TRUE(QTest::qWaitFor([&] { return applied_.size() == 2; }, WAIT_MS));
  // Measured from the last key and not the first: every key restarts the pause.
  EXPECT_GE(clock.elapsed() - last_key, FrameLibrary::REDRAW_MS);
  settle(*lib);
  // Counted again after settling, because a draw left over from an earlier key would arrive only
  // now.
  EXPECT_EQ(applied_.size(), 2u);
  EXPECT_NE(applied_[1].png, applied_[0].png) << "the new text makes a new frame";
  EXPECT_EQ(applied_[1].janela, window_of(QStringLiteral("manchete")));
}

// The worker decodes and resamples the frame it drew for the preview's caches before handing
// it over: the preview that the apply redraws on the UI thread does neither.
TEST_F(Library, AnAppliedFrameIsAlreadyDecodedForThePreview) {
  const QSize area(400, 700);
  std::vector<detail::CacheWork> preview_work;
  FrameLibrary lib(nullptr, cache());
  QObject::connect(&lib, &FrameLibrary::applied, &lib, [&](const QString& png, const Rect& janela) {
    const detail::CacheWork before = detail::cache_work();
    const PreviewComposition shown = compose_preview(png, janela, area);
    EXPECT_EQ(shown.image.size(), QSize(394, 700));
    const detail::CacheWork after = detail::cache_work();
    preview_work.push_back({after.decoded - before.decoded, after.resampled - before.resampled});
  });
  lib.select(QStringLiteral("manchete"));
  settle(lib);
  // The preview now shows at `area`; an edit draws a new frame.
  lib.select(QStringLiteral("manchete"), {{QStringLiteral("titulo"), QStringLiteral("Outro")}});
  settle(lib);
  ASSERT_EQ(preview_work.size(), 2u);
  EXPECT_EQ(preview_work[1], (detail::CacheWork{0, 0}));
}

TEST_F(Library, ThePauseRunsFromTheKeysRelease) {
  auto lib = make();
  lib->select(QStringLiteral("manchete"));
  settle(*lib);
  auto* entry = qobject_cast<QLineEdit*>(Probe::editor(*lib, QStringLiteral("titulo")));
  ASSERT_NE(entry, nullptr);
  const QTimer& redraw = Probe::redraw(*lib);

  // A key goes down and stays down for most of the pause, then comes up. Timed from the press
  // the redraw would come HELD_MS before a full pause after the release; it must come no
  // earlier than a full pause after it (the timer never fires early, a slow machine only makes
  // it later). A stall that lets the pause run out while the key is still down shows nothing,
  // so the key is tried again.
  constexpr qint64 HELD_MS = FrameLibrary::REDRAW_MS - 100;
  bool released_in_time = false;
  for (int attempt = 0; attempt < 5 && !released_in_time; ++attempt) {
    const std::size_t drawn = applied_.size();
    QElapsedTimer clock;
    QTest::keyPress(entry, Qt::Key_X);
    clock.start();
    ASSERT_TRUE(redraw.isActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.elapsed() >= HELD_MS; }, WAIT_MS));
    released_in_time = redraw.isActive();
    QTest::keyRelease(entry, Qt::Key_X);
    const qint64 released = clock.elapsed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return applied_.size() == drawn + 1; }, WAIT_MS));
    if (released_in_time) {
      EXPECT_GE(clock.elapsed() - released, FrameLibrary::REDRAW_MS);
    }
    settle(*lib);
    EXPECT_EQ(applied_.size(), drawn + 1);
  }
  EXPECT_TRUE(released_in_time) << "the pause ran out while the key was down, every time";
}

TEST_F(Library, PressingTheSelectedThumbnailResetsItsFieldsAndDrawsAgain) {
  auto lib = make();
  lib->select(QStringLiteral("legenda"), {{QStringLiteral("legenda"), QStringLiteral("minha")}});
  settle(*lib);
  auto* entry = qobject_cast<QLineEdit*>(Probe::editor(*lib, QStringLiteral("legenda")));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->text(), QStringLiteral("minha"));

  Probe::button(*lib, QStringLiteral("legenda"))->click();
  settle(*lib);
  const library::Values defaults = library::defaults(recipe(u"legenda"_s));
  EXPECT_EQ(lib->values(), defaults);
  entry = qobject_cast<QLineEdit*>(Probe::editor(*lib, QStringLiteral("legenda")));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->text(), defaults.value(QStringLiteral("legenda")));
  ASSERT_EQ(applied_.size(), 2u);
  EXPECT_NE(applied_[1].png, applied_[0].png);
}

TEST_F(Library, ClearingKeepsTheValuesAndDropsADrawUnderWay) {
  auto lib = make();
  lib->select(QStringLiteral("celular"),
              {{QStringLiteral("titulo"), QStringLiteral("Meu título")}});
  settle(*lib);
  ASSERT_EQ(applied_.size(), 1u);

  // An edit whose redraw is pending, then the user's own image: nothing of the library lands.
  auto* entry = qobject_cast<QLineEdit*>(Probe::editor(*lib, QStringLiteral("titulo")));
  // Starts the typing pause. The value changes with the key itself, before any redraw, which is
  // why it can be read on the next line.
  QTest::keyClick(entry, 'x');
  const library::Values typed = lib->values();
  const QString dumped = lib->dump();
  EXPECT_EQ(typed.value(QStringLiteral("titulo")), QStringLiteral("Meu títulox"));
  // An empty id clears the selection and calls the cleared callback, and the redraw still waiting
  // must never be applied.
  lib->select(QString());
  EXPECT_TRUE(lib->selected().isEmpty());
  EXPECT_EQ(cleared_, 1);
  EXPECT_EQ(Probe::caption(*lib), QStringLiteral("Nenhuma moldura da biblioteca"));
  EXPECT_FALSE(Probe::fields_shown(*lib));
  // The typed values outlive the selection, so they can still be stored after the user switches to
  // an image of their own.
  EXPECT_EQ(lib->values(), typed);
  EXPECT_EQ(lib->dump(), dumped);
  for (const library::Recipe& r : library::TEMPLATES) {
    EXPECT_FALSE(Probe::button(*lib, r.id)->property("selected").toBool());
  }

  lib->select(QStringLiteral("celular"));
  lib->select(QString());  // while that frame is being drawn
  settle(*lib);
  // Still only the first frame: neither the edit waiting for its pause nor the draw interrupted by
  // the second clear was applied.
  EXPECT_EQ(applied_.size(), 1u);
  EXPECT_EQ(cleared_, 2);
}

TEST_F(Library, TheNewestRequestWins) {
  auto lib = make();
  // No events are processed between the three calls, so no result can be delivered until `settle`.
  // The two earlier requests end without an apply, whether or not their drawing had begun.
  lib->select(QStringLiteral("social"));
  lib->select(QStringLiteral("manchete"));
  lib->select(QStringLiteral("enquete"), {{QStringLiteral("pergunta"), QStringLiteral("Qual?")}});
  settle(*lib);
  ASSERT_EQ(applied_.size(), 1u);
  EXPECT_EQ(applied_[0].janela, window_of(QStringLiteral("enquete")));
  EXPECT_EQ(lib->selected(), QStringLiteral("enquete"));
}

TEST_F(Library, AnImageFieldTakesThePickedPictureAndDrawsAtOnce) {
  auto lib = make();
  const QString photo = QDir(dir_.path()).filePath(QStringLiteral("foto perfil.png"));
  QImage picture(200, 200, QImage::Format_RGB32);
  picture.fill(QColor(255, 0, 0));
  ASSERT_TRUE(picture.save(photo));
  QString answer;
  int asked = 0;
  lib->set_image_picker([&](QWidget*, const QString&) {
    ++asked;
    return answer;
  });
  lib->select(QStringLiteral("social"));
  settle(*lib);
  auto* button = qobject_cast<QPushButton*>(Probe::editor(*lib, QStringLiteral("avatar")));
  ASSERT_NE(button, nullptr);

  button->click();  // cancelled
  settle(*lib);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(button->text(), QStringLiteral("Escolher imagem…"));
  EXPECT_EQ(applied_.size(), 1u);

  answer = photo;
  button->click();
  EXPECT_EQ(button->text(), QStringLiteral("foto perfil.png"));
  EXPECT_EQ(lib->values().value(QStringLiteral("avatar")), photo);
  EXPECT_FALSE(Probe::redraw(*lib).isActive()) << "drawn at once, without the typing pause";
  settle(*lib);
  ASSERT_EQ(applied_.size(), 2u);
  const library::Box& slot = *recipe(u"social"_s).fields.front().box;
  const QColor centre =
      QImage(applied_[1].png).pixelColor(slot.x + slot.w / 2, slot.y + slot.h / 2);
  EXPECT_EQ(centre.rgb(), QColor(255, 0, 0).rgb());
}

#if !defined(Q_OS_WIN)  // Windows file systems hold no FIFOs
// A FIFO that nobody writes: opening it for reading waits until somebody does.
class Fifo {
 public:
  explicit Fifo(const QString& path) : path_(path) {
    ok_ = mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
  }
  bool ok() const { return ok_; }
  const QString& path() const { return path_; }
  // Opens and closes the writing end, which lets a reader stuck in open() go on.
  void release() const {
    const int fd = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      ::close(fd);
    }
  }

 private:
  QString path_;
  bool ok_ = false;
};

TEST_F(Library, AnImageFieldNamingAFifoIsDrawnWithItsPlaceholder) {
  const Fifo fifo(QDir(dir_.path()).filePath(QStringLiteral("avatar.png")));
  ASSERT_TRUE(fifo.ok());
  auto lib = make();
  lib->select(QStringLiteral("social"), {{QStringLiteral("avatar"), fifo.path()}});
  // Were the FIFO opened, the draw would wait for a writer that never comes.
  const bool drawn = QTest::qWaitFor([&] { return applied_.size() == 1; }, WAIT_MS);
  if (!drawn) {
    fifo.release();
  }
  ASSERT_TRUE(drawn) << "the draw opened the FIFO";
  settle(*lib);
  const library::Box& slot = *recipe(u"social"_s).fields.front().box;
  const QColor centre =
      QImage(applied_[0].png).pixelColor(slot.x + slot.w / 2, slot.y + slot.h / 2);
  EXPECT_EQ(centre.rgb(), QColor(recipe(u"social"_s).fields.front().placeholder.value()).rgb());
}

// Closing joins the drawing thread, so nothing it opens may block: FIFOs stand in for a
// gallery picture in the cache and for the chosen image, and the panel is closed while it
// draws both. A close that waited would return only once the helper below gives up and
// opens the writing ends.
TEST_F(Library, ClosingNeverWaitsForADrawingOfAFifo) {
  QDir().mkpath(cache());
  std::vector<std::unique_ptr<Fifo>> fifos;
  for (const library::Recipe& r : library::TEMPLATES) {
    fifos.push_back(std::make_unique<Fifo>(thumb_file(r.id)));
    ASSERT_TRUE(fifos.back()->ok());
  }
  fifos.push_back(std::make_unique<Fifo>(QDir(dir_.path()).filePath(QStringLiteral("preso"))));
  ASSERT_TRUE(fifos.back()->ok());
  auto lib = make();
  lib->select(QStringLiteral("social"), {{QStringLiteral("avatar"), fifos.back()->path()}});
  // Closed once the gallery pass, after the chosen image's draw, has shown a picture.
  const bool drew = QTest::qWaitFor([&] { return !Probe::thumbnails(*lib).isEmpty(); }, WAIT_MS);
  EXPECT_TRUE(drew);
  EXPECT_TRUE(fixtures::returns_unreleased([&] { lib.reset(); },
                                           [&] {
                                             for (const auto& fifo : fifos) {
                                               fifo->release();
                                             }
                                           },
                                           std::chrono::seconds(30)))
      << "closing waited for a drawing stuck opening a FIFO";
}
#endif

TEST_F(Library, Screenshots) {
  test::use_dark_theme();
  const QString photo = QDir(dir_.path()).filePath(QStringLiteral("avatar.png"));
  QImage picture(300, 300, QImage::Format_RGB32);
  picture.fill(QColor(40, 140, 220));
  ASSERT_TRUE(picture.save(photo));
  Card card(nullptr, QStringLiteral("Moldura e encaixe"),
            QStringLiteral("A imagem que emoldura o vídeo, e onde ele entra nela."));
  auto* lib = new FrameLibrary(card.body(), cache());
  record(*lib);
  card.body_layout()->addWidget(lib);
  card.body_layout()->addStretch(1);
  card.resize(480, 420);
  wait_for_thumbnails(*lib, 5);
  EXPECT_FALSE(test::save_screenshot(card, QStringLiteral("framelib_none")).isEmpty());
  for (const library::Recipe& r : library::TEMPLATES) {
    library::Values filled;
    for (const library::FieldSpec& field : r.fields) {
      filled.insert(field.id, field.kind == QLatin1String("text")
                                  ? field.label + QStringLiteral(" de exemplo")
                                  : photo);
    }
    lib->select(r.id, filled);
    settle(*lib);
    EXPECT_FALSE(test::save_screenshot(card, QStringLiteral("framelib_") + r.id).isEmpty());
  }
}

}  // namespace
}  // namespace cadrilumen::ui
