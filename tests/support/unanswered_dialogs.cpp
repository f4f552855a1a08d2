/*
 * Polls for a stuck modal dialog from a timer that lives as long as one test. The timer still
 * fires while a dialog blocks the test, because exec() runs an event loop of its own. A test that
 * runs no event loop is not checked.
 */
#include "unanswered_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace cadrilumen::test {
namespace {

QString described(const QDialog& dialog) {
  QString words = QStringLiteral("\"%1\"").arg(dialog.windowTitle());
  if (const auto* box = qobject_cast<const QMessageBox*>(&dialog)) {
    words += QStringLiteral(": ") + box->text();
    if (!box->informativeText().isEmpty()) {
      words += QLatin1Char('\n') + box->informativeText();
    }
  } else {
    words += QStringLiteral(" (%1)").arg(QString::fromLatin1(dialog.metaObject()->className()));
  }
  return words;
}

// Watches for the length of one test: the watch belongs to the test, and no timer of it is left
// for the next one.
class Watch : public ::testing::EmptyTestEventListener {
 public:
  explicit Watch(std::chrono::milliseconds limit) : limit_(limit) {}

  void OnTestStart(const ::testing::TestInfo&) override {
    timer_ = std::make_unique<QTimer>();
    timer_->setInterval(100);
    // The timer is also the context object, so destroying it ends the connection.
    QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { check(); });
    timer_->start();
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    timer_.reset();
    waiting_.clear();
  }

 private:
  void check() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) {
      waiting_.clear();
      return;
    }
    // A dialog seen for the first time, or one that replaced another, starts its own count. The
    // QPointer turns null when its dialog is destroyed, so a new one at the same address is not
    // mistaken for it.
    if (dialog != waiting_) {
      waiting_ = dialog;
      since_.start();
      return;
    }
    if (since_.elapsed() < limit_.count()) {
      return;
    }
    ADD_FAILURE() << "a dialog waited "
                  << std::chrono::duration_cast<std::chrono::seconds>(limit_).count()
                  << " s with nobody answering it: " << described(*dialog).toStdString();
    // Forgotten before the reject, so a dialog that stays open gets a whole new wait instead of
    // another failure at the next tick, 100 ms later.
    waiting_.clear();
    dialog->reject();
  }

  std::chrono::milliseconds limit_;
  std::unique_ptr<QTimer> timer_;
  QPointer<QDialog> waiting_;
  QElapsedTimer since_;
};

}  // namespace

void fail_on_unanswered_dialogs(std::chrono::milliseconds limit) {
  // GoogleTest owns its listeners.
  ::testing::UnitTest::GetInstance()->listeners().Append(new Watch(limit));
}

}  // namespace cadrilumen::test
