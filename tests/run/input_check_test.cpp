/*
 * Checks which frame and mark pictures are accepted before a render, and the exact text of each
 * refusal. The suite first makes a folder of broken, oversized and animated pictures, which the
 * tests share. Frames and marks then go through check_render_inputs with the machine's own ffmpeg
 * tools, against one common table of unreadable files plus cases special to each role. The call
 * may change the mark it is given: an animated WebP that ffmpeg cannot decode is replaced by a
 * still, and the last two tests follow that still and its reuse.
 */
#include "run/input_check.h"

#include "fixtures.h"
#include "media/process.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#if !defined(Q_OS_WIN)
#include <sys/stat.h>
#endif

#include <chrono>
#include <vector>

namespace cadrilumen {
namespace {

using namespace std::chrono_literals;

// Broken and awkward pictures, made once for every case.
class InputCheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Has to come first, since path() looks into this folder.
    dir_ = new QTemporaryDir;
    const QString good_png = fixtures::make_frame_png(path("moldura.png"));
    const QByteArray png = read(good_png);
    // The first half keeps the PNG signature, so the file is still recognised as a PNG and fails
    // as incomplete. The text file on the next line has no such signature and fails as an
    // unsupported format.
    write(path("truncada.png"), png.left(png.size() / 2));
    write(path("texto.png"), "isto não é uma imagem\n");
    // Opening a FIFO nobody writes would wait for ever; a folder holds no picture.
#if !defined(Q_OS_WIN)  // Windows file systems hold no FIFOs
    ASSERT_EQ(mkfifo(QFile::encodeName(path("fila.png")).constData(), 0600), 0);
#endif
    QDir().mkpath(path("pasta.png"));
    const QByteArray jpeg = read(fixtures::make_picture(path("boa.jpg"), 320, 240, Qt::blue));
    QByteArray broken = jpeg;
    // Spoils the second half only, so the start still says JPEG. The last two bytes, where a JPEG
    // has its end marker, are kept, so the file is damaged inside and not cut short.
    for (qsizetype i = broken.size() / 2; i < broken.size() - 2; ++i) {
      broken[i] = static_cast<char>(i % 7 == 0 ? 0xff : broken[i] ^ 0x55);
    }
    write(path("corrompida.jpg"), broken);
    // 0.6 seconds at 5 pictures a second make 3 pictures, so the file is truly animated; the GIF
    // below gets 2.
    lavfi(QStringLiteral("testsrc=s=200x100:r=5:d=0.6"), path("animada.webp"), {});
    lavfi(QStringLiteral("color=c=0x00E600:s=200x100:r=5:d=0.4"), path("animada.gif"), {});
    // A still WebP, to show that the animation is what matters and not the format.
    fixtures::make_picture(path("parada.webp"), 200, 100, Qt::green);
    // 8200 × 8200 × 4 bytes is above the image reader's 256 MB limit.
    lavfi(QStringLiteral("color=c=red:s=8200x8200"), path("enorme.png"),
          {QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-compression_level"),
           QStringLiteral("1")});
  }
  static void TearDownTestSuite() {
    delete dir_;
  }

  static QString path(const char* name) {
    return dir_->filePath(QString::fromUtf8(name));
  }
  // Gives empty bytes when the file cannot be opened.
  static QByteArray read(const QString& file) {
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
  }
  static void write(const QString& file, const QByteArray& bytes) {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
  }
  // Has ffmpeg generate a picture from one of its built-in sources. `extra` stands between the
  // input and the output file, so ffmpeg applies those options to the output. The call is given up
  // after 120 seconds.
  static void lavfi(const QString& source, const QString& out, const QStringList& extra) {
    const ProcessResult made =
        run_process(QStringList{fixtures::system_ffmpeg(), QStringLiteral("-v"),
                                QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                                QStringLiteral("lavfi"), QStringLiteral("-i"), source} +
                        extra + QStringList{out},
                    120s);
    ASSERT_TRUE(made.succeeded()) << made.err_text().toStdString();
  }

  // Static, because the pictures are made once for the suite while gtest builds a new fixture
  // object for each test.
  static QTemporaryDir* dir_;
};

QTemporaryDir* InputCheckTest::dir_ = nullptr;

struct Case {
  const char* file;
  QString reason;  // {path} stands for the file; empty: accepted as it is
};

const QString kUnreadable = QStringLiteral("não foi possível abrir a imagem \"{path}\": ");
const QString kFfmpegCannot =
    QStringLiteral("o ffmpeg desta máquina não consegue decodificar a imagem \"{path}\"");

// The files refused alike as frame and as mark. The oversized one only just passes the limit: 8200
// × 8200 × 4 is 268,960,000 bytes, and 256 MB is 268,435,456. Its message takes the limit from the
// image reader itself.
std::vector<Case> broken_pictures() {
  return {
    {"truncada.png", kUnreadable + QStringLiteral("arquivo de imagem corrompido ou incompleto")},
        {"texto.png", kUnreadable + QStringLiteral("formato de imagem não suportado")},
        {"corrompida.jpg",
         kUnreadable + QStringLiteral("arquivo de imagem corrompido ou incompleto")},
        {"enorme.png", QStringLiteral("a imagem \"{path}\" é grande demais para ler (8200×8200 "
                                      "pixels; o limite é de %1 MB)")
                           .arg(QImageReader::allocationLimit())},
        {"nao-existe.png", kUnreadable + QStringLiteral("arquivo não encontrado")},
#if !defined(Q_OS_WIN)
        {"fila.png", kUnreadable + QStringLiteral("não é um arquivo comum")},
#endif
        {"pasta.png", kUnreadable + QStringLiteral("não é um arquivo comum")},
  };
}

// Builds the full sentence for one refusal; `what` names the role, frame or mark. The result is a
// std::string so that gtest prints it readably on a mismatch.
std::string expected_refusal(const QString& what, const Case& item, const QString& path) {
  QString reason = item.reason;
  reason.replace(QStringLiteral("{path}"), QDir::toNativeSeparators(path));
  // Both values go in with a single arg call, so a percent sign in the path is not taken for a
  // placeholder.
  return QStringLiteral("%1 não pode ser usada: %2.").arg(what, reason).toStdString();
}

TEST_F(InputCheckTest, FramesThatCannotBeReadAreRefusedNamingFileAndReason) {
  std::vector<Case> cases = broken_pictures();
  // As a frame, an animated WebP is refused, whereas as a mark it is replaced by a still in a
  // later test.
  cases.push_back({"animada.webp", kFfmpegCannot});
  cases.push_back({"moldura.png", {}});
  for (const Case& item : cases) {
    SCOPED_TRACE(item.file);
    std::optional<FrameConfig> frame = fixtures::example_frame(path(item.file));
    // An empty mark, so whatever is refused must be the frame.
    std::optional<WatermarkConfig> none;
    const InputCheck check = check_render_inputs(fixtures::system_tools(), frame, none);
    if (item.reason.isEmpty()) {
      EXPECT_EQ(check.refusal, std::nullopt);
      continue;
    }
    // value_or turns a missing refusal into an empty string, which fails the comparison instead of
    // reading an empty optional.
    EXPECT_EQ(check.refusal.value_or(QString()).toStdString(),
              expected_refusal(QStringLiteral("A moldura"), item, path(item.file)));
    EXPECT_TRUE(check.warnings.isEmpty());
  }
}

TEST_F(InputCheckTest, MarksThatCannotBeReadAreRefused) {
  std::vector<Case> cases = broken_pictures();
  cases.push_back({"animada.gif", {}});
  cases.push_back({"parada.webp", {}});
  for (const Case& item : cases) {
    SCOPED_TRACE(item.file);
    // The frame is a good one here, so the refusal can only concern the mark.
    std::optional<FrameConfig> frame = fixtures::example_frame(path("moldura.png"));
    std::optional<WatermarkConfig> mark = WatermarkConfig{};
    mark->enabled = true;
    mark->image = path(item.file);
    const InputCheck check = check_render_inputs(fixtures::system_tools(), frame, mark);
    // Holds for refused marks as well: the check reports them and leaves the path alone.
    EXPECT_EQ(mark->image, path(item.file)) << "the mark is used as it is";
    if (item.reason.isEmpty()) {
      EXPECT_EQ(check.refusal, std::nullopt);
      continue;
    }
    EXPECT_EQ(check.refusal.value_or(QString()).toStdString(),
              expected_refusal(QStringLiteral("A marca d'água"), item, path(item.file)));
  }
}

// ffmpeg 5.1 reads no picture from an animated WebP: the mark becomes its first picture, a
// still PNG of the same size and colours, and the log says so.
TEST_F(InputCheckTest, AnAnimatedWebpMarkThatFfmpegCannotDecodeBecomesItsFirstPicture) {
  const std::optional<QSize> probed = _ffprobe_size(fixtures::system_tools(), path("animada.webp"));
  // A probe that returns a real width means that this ffmpeg can read the file. No replacement is
  // made then, and there is nothing to test.
  if (probed && probed->width() > 0) {
    GTEST_SKIP() << "this ffmpeg decodes animated WebP";
  }
  std::optional<FrameConfig> frame;
  std::optional<WatermarkConfig> mark = WatermarkConfig{};
  mark->enabled = true;
  mark->image = path("animada.webp");
  const InputCheck check = check_render_inputs(fixtures::system_tools(), frame, mark);
  EXPECT_EQ(check.refusal, std::nullopt);
  ASSERT_EQ(check.warnings.size(), 1);
  EXPECT_EQ(check.warnings[0],
            QStringLiteral("A marca d'água %1 é um WebP animado que o ffmpeg desta máquina não "
                           "decodifica: usando a primeira imagem dela, parada.")
                .arg(QDir::toNativeSeparators(path("animada.webp"))));
  // Fatal, because the checks below would otherwise compare the animation with itself.
  ASSERT_NE(mark->image, path("animada.webp"));
  EXPECT_TRUE(mark->image->endsWith(QStringLiteral(".png")));
  // Asked of ffprobe, since the still is only useful if the tools that failed on the animation can
  // read it.
  EXPECT_EQ(_ffprobe_size(fixtures::system_tools(), *mark->image), QSize(200, 100));
  const QImage still(*mark->image);
  const QImage first(path("animada.webp"));
  ASSERT_FALSE(still.isNull());
  // Both sides are brought to one format first, as images of different formats never compare
  // equal, even with the same colours.
  EXPECT_EQ(still.convertToFormat(QImage::Format_ARGB32),
            first.convertToFormat(QImage::Format_ARGB32));
}

// The still is named after the mark's content and reused, as the text mark's picture is: the
// same animation under another name, checked again, lays the same file without writing it
// again, so repeated runs leave one still per distinct mark in the temporary folder.
TEST_F(InputCheckTest, TheStillOfAnAnimatedWebpMarkIsReusedByItsContent) {
  const std::optional<QSize> probed = _ffprobe_size(fixtures::system_tools(), path("animada.webp"));
  if (probed && probed->width() > 0) {
    GTEST_SKIP() << "this ffmpeg decodes animated WebP";
  }
  // Runs the check on one mark, without a frame, and returns the path the mark ends up with; empty
  // if it has none.
  const auto still_of = [](const QString& webp) {
    std::optional<FrameConfig> frame;
    std::optional<WatermarkConfig> mark = WatermarkConfig{};
    mark->enabled = true;
    mark->image = webp;
    check_render_inputs(fixtures::system_tools(), frame, mark);
    return mark->image.value_or(QString());
  };
  const QString first = still_of(path("animada.webp"));
  ASSERT_TRUE(QFileInfo(first).fileName().startsWith(QStringLiteral("cadrilumen_still_")));
  // Taken before the second check. An equal path alone would not show whether the file was written
  // again.
  const QDateTime written = QFileInfo(first).lastModified();
  const QString copy = path("copia.webp");
  // QFile::copy does not overwrite an existing file, so an old copy has to go first.
  QFile::remove(copy);
  ASSERT_TRUE(QFile::copy(path("animada.webp"), copy));
  EXPECT_EQ(still_of(copy), first);
  EXPECT_EQ(QFileInfo(first).lastModified(), written);
}

}  // namespace
}  // namespace cadrilumen
