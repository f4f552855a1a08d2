// Helpers shared by the main window's tests (header only; link cl_ui and cl_ui_testsupport):
// the console's lines with their colours, a menu's items, message boxes answered as they open,
// fake ffmpeg tools and a shown window.
#pragma once

#include "fixtures.h"
#include "modal.h"
#include "scoped_config.h"
#include "section_controls.h"
#include "settings/settings.h"
#include "settings/tour_state.h"
#include "theme/theme.h"
#include "ui/main_window.h"
#include "ui/widgets/console.h"
#include "ui/widgets/preview.h"
#include "ui/widgets/preview_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace cadrilumen::test {

// A console line without its "HH:mm:ss  " prefix, and the colour of its text.
struct ConsoleLine {
  QString text;
  QColor colour;
};

inline std::vector<ConsoleLine> console_lines(const ui::LogConsole& console) {
  std::vector<ConsoleLine> lines;
  const QTextDocument* document = console.text_area()->document();
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    if (block.text().isEmpty()) {
      continue;
    }
    QColor colour;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      colour = it.fragment().charFormat().foreground().color();
    }
    lines.push_back({block.text().mid(10), colour});
  }
  return lines;
}

inline QStringList console_texts(const ui::LogConsole& console) {
  QStringList texts;
  for (const ConsoleLine& line : console_lines(console)) {
    texts.append(line.text);
  }
  return texts;
}

// True when the console holds `text` as a whole line written in `colour`.
inline bool logged(const ui::LogConsole& console, const QString& text, QLatin1String colour) {
  for (const ConsoleLine& line : console_lines(console)) {
    if (line.text == text && line.colour == QColor(colour)) {
      return true;
    }
  }
  return false;
}

inline QStringList menu_items(const QComboBox& menu) {
  QStringList items;
  for (int i = 0; i < menu.count(); ++i) {
    items.append(menu.itemText(i));
  }
  return items;
}

// What a message box showed before the test answered it; button texts without their "&".
struct BoxSeen {
  QString title;
  QString text;
  QStringList buttons;
};

// Answers the next message box with `answer` as soon as it shows (inside its exec()); a box
// without that button is closed. The watch ends with `context` when no box showed by then.
inline void answer_next_box(QMessageBox::StandardButton answer, BoxSeen* seen = nullptr,
                            QObject* context = qApp) {
  when_shown(
      context, [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
      [answer, seen](QWidget* widget) {
        auto* box = static_cast<QMessageBox*>(widget);
        if (seen) {
          seen->title = box->windowTitle();
          // The box may add break opportunities to long words; the text is what was said.
          seen->text = box->text().remove(QChar(0x200B));
          for (QAbstractButton* button : box->buttons()) {
            seen->buttons.append(button->text().remove(QLatin1Char('&')));
          }
        }
        if (QAbstractButton* button = box->button(answer)) {
          button->click();
        } else {
          box->reject();  // another box than the one expected: the caller's checks tell
        }
      });
}

// Fake ffmpeg and ffprobe in `dir`, returned. ffmpeg: -version prints a 7.1 version line,
// -encoders lists libx264 and the `gpu` ids, a test encode exits with `encode_status` (once the
// file `release` exists, when one is named), and a render (the call with -progress) writes its
// partial output, reports a little progress and hangs as `dir/hang` (another fake, found by
// that path) until it is killed. ffprobe describes a 720 × 1280 video of 60 s.
inline QString fake_ffmpeg_tools(const QString& dir, const QString& gpu = {}, int encode_status = 1,
                                 const QString& release = {}) {
  const QString hang = fixtures::hanging_tool(dir, QStringLiteral("hang"));
  QString listing = QStringLiteral(" V....D libx264  H.264\n");
  for (const QString& id : gpu.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    listing += QStringLiteral(" V....D %1  GPU\n").arg(id);
  }
  fixtures::FakeTool ffmpeg;
  ffmpeg.when({QStringLiteral("-version")})
      .print(QStringLiteral("ffmpeg version 7.1 Copyright (c) the FFmpeg developers\n"))
      .exit(0)
      .when({QStringLiteral("-encoders")})
      .print(listing)
      .exit(0)
      .when({QStringLiteral("-progress")})
      .write(QStringLiteral("{out}"), QStringLiteral("partial"))
      .print(QStringLiteral("out_time_us=100000\nprogress=continue\n"))
      .exec(hang, QStringList{QStringLiteral("120")})
      .otherwise();
  if (!release.isEmpty()) {
    ffmpeg.wait_for(release);
  }
  ffmpeg.exit(encode_status).install(dir, QStringLiteral("ffmpeg"));
  fixtures::fake_tool(dir, QStringLiteral("ffprobe"),
                      QStringLiteral("{\"streams\": [{\"codec_type\": \"video\", \"width\": 720, "
                                     "\"height\": 1280}], \"format\": {\"duration\": \"60.0\"}}"));
  return dir;
}

// Waits until the tool search's answer is shown.
inline bool tool_search_done(ui::MainWindow& window) {
  return QTest::qWaitFor([&] { return !test::config_controls(window).section->searching(); },
                         10000);
}

// Waits until the newest folder scan's list is shown.
inline bool folder_scanned(ui::MainWindow& window) {
  return QTest::qWaitFor([&] { return !test::videos_section(window).scanning(); }, 30000);
}

// Loads `folder` as "Carregar pasta" does and waits for its list.
inline void load_folder(ui::MainWindow& window, const QString& folder, bool log = true) {
  test::videos_section(window)._load_folder(folder, log);
  EXPECT_TRUE(folder_scanned(window)) << folder.toStdString();
}

// A main window built from the settings on disk, shown and exposed, with the answer of its tool
// search shown.
// Waits until the preview, and the enlarged one when it is open, show what the newest change
// asked for: they compose in the background.
inline bool previews_settled(ui::MainWindow& window) {
  return QTest::qWaitFor(
      [&] {
        const auto* enlarged = qobject_cast<ui::PreviewWindow*>(window.preview_win_.data());
        return window.preview_->settled() && (enlarged == nullptr || enlarged->canvas->settled());
      },
      10000);
}

// settings.json once the window's writer has put down what it was handed.
inline AppSettings saved_settings(ui::MainWindow& window) {
  window.settings_writer_.flush();
  return load();
}

inline std::unique_ptr<ui::MainWindow> shown_window() {
  auto window = std::make_unique<ui::MainWindow>();
  window->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  EXPECT_TRUE(tool_search_done(*window));
  EXPECT_TRUE(folder_scanned(*window));  // the remembered input folder's list
  return window;
}

// Waits until the tool search has answered and the pump has handled the result of the encoder
// test that followed.
inline bool encoder_test_done(ui::MainWindow& window) {
  return QTest::qWaitFor(
      [&] {
        return !test::config_controls(window).section->searching() &&
               !test::config_controls(window).section->detecting();
      },
      10000);
}

// A window test's set-up: the dark theme, a temporary folder, a configuration folder of its own
// with the tour already seen, and the window (of type `W`) closed after each test.
template <typename W>
class WindowFixture : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
  }

  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    marcar_visto();  // no tour over the window
  }
  void TearDown() override { window_.reset(); }

  QString path(const QString& name) const { return dir_.filePath(name); }

  QTemporaryDir dir_;
  fixtures::ScopedConfigDir config_;
  std::unique_ptr<W> window_;
};

}  // namespace cadrilumen::test
