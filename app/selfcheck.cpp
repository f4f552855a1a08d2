/*
 * Runs the self-test as a fixed sequence of checks that share one report, printing each outcome as
 * it is known and turning the sum into an exit code. The application object comes first, since the
 * theme, image, font and window checks need a working Qt GUI. Each check function gathers its
 * problems and hands the report one pass or fail with a detail. A failure leaves the later checks
 * running, except for the toolkit check, which ends the run at once.
 */
#include "selfcheck.h"

#include "core/paths.h"
#include "media/locator.h"
#include "pipeline_checks.h"
#include "platform.h"
#include "theme/theme.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QRawFont>
#include <QStyleFactory>
#include <QWidget>

#include <exception>
#include <memory>

namespace cadrilumen {
namespace {

const QString DETAIL_INDENT(9, QLatin1Char(' '));

// True when a TrueType/OpenType face loads and paints visible text. Without any font file Qt
// still paints boxes, so the face must also carry the "head" table every such font has.
bool font_draws_text() {
  const QFont font(theme::FONT, theme::SIZE_BODY);
  // An empty table means no real font file is behind the face, so the painted boxes must not count
  // as text.
  if (QRawFont::fromFont(font).fontTable("head").isEmpty()) {
    return false;
  }
  // The image starts fully transparent, so a single pixel with non-zero alpha proves that the text
  // left a mark.
  QImage image(96, 48, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Ag"));
  painter.end();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) != 0) {
        return true;
      }
    }
  }
  return false;
}

void check_theme(SelfCheckReport& report) {
  QStringList missing;
  if (!QStyleFactory::keys().contains(QStringLiteral("Fusion"), Qt::CaseInsensitive)) {
    missing << QStringLiteral("o estilo Fusion do Qt");
  }
  if (theme::style_sheet().isEmpty()) {
    missing << QStringLiteral("o recurso ") + theme::STYLE_RESOURCE;
  }
  // The detail is built even when nothing is missing; the report prints it only on failure.
  report.check(QStringLiteral("tema do Qt (Fusion e estilo escuro) carrega"), missing.isEmpty(),
               QStringLiteral("não achei ") + missing.join(QStringLiteral(" nem ")));
}

void check_images(SelfCheckReport& report) {
  QStringList problems;
  const QList<QByteArray> supported = QImageReader::supportedImageFormats();
  QStringList missing_formats;
  for (const char* format : {"png", "jpeg", "gif", "webp"}) {
    if (!supported.contains(format)) {
      missing_formats << QLatin1String(format);
    }
  }
  if (!missing_formats.isEmpty()) {
    problems << QStringLiteral("faltam os formatos de imagem ") +
                    missing_formats.join(QStringLiteral(", "));
  }
  if (!font_draws_text()) {
    problems << QStringLiteral("nenhuma fonte TrueType carregou");
  }
  QImage sample(8, 8, QImage::Format_ARGB32);
  sample.fill(Qt::black);
  if (QPixmap::fromImage(sample).isNull()) {
    problems << QStringLiteral("imagens não passam para a interface");
  }
  report.check(QStringLiteral("imagens e fontes do Qt (QtGui)"), problems.isEmpty(),
               problems.join(QStringLiteral("; ")));
}

// A missing ffmpeg prints a warning and leaves the outcome untouched, while any other standard
// exception fails the run. The more specific handler has to come first for that.
void check_ffmpeg(SelfCheckReport& report) {
  try {
    const FFmpegTools tools = find_tools();
    // Where the tool lies only picks the wording: both cases pass.
    const bool embedded = paths::spelled_inside(tools.ffmpeg, _app_dir() + QStringLiteral("/bin"));
    report.check(embedded ? QStringLiteral("ffmpeg encontrado (embarcado)")
                          : QStringLiteral("ffmpeg encontrado (do sistema)"),
                 true);
    print_line(DETAIL_INDENT + QDir::toNativeSeparators(tools.ffmpeg));
  } catch (const FFmpegNotFound&) {
    print_line(QStringLiteral("  [AVISO] ffmpeg não encontrado — o app vai pedir a instalação"));
  } catch (const std::exception& error) {
    report.check(QStringLiteral("módulo locator carrega"), false, QString::fromUtf8(error.what()));
  }
}

void check_window(SelfCheckReport& report) {
  auto window = std::make_unique<QWidget>();
  // Asking for the id forces the native window into being without showing it, so the handle can be
  // tested next.
  window->winId();
  const bool created = window->windowHandle() != nullptr;
  window->hide();
  window.reset();
  report.check(QStringLiteral("janela do Qt abre e fecha"), created,
               QStringLiteral("o Qt não criou a janela"));
}

}  // namespace

void SelfCheckReport::check(const QString& name, bool passed, const QString& detail) {
  print_line((passed ? QStringLiteral("  [OK] ") : QStringLiteral("  [FALHA] ")) + name);
  if (!passed && !detail.isEmpty()) {
    print_line(DETAIL_INDENT + detail);
  }
  // One failure keeps `ok` false for good, whatever passes later.
  ok = ok && passed;
}

std::optional<QString> _arg_value(const QStringList& arguments, const QString& flag) {
  const qsizetype at = arguments.indexOf(flag);
  // With "app --fixtures dir" the flag is at 1 and 2 < 3, so "dir" comes back; with "app
  // --fixtures" 2 >= 2 gives nothing.
  if (at < 0 || at + 1 >= arguments.size()) {
    return std::nullopt;
  }
  return arguments.at(at + 1);
}

int selfcheck(int& argc, char** argv) {
  const QString toolkit_problem = _toolkit_problem();
  // A toolkit problem falls back to the core application, which needs no display, so the report
  // can still be printed.
  const std::unique_ptr<QCoreApplication> app =
      toolkit_problem.isEmpty() ? std::make_unique<QApplication>(argc, argv)
                                : std::make_unique<QCoreApplication>(argc, argv);

  print_line(QStringLiteral("CadriLumen Editor — autoteste ") +
             (_runs_from_source() ? QStringLiteral("(código)") : QStringLiteral("(empacotado)")));
  print_line(QStringLiteral("  pasta: ") + QDir::toNativeSeparators(_app_dir()));
  print_line(QString());

  SelfCheckReport report;
  report.check(QStringLiteral("Qt Widgets carrega"), toolkit_problem.isEmpty(), toolkit_problem);
  // The remaining checks use widgets, fonts and pixmaps, which need the QApplication that was not
  // created here.
  if (!report.ok) {
    return 1;
  }
  check_theme(report);
  check_images(report);
  check_ffmpeg(report);
  check_filter(report);
  check_window(report);
  if (const auto fixtures = _arg_value(QCoreApplication::arguments(), QStringLiteral("--fixtures"));
      fixtures && !fixtures->isEmpty()) {
    // The render check stands on the left so that it runs even after an earlier failure;
    // `report.ok` is read afterwards and so includes what the render check recorded.
    report.ok = _check_render(*fixtures, report) && report.ok;
  }

  print_line(QString());
  print_line(report.ok ? QStringLiteral("autoteste OK") : QStringLiteral("autoteste FALHOU"));
  return report.ok ? 0 : 1;
}

}  // namespace cadrilumen
