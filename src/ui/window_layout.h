// The main window's size, position and maximised state kept between runs, as settings text.
#pragma once

#include <QString>

class QWidget;

namespace cadrilumen::ui {

// `window`'s geometry and state (QWidget::saveGeometry) as base64 text.
QString saved_geometry(const QWidget& window);

// Puts back what saved_geometry gave, before the window is shown. Empty or unreadable text, or a
// place that no present screen holds (a screen unplugged since, a smaller one), leaves the
// window as it is; returns whether it was restored.
bool restore_geometry(QWidget& window, const QString& saved);

}  // namespace cadrilumen::ui
