// The window's keyboard shortcuts through key events as the keyboard sends them (the shortcut
// override first, then the key): each one runs its control and is named in its tooltip, and a
// text entry with the focus keeps the keys it uses itself.
#include "ui/shortcuts.h"

#include "section_controls.h"
#include "ui/main_window.h"
#include "ui/navigation.h"
#include "ui/tour.h"
#include "ui/widgets/basics.h"
#include "ui/widgets/sidebar.h"
#include "window_checks.h"
#include "window_probe.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace cadrilumen::ui {
namespace {

TEST(EntryTakesKey, EnterInAnEditableEntryOnly) {
  QLineEdit line;
  QSpinBox spin;
  QComboBox editable;
  editable.setEditable(true);
  QComboBox menu;
  QPlainTextEdit text;
  QPlainTextEdit shown_only;
  shown_only.setReadOnly(true);
  QPushButton button;
  struct Case {
    const char* name;
    QWidget* focus;
    QKeyCombination key;
    bool taken;
  };
  const QKeyCombination ctrl_return(Qt::ControlModifier, Qt::Key_Return);
  const QKeyCombination keypad_enter(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Enter);
  const QKeyCombination ctrl_o(Qt::ControlModifier, Qt::Key_O);
  const std::vector<Case> cases = {
      {"line entry, Ctrl+Return", &line, ctrl_return, true},
      {"line entry, keypad Ctrl+Enter", &line, keypad_enter, true},
      {"line entry, Ctrl+O", &line, ctrl_o, false},
      {"spin box, Ctrl+Return", &spin, ctrl_return, true},
      {"editable menu, Ctrl+Return", &editable, ctrl_return, true},
      {"plain menu, Ctrl+Return", &menu, ctrl_return, false},
      {"text box, Ctrl+Return", &text, ctrl_return, true},
      {"text box, Ctrl+P", &text, QKeyCombination(Qt::ControlModifier, Qt::Key_P), false},
      {"read-only text, Ctrl+Return", &shown_only, ctrl_return, false},
      {"button, Ctrl+Return", &button, ctrl_return, false},
      {"no focus", nullptr, ctrl_return, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(entry_takes_key(c.focus, c.key), c.taken) << c.name;
  }
}

class WindowShortcuts : public test::WindowFixture<MainWindow> {
 public:
  MainWindow& open() {
    AppSettings s;
    s.ffmpeg_dir = test::fake_ffmpeg_tools(path(QStringLiteral("tools")));
    save(s);
    window_ = test::shown_window();
    EXPECT_TRUE(test::encoder_test_done(*window_));
    window_->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    return *window_;
  }

  // The window active again, as the desktop makes it once a box or dialog of it closes.
  void reactivate() {
    window_->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }

  // The title of the first message box `keys` bring up (answered with OK), empty when none
  // shows. The watch ends here, so it never answers a later box.
  QString box_after(const std::function<void()>& keys) {
    QString title;
    {
      QObject scope;
      test::when_shown(
          &scope, [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
          [&title](QWidget* widget) {
            auto* box = static_cast<QMessageBox*>(widget);
            title = box->windowTitle();
            box->button(QMessageBox::Ok)->click();
          });
      keys();
      QTest::qWait(0);
      EXPECT_TRUE(test::start_over(*window_));  // a start's boxes come after its planning
    }
    reactivate();
    return title;
  }

  // The title of the file dialog `keys` bring up (then closed), empty when none shows.
  QString dialog_after(MainWindow& w, const std::function<void()>& keys) {
    QString title;
    {
      QObject scope;
      test::when_shown(
          &scope,
          [&w]() -> QWidget* { return w.findChild<QFileDialog*>(QStringLiteral("videos_dialog")); },
          [&title](QWidget* dialog) {
            title = dialog->windowTitle();
            static_cast<QDialog*>(dialog)->reject();
          });
      keys();
      QTest::qWait(0);
    }
    reactivate();
    return title;
  }
};

TEST_F(WindowShortcuts, EachKeyRunsItsControlAndIsNamedInItsTooltip) {
  MainWindow& w = open();
  // Ctrl+1…5: the sections in navigation order, from anywhere in the window.
  for (std::size_t i = SECOES.size(); i >= 1; --i) {
    QTest::keyClick(&w, static_cast<Qt::Key>(Qt::Key_0 + i), Qt::ControlModifier);
    EXPECT_EQ(test::probe(w).sidebar()->active().value_or(QString()), SECOES[i - 1].id);
    EXPECT_EQ(test::probe(w).titulo_secao()->text(), SECOES[i - 1].rotulo);
    EXPECT_EQ(test::probe(w).sidebar()->row(SECOES[i - 1].id)->toolTip(),
              QStringLiteral("%1 (Ctrl+%2)").arg(SECOES[i - 1].rotulo).arg(i));
  }

  EXPECT_EQ(dialog_after(w, [&] { QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier); }),
            QStringLiteral("Escolher pasta com vídeos"));
  EXPECT_EQ(
      dialog_after(
          w, [&] { QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier); }),
      QStringLiteral("Escolher vídeos"));
  // No output folder yet: the start says so, as a click on the button does.
  EXPECT_EQ(box_after([&] { QTest::keyClick(&w, Qt::Key_Return, Qt::ControlModifier); }),
            QStringLiteral("Pasta de saída"));
  EXPECT_EQ(box_after([&] {
              QTest::keyClick(&w, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
            }),
            QStringLiteral("Pasta de saída"));
  // Nothing runs: pausing has nothing to pause.
  QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
  EXPECT_EQ(test::probe(w).btn_pause()->text(), QStringLiteral("Pausar"));
  EXPECT_FALSE(test::probe(w).btn_pause()->isEnabled());

  EXPECT_EQ(test::videos_controls(w).pick_folder->toolTip(),
            QStringLiteral("Carregar pasta (Ctrl+O)"));
  EXPECT_EQ(test::videos_controls(w).pick_files->toolTip(),
            QStringLiteral("Escolher arquivos (Ctrl+Shift+O)"));
  EXPECT_EQ(test::probe(w).btn_start()->toolTip(),
            QStringLiteral("Iniciar Renderização (Ctrl+Enter)"));
  EXPECT_EQ(test::probe(w).btn_pause()->toolTip(), QStringLiteral("Pausar ou retomar (Ctrl+P)"));
  EXPECT_EQ(test::config_controls(w).section->tour_button()->toolTip(),
            QStringLiteral("O tutorial guiado (F1)"));

  // F1: the guided tour, which shows the first section.
  QTest::keyClick(&w, Qt::Key_2, Qt::ControlModifier);
  QTest::keyClick(&w, Qt::Key_F1);
  Tour* tour = w.findChild<Tour*>();
  ASSERT_NE(tour, nullptr);
  EXPECT_TRUE(QTest::qWaitForWindowExposed(tour));
  EXPECT_EQ(tour->passo(), 0);
  EXPECT_EQ(test::probe(w).titulo_secao()->text(), SECOES.front().rotulo);
  tour->_encerrar();
}

TEST_F(WindowShortcuts, ATextEntryKeepsItsEnterAndLetsTheOtherKeysThrough) {
  MainWindow& w = open();
  test::probe(w).sidebar()->select(QStringLiteral("saida"));
  QLineEdit* entry = test::output_controls(w).folder->findChild<QLineEdit*>();
  entry->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return entry->hasFocus(); }, 5000));
  const QString folder = path(QStringLiteral("saida"));
  entry->setText(folder);
  // Ctrl+Enter commits what was typed (saved) and starts nothing.
  EXPECT_EQ(box_after([&] { QTest::keyClick(entry, Qt::Key_Return, Qt::ControlModifier); }),
            QString());
  EXPECT_EQ(test::saved_settings(w).output_dir, folder);
  EXPECT_FALSE(w._running());
  // Keys the entry does not use still reach the window.
  QTest::keyClick(entry, Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(test::probe(w).sidebar()->active().value_or(QString()), SECOES.front().id);
  // Out of the entry, Ctrl+Enter starts again (no video selected now).
  test::probe(w).btn_start()->setFocus();
  EXPECT_EQ(box_after([&] {
              QTest::keyClick(test::probe(w).btn_start(), Qt::Key_Return, Qt::ControlModifier);
            }),
            QStringLiteral("Nada a fazer"));  // no frame chosen
}

}  // namespace
}  // namespace cadrilumen::ui
