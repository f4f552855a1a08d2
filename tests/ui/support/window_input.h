// Input helpers of the main window's tests (header only; link cl_ui and cl_ui_testsupport):
// typing into path rows and slider fields, picking menu entries, answering the name prompt,
// ffmpeg wrappers that record what a render is started with and the commands the render command
// would start, and the points of the window that real-pointer tests click and look at.
#pragma once

#include "fixtures.h"
#include "modal.h"
#include "settings/tour_state.h"
#include "theme/theme.h"
#include "ui/main_window.h"
#include "ui/widgets/askname.h"
#include "ui/widgets/basics.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPoint>
#include <QProcess>
#include <QStringList>
#include <QWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>

namespace cadrilumen::test {

// An offscreen twin of the program's window in the dark theme, shown without the tour, from the
// configuration folder in use: its widgets give the points that real-pointer tests click on the
// program's own window.
inline std::unique_ptr<ui::MainWindow> layout_twin() {
  marcar_visto();
  theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
  auto twin = std::make_unique<ui::MainWindow>();
  twin->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(twin.get()));
  return twin;
}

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
  fixtures::FakeTool()
      .when({QStringLiteral("-progress")})
      .log_arguments(log)
      .exec(fixtures::system_ffmpeg())
      .otherwise()
      .exec(fixtures::system_ffmpeg())
      .install(dir, QStringLiteral("ffmpeg"));
  fixtures::FakeTool().exec(fixtures::system_ffprobe()).install(dir, QStringLiteral("ffprobe"));
  return dir;
}

// The ffmpeg commands `<program> render --dry-run --json <arguments>` prints, by output file;
// none, with the program's error output in `error`, when it fails.
inline std::map<QString, QStringList> dry_run_commands(const QString& program,
                                                       const QStringList& arguments,
                                                       QString* error) {
  using Json = nlohmann::json;
  QProcess render;
  render.start(program, QStringList{QStringLiteral("render"), QStringLiteral("--dry-run"),
                                    QStringLiteral("--json")} +
                            arguments);
  std::map<QString, QStringList> commands;
  if (!render.waitForFinished(120000) || render.exitCode() != 0) {
    *error = QString::fromUtf8(render.readAllStandardError());
    return commands;
  }
  for (const QByteArray& line : render.readAllStandardOutput().split('\n')) {
    const Json event = Json::parse(line.toStdString(), nullptr, false);
    if (event.is_object() && event.value("event", "") == "command") {
      QStringList command;
      for (const Json& argument : event["command"]) {
        command.append(QString::fromStdString(argument.get<std::string>()));
      }
      commands[QString::fromStdString(event["dst"].get<std::string>())] = command;
    }
  }
  return commands;
}

// The centre of `widget`, in the coordinates of `window` that holds it: where a click on it lands.
inline QPoint centre_in(const QWidget& window, const QWidget& widget) {
  return widget.mapTo(&window, widget.rect().center());
}

// A navigation row's marker strip in the coordinates of `window`: left edge, mid-height.
inline QPoint marker_in(const QWidget& window, const QWidget& row) {
  return row.mapTo(&window, QPoint(1, row.height() / 2));
}

}  // namespace cadrilumen::test
