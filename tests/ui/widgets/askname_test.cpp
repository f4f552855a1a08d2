// AskName: what get_input() returns for each way of closing, the selected suggestion, the local
// event loop and where the dialog is placed.
#include "ui/widgets/askname.h"

#include "modal.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

using namespace cadrilumen;
using ui::AskName;

namespace {

// Runs `act` once `dialog` shows, from inside the loop get_input() runs.
void when_shown(AskName& dialog, std::function<void(AskName&)> act) {
  // `act` is copied because this function returns before the loop starts. `dialog` is held by
  // reference and must live until get_input() has returned.
  test::when_modal(dialog, [&dialog, act] { act(dialog); });
}

// Looks the button up by its object name, not by its text, which a caller of the dialog can
// choose.
QPushButton* button(AskName& dialog, const char* name) {
  return dialog.findChild<QPushButton*>(QString::fromLatin1(name));
}

}  // namespace

struct CloseCase {
  const char* name;
  std::function<void(AskName&)> close;
  // No value means cancelled; an empty string means confirmed with nothing typed.
  std::optional<QString> result;
};

class AskNameCloses : public ::testing::TestWithParam<CloseCase> {};

TEST_P(AskNameCloses, ResultOfEachWayOfClosing) {
  // The spaces around the suggestion show that the result is trimmed even when nobody edits the
  // text.
  AskName dialog(nullptr, QStringLiteral("Nova pasta"), QStringLiteral("Nome da subpasta:"),
                 QStringLiteral("  2026-12-21 01h10  "));
  // Must come before get_input(), which does not return until something closes the dialog.
  when_shown(dialog, GetParam().close);
  EXPECT_EQ(dialog.get_input(), GetParam().result);
  EXPECT_FALSE(dialog.isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AskNameCloses,
    ::testing::Values(
        CloseCase{"EnterKeepsTheSuggestionTrimmed",
                  [](AskName& d) { QTest::keyClick(d.entry(), Qt::Key_Return); },
                  QStringLiteral("2026-12-21 01h10")},
        CloseCase{"ConfirmButton",
                  [](AskName& d) { QTest::mouseClick(button(d, "askname_ok"), Qt::LeftButton); },
                  QStringLiteral("2026-12-21 01h10")},
        CloseCase{"TypingReplacesTheSelectedSuggestion",
                  [](AskName& d) {
                    // The suggestion starts selected, so typing replaces it. Otherwise the date
                    // would still be in the result. The outer spaces are trimmed: " lote 2 " gives
                    // "lote 2".
                    QTest::keyClicks(d.entry(), u" lote 2 "_s);
                    // Key_Enter is the keypad's key; the other cases use Key_Return, and both must
                    // confirm.
                    QTest::keyClick(d.entry(), Qt::Key_Enter);
                  },
                  QStringLiteral("lote 2")},
        CloseCase{"ClearedEntryIsEmptyNotAbsent",
                  [](AskName& d) {
                    // One Backspace clears the whole text because all of it is selected.
                    QTest::keyClick(d.entry(), Qt::Key_Backspace);
                    QTest::keyClick(d.entry(), Qt::Key_Return);
                  },
                  QString()},
        CloseCase{"Escape", [](AskName& d) { QTest::keyClick(d.entry(), Qt::Key_Escape); },
                  std::nullopt},
        CloseCase{
            "CancelButton",
            [](AskName& d) { QTest::mouseClick(button(d, "askname_cancel"), Qt::LeftButton); },
            std::nullopt},
        CloseCase{"CloseButton", [](AskName& d) { d.close(); }, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AskName, ClearedEntryGivesAValueThatIsEmpty) {
  AskName dialog(nullptr, QStringLiteral("Preset"), QStringLiteral("Nome:"), QStringLiteral("x"));
  when_shown(dialog, [](AskName& d) {
    d.entry()->clear();
    QTest::keyClick(d.entry(), Qt::Key_Return);
  });
  const std::optional<QString> name = dialog.get_input();
  // Asks for the presence of a value apart from its content, so that a confirmed empty name cannot
  // pass for a cancel.
  ASSERT_TRUE(name.has_value());
  EXPECT_TRUE(name->isEmpty());
}

TEST(AskName, TimersKeepFiringWhileItIsOpen) {
  AskName dialog(nullptr, QStringLiteral("Nova pasta"), QStringLiteral("Nome:"),
                 QStringLiteral("lote"));
  int ticks = 0;
  QTimer pump;
  pump.setInterval(10);
  QObject::connect(&pump, &QTimer::timeout, &pump, [&] {
    // Equality, not "at least", so that the key is sent once even if further ticks arrive.
    if (++ticks == 5) {
      QTest::keyClick(dialog.entry(), Qt::Key_Return);
    }
  });
  // Started before the dialog blocks: the five ticks can then come only from the loop inside
  // get_input().
  pump.start();
  EXPECT_EQ(dialog.get_input(), QStringLiteral("lote"))
      << "only the ticking timer closes the dialog";
  EXPECT_GE(ticks, 5);
}

TEST(AskName, PlacedAThirdOfTheWayDownItsMasterAtItsNaturalSize) {
  QWidget master;
  master.setGeometry(100, 80, 900, 700);
  master.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&master));
  AskName dialog(&master, QStringLiteral("Nova pasta"), QStringLiteral("Nome da subpasta:"),
                 QStringLiteral("lote"), QStringLiteral("Iniciar"));
  QRect seen;
  QString ok_text;
  when_shown(dialog, [&](AskName& d) {
    // Position and size are noted while the dialog is still up, before reject() closes it.
    seen = QRect(d.pos(), d.size());
    ok_text = button(d, "askname_ok")->text();
    d.reject();
  });
  EXPECT_EQ(dialog.get_input(), std::nullopt);
  EXPECT_EQ(ok_text, QStringLiteral("Iniciar"));
  EXPECT_EQ(seen.size(), dialog.sizeHint());
  EXPECT_EQ(seen.width(), 20 + 380 + 20);
  // With a width of 420 this is 100 + (900 - 420) / 2 = 340. Down the screen, a height of 160
  // would give 80 + 540 / 3 = 260.
  EXPECT_EQ(seen.x(), 100 + (900 - seen.width()) / 2);
  EXPECT_EQ(seen.y(), 80 + (700 - seen.height()) / 3);
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "not resizable";
}

TEST(AskName, NeverPlacedAboveOrLeftOfTheScreenOrigin) {
  QWidget master;
  // Smaller than the dialog: one 420 wide would be centred at (200 - 420) / 2 = -110, which has to
  // become 0.
  master.setGeometry(0, 0, 200, 90);
  master.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&master));
  AskName dialog(&master, QStringLiteral("Nova pasta"), QStringLiteral("Nome:"));
  // Starts off the expected point, so that the test cannot pass if the lambda never runs.
  QPoint seen(-1, -1);
  when_shown(dialog, [&](AskName& d) {
    seen = d.pos();
    d.reject();
  });
  dialog.get_input();
  EXPECT_EQ(seen, QPoint(0, 0));
}
