// Input helpers of the main window's tests (header only; link cl_ui and cl_ui_testsupport):
// typing into path rows and slider fields, picking menu entries, answering the name prompt, and
// ffmpeg wrappers that record what a render is started with.
#pragma once

#include "fixtures.h"
#include "modal.h"
#include "ui/widgets/askname.h"
#include "ui/widgets/basics.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace cadrilumen::test {

// Puts `text` into a PathRow's entry and commits it with Enter, as after typing or pasting it.
inline void enter_path(ui::PathRow* row, const QString& text) {
  auto* entry = row->findChild<QLineEdit*>();
  entry->setFocus();
  entry->setText(text);
  QTest::keyClick(entry, Qt::Key_Return);
}

// Types a number into a slider field's entry and commits it with Enter.
inline void enter_value(ui::SliderField* field, const QString& text) {
  auto* entry = field->findChild<QLineEdit*>();
  entry->setFocus();
  entry->selectAll();
  QTest::keyClicks(entry, text);
  QTest::keyClick(entry, Qt::Key_Return);
}

// Picks the entry `text` of an option menu as a click in its list does.
inline void pick(QComboBox* menu, const QString& text) {
  const int index = menu->findText(text);
  ASSERT_GE(index, 0) << text.toStdString();
  menu->setCurrentIndex(index);
  emit menu->activated(index);
}

// What the next name prompt showed, and the answer given: `name` typed and confirmed, or the
// prompt cancelled when `name` is absent.
struct PromptSeen {
  QString title;
  QString initial;
};
inline void answer_prompt(QObject* context, std::optional<QString> name,
                          PromptSeen* seen = nullptr) {
  when_shown(
      context, [] { return qobject_cast<ui::AskName*>(QApplication::activeModalWidget()); },
      [name, seen](QWidget* widget) {
        auto* dialog = static_cast<ui::AskName*>(widget);
        if (seen) {
          seen->title = dialog->windowTitle();
          seen->initial = dialog->entry()->text();
        }
        if (name) {
          dialog->entry()->setText(*name);
          dialog->accept();
        } else {
          dialog->reject();
        }
      });
}

// Wrappers of the system's ffmpeg and ffprobe in `dir`; the ffmpeg wrapper appends the arguments
// of every render (the call with -progress) to `log` first.
inline QString recording_ffmpeg(const QString& dir, const QString& log) {
  QDir().mkpath(dir);
  fixtures::write_script(
      dir, QStringLiteral("ffmpeg"),
      QStringLiteral("case \" $* \" in *\" -progress \"*) %1;; esac\nexec '%2' \"$@\"")
          .arg(fixtures::record_arguments(log).trimmed(), fixtures::system_ffmpeg()));
  fixtures::write_script(dir, QStringLiteral("ffprobe"),
                         QStringLiteral("exec '%1' \"$@\"").arg(fixtures::system_ffprobe()));
  return dir;
}

}  // namespace cadrilumen::test
