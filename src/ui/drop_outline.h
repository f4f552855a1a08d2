// The outline a window shows while files are dragged over it and it would take them: a dashed
// accent frame over the whole window with a line that says what a drop does. It follows the
// window's own answer to a drag of files (whoever decides what a drop accepts), so it never
// promises a drop that would be refused.
#pragma once

#include <QFrame>
#include <QPointer>

class QLabel;
class QWindow;

namespace cadrilumen::ui {

class DropOutline : public QFrame {
  Q_OBJECT

 public:
  // Covers `window` (a top-level widget), hidden until a drag it accepts comes in.
  explicit DropOutline(QWidget* window);

  // True while a drag the window would take is over it.
  bool showing() const { return isVisible(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Starts watching the platform window once it exists (it is made when first shown).
  void _watch_platform_window();
  // The window's answer to one drag event, then the outline shown or hidden by it.
  bool _on_drag(QObject* platform_window, QEvent* event);
  void _show_over_window();

  QWidget* target_;
  QPointer<QWindow> watched_;
  QLabel* hint_ = nullptr;
};

}  // namespace cadrilumen::ui
