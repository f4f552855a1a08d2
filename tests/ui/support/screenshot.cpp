/*
 * Renders a widget onto a margin of theme background and saves it as a PNG. Saving goes through
 * the grab, which applies the theme and shows the widget first, so that styling and layout are in
 * place when it is drawn.
 */
#include "screenshot.h"

#include "theme/theme.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QPainter>
#include <QTest>
#include <QWidget>

namespace cadrilumen::test {

void use_dark_theme() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  // A matching style sheet counts as the theme being applied already, so repeated grabs don't
  // restyle the application.
  if (app != nullptr && app->styleSheet() != theme::style_sheet()) {
    theme::apply(*app);
  }
}

QString screenshot_dir() {
  QString build = qEnvironmentVariable("CL_TEST_BUILD_DIR");
  if (build.isEmpty()) {
    build = QDir::currentPath();
  }
  const QString dir = QDir(build).filePath(QStringLiteral("screenshots"));
  QDir().mkpath(dir);
  return dir;
}

QImage grab_on_background(QWidget& widget, int margin) {
  use_dark_theme();
  if (!widget.isVisible()) {
    widget.show();
  }
  if (widget.isWindow()) {
    (void)QTest::qWaitForWindowExposed(&widget);
  }
  QCoreApplication::processEvents();
  const qreal ratio = widget.devicePixelRatioF();
  // Sized in device pixels: a 100x50 widget with margin 10 at ratio 2 gives 240x140. Setting the
  // ratio on the image lets the painting below stay in logical coordinates.
  QImage image((widget.size() + QSize(2 * margin, 2 * margin)) * ratio,
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(QColor(theme::BG));
  // Panels are drawn as the children they are in the window, so their rounded corners show the
  // background; windows of their own (dialogs, tool windows, the main window) keep their window
  // background.
  const bool own_window =
      widget.inherits("QMainWindow") || (widget.isWindow() && widget.windowType() != Qt::Window);
  QWidget::RenderFlags flags = QWidget::DrawChildren;
  if (own_window) {
    flags |= QWidget::DrawWindowBackground;
  }
  QPainter painter(&image);
  widget.render(&painter, QPoint(margin, margin), QRegion(), flags);
  painter.end();
  return image;
}

QString save_screenshot(QWidget& widget, const QString& name, int margin) {
  const QString path = QDir(screenshot_dir()).filePath(name + QStringLiteral(".png"));
  // A failed write yields an empty string, which callers can check.
  return grab_on_background(widget, margin).save(path, "PNG") ? path : QString();
}

}  // namespace cadrilumen::test
