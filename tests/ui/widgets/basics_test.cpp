// Card, PathRow, SliderField and redirect_wheel, driven as the user drives them.
#include "ui/widgets/basics.h"

#include "modal.h"
#include "pixels.h"
#include "run/run_plan.h"
#include "screenshot.h"
#include "theme/theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

using namespace cadrilumen;
using ui::PathMode;
using ui::PathRow;
using ui::SliderField;

namespace {

// Keeps each value `signal` carries in `seen`, for as long as `widget` lives.
template <class Widget, class Value>
void record(Widget& widget, void (Widget::*signal)(Value), std::vector<std::decay_t<Value>>& seen) {
  // The widget is also the connection's context, so the connection ends with it. `seen` is held by
  // reference and must outlive the widget. The decayed type makes a signal that carries a
  // reference store a copy.
  QObject::connect(&widget, signal, &widget, [&seen](Value value) { seen.push_back(value); });
}

// Everything is selected first, so the text replaces the old one as it would for a user who types
// over it.
void type_and_enter(QLineEdit* entry, const QString& text) {
  entry->selectAll();
  // Typing an empty string sends no keys and would leave the old text in place; Delete removes the
  // selection instead.
  if (text.isEmpty()) {
    QTest::keyClick(entry, Qt::Key_Delete);
  } else {
    QTest::keyClicks(entry, text);
  }
  QTest::keyClick(entry, Qt::Key_Return);
}

// Takes the first entry found among the children, so it suits widgets that hold a single one.
QLineEdit* entry_of(QWidget& widget) {
  return widget.findChild<QLineEdit*>();
}

// Runs `act` on the file dialog of `owner` once the nested loop of its exec() shows it.
void when_dialog_opens(QWidget& owner, std::function<void(QFileDialog*)> act) {
  // The dialog is looked up by a function because it does not exist yet. Call this before the
  // click that opens the dialog, since that click returns only when the dialog has closed.
  test::when_shown(
      &owner, [&owner]() -> QWidget* { return owner.findChild<QFileDialog*>(); },
      [act](QWidget* dialog) { act(static_cast<QFileDialog*>(dialog)); });
}

}  // namespace

// ---- SliderField ------------------------------------------------------------------------------

struct TypedCase {
  const char* name;
  double minimum;
  double maximum;
  double value;
  double step;
  int decimals;
  const char* suffix;
  const char* typed;
  // What the callback and get() give, at full precision; `shown` is the same value rounded to
  // `decimals`, with the suffix added. Typing 23.7 with no decimals commits 23.7 but shows "24".
  double committed;
  const char* shown;
};

class SliderTyped : public ::testing::TestWithParam<TypedCase> {};

// The field starts at c.value, the text is typed over it and Enter is pressed. The callback, get()
// and the entry are then checked against the same row of the table.
TEST_P(SliderTyped, EnterCommitsTheParsedClampedValueAndAlwaysCallsBack) {
  const TypedCase& c = GetParam();
  std::vector<double> seen;
  SliderField field(nullptr, QStringLiteral("Campo"), c.minimum, c.maximum, c.value, c.step,
                    c.decimals, QString::fromUtf8(c.suffix));
  record(field, &SliderField::valueCommitted, seen);
  field.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
  type_and_enter(entry_of(field), QString::fromUtf8(c.typed));
  // One callback for each Enter, even when the text was refused or the value stayed the same. A
  // listener cannot take a call to mean a change.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_DOUBLE_EQ(seen[0], c.committed);
  EXPECT_DOUBLE_EQ(field.get(), c.committed);
  EXPECT_EQ(entry_of(field)->text(), QString::fromUtf8(c.shown));
}

// Numbers outside the range are clamped, so 40 becomes 32 and -3 becomes 14. Text that is no
// number restores the value held before. "nan" and "inf" belong to that second group although many
// parsers accept them: an accepted infinity would be clamped to 32, and a NaN has no place in any
// range.
INSTANTIATE_TEST_SUITE_P(
    Cases, SliderTyped,
    ::testing::Values(
        TypedCase{"AboveMaximum", 14, 32, 23, 1, 0, "", "40", 32, "32"},
        TypedCase{"BelowMinimum", 14, 32, 23, 1, 0, "", "-3", 14, "14"},
        TypedCase{"LettersKeepTheValue", 14, 32, 23, 1, 0, "", "abc", 23, "23"},
        TypedCase{"EmptyKeepsTheValue", 14, 32, 23, 1, 0, "", "", 23, "23"},
        TypedCase{"NotANumberKeepsTheValue", 14, 32, 23, 1, 0, "", "nan", 23, "23"},
        TypedCase{"InfinityIsLettersToo", 14, 32, 23, 1, 0, "", "inf", 23, "23"},
        TypedCase{"SameValueAgain", 14, 32, 23, 1, 0, "", "23", 23, "23"},
        TypedCase{"CommaIsADecimalPoint", 0.05, 1.0, 0.5, 0.05, 2, "", "0,7", 0.7, "0.70"},
        TypedCase{"SuffixIsDropped", -45, 45, 0, 1, 0, "°", "30°", 30, "30°"},
        TypedCase{"SpacesAroundSuffix", -45, 45, 0, 1, 0, "°", " 12 ° ", 12, "12°"},
        TypedCase{"DecimalsZeroKeepsTheRealValue", 14, 32, 20, 1, 0, "", "23.7", 23.7, "24"},
        TypedCase{"HalfShownToEvenBelow", 14, 32, 20, 1, 0, "", "22.5", 22.5, "22"},
        TypedCase{"HalfShownToEvenAbove", 14, 32, 20, 1, 0, "", "23.5", 23.5, "24"},
        TypedCase{"TwoDecimalHalfKeepsTheTypedValue", 0.05, 1.0, 0.5, 0.05, 2, "", "0.625", 0.625,
                  "0.62"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ShownCase {
  const char* name;
  double value;
  int decimals;
  const char* shown;
};

class SliderShown : public ::testing::TestWithParam<ShownCase> {};

// The entry shows the value as the settings record and the render round it: exact halves go
// to the even neighbour, and a decimal text that is not exact in binary rounds the binary value.
TEST_P(SliderShown, TheEntryRoundsHalvesToEven) {
  const ShownCase& c = GetParam();
  // The range is wide enough for every case, so no value is clamped and only the rounding of the
  // text is tested.
  SliderField field(nullptr, QStringLiteral("Campo"), -50, 50, 0, 0.05, c.decimals);
  // set() does not snap to the step of 0.05: 0.625 lies between two steps and is kept as it is.
  field.set(c.value);
  EXPECT_EQ(entry_of(field)->text().toStdString(), c.shown);
  EXPECT_DOUBLE_EQ(field.get(), c.value) << "only the text is rounded";
}

// 0.625, 0.375 and 0.125 are exact in binary, so they are true halves at two decimals: 62.5 goes
// to 62, 37.5 to 38 and 12.5 to 12. Rounding halves away from zero would give 0.63 and 0.13.
INSTANTIATE_TEST_SUITE_P(
    Cases, SliderShown,
    ::testing::Values(ShownCase{"ExactHalfDown", 0.625, 2, "0.62"},
                      ShownCase{"ExactHalfUp", 0.375, 2, "0.38"},
                      ShownCase{"ExactEighth", 0.125, 2, "0.12"},
                      // 0.635 is 0.63500000000000000888… in binary: above the half.
                      ShownCase{"BinaryAboveTheHalf", 0.635, 2, "0.64"},
                      // 0.615 is 0.61499999999999999112…: below it.
                      ShownCase{"BinaryBelowTheHalf", 0.615, 2, "0.61"},
                      ShownCase{"PaddedWithZeros", 0.7, 2, "0.70"},
                      ShownCase{"NegativeHalf", -0.625, 2, "-0.62"},
                      ShownCase{"WholeHalfUpToEven", 23.5, 0, "24"},
                      ShownCase{"WholeHalfDownToEven", 22.5, 0, "22"},
                      ShownCase{"NegativeWholeHalf", -22.5, 0, "-22"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// A slider field above another entry in an active window, so that the focus can leave the
// field's entry; the field's callbacks are recorded.
struct FieldAboveEntry {
  std::vector<double> seen;  // outlives the window, whose teardown may move the focus
  QWidget window;
  SliderField* field;
  QLineEdit* other;

  // `window` is declared before the two widgets, so it exists when they take it as their parent.
  // It owns them and deletes them, which is why they are plain pointers.
  FieldAboveEntry(double minimum, double maximum, double value, double step, int decimals)
      : field(new SliderField(&window, QStringLiteral("Campo"), minimum, maximum, value, step,
                              decimals)),
        other(new QLineEdit(&window)) {
    // Connected before the window shows, so a commit caused by the first moves of the focus is
    // recorded as well.
    record(*field, &SliderField::valueCommitted, seen);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(field);
    layout->addWidget(other);
    window.show();
    // A widget gets the keyboard focus only in the active window, and the tests wait for that
    // before they call focus().
    QApplication::setActiveWindow(&window);
  }

  QLineEdit* entry() { return entry_of(*field); }
  // Gives `target` the focus; false when it never arrives.
  static bool focus(QLineEdit* target) {
    target->setFocus();
    // The focus may arrive only after events have been handled, so the result is waited for and
    // not read at once.
    return QTest::qWaitFor([&] { return target->hasFocus(); });
  }
};

}  // namespace

// Leaving the entry reads its text back: what it shows for 0.625 must be what the render uses
// for it, or a mere visit to the entry changes the watermark's opacity.
TEST(SliderField, ReadingTheShownTextBackKeepsTheRenderedValue) {
  // The entry shows "0.62" for 0.625. Leaving it reads that text back, so the field's value
  // becomes 0.62. With halves rounded up it would become 0.63.
  FieldAboveEntry form(0.05, 1.0, 0.625, 0.05, 2);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form.window));
  ASSERT_TRUE(form.focus(form.entry()));
  ASSERT_TRUE(form.focus(form.other));
  // A visit commits once although nothing was typed, which is why the text and the rendered value
  // must agree.
  ASSERT_EQ(form.seen.size(), 1u);
  // Compared exactly, with no tolerance: the parsed text and the rounding function must give the
  // same double.
  EXPECT_EQ(form.seen[0], _two_decimals(0.625));
  EXPECT_EQ(form.field->get(), _two_decimals(0.625));
  EXPECT_EQ(form.entry()->text(), QStringLiteral("0.62"));
}

TEST(SliderField, LeavingTheEntryCommitsLikeEnter) {
  FieldAboveEntry form(14, 32, 23, 1, 0);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form.window));
  ASSERT_TRUE(form.focus(form.entry()));
  form.entry()->selectAll();
  QTest::keyClicks(form.entry(), u"30"_s);
  // Typing "3" on the way to "30" would be clamped to 14 if each key were read, and the rest of
  // the number would be lost.
  EXPECT_TRUE(form.seen.empty()) << "nothing is read while typing";
  ASSERT_TRUE(form.focus(form.other));
  EXPECT_EQ(form.seen, std::vector<double>{30});
}

struct StepCase {
  double minimum;
  double maximum;
  double step;
  int steps;
};

class SliderSteps : public ::testing::TestWithParam<StepCase> {};

// The field starts at its minimum, so only the span and the step decide the count.
TEST_P(SliderSteps, StepCountIsTheRoundedSpanOverStep) {
  const StepCase& c = GetParam();
  SliderField field(nullptr, QStringLiteral("Campo"), c.minimum, c.maximum, c.minimum, c.step);
  EXPECT_EQ(field.steps(), c.steps);
  // With no steps there is no position to compare, so only the count is checked.
  if (c.steps > 0) {
    EXPECT_EQ(field.findChild<QSlider*>()->maximum(), c.steps);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SliderSteps,
                         ::testing::Values(StepCase{14, 32, 1, 18}, StepCase{0.05, 1.0, 0.05, 19},
                                           StepCase{0.2, 3.0, 0.05, 56}, StepCase{-45, 45, 1, 90},
                                           StepCase{0, 2.5, 1, 2}, StepCase{0, 3.5, 1, 4},
                                           StepCase{0, 0.2, 1, 1}, StepCase{0, 10, 0, 0}));

TEST(SliderField, MovingTheKnobRewritesTheEntryAndCallsBackOnEveryStep) {
  std::vector<double> seen;
  SliderField field(nullptr, QStringLiteral("Escala"), 0.2, 3.0, 1.0, 0.05, 2);
  record(field, &SliderField::valueCommitted, seen);
  field.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
  auto* slider = field.findChild<QSlider*>();
  // (1.0 - 0.2) / 0.05 = 16, so the two key presses below lead to steps 17 and 18, or 1.05 and
  // 1.10.
  EXPECT_EQ(slider->value(), 16);
  QTest::keyClick(slider, Qt::Key_Right);
  QTest::keyClick(slider, Qt::Key_Right);
  ASSERT_EQ(seen.size(), 2u);
  // A value worked out from a step position carries floating-point error, hence the small
  // tolerance.
  EXPECT_NEAR(seen[0], 1.05, 1e-9);
  EXPECT_NEAR(seen[1], 1.10, 1e-9);
  EXPECT_EQ(entry_of(field)->text(), QStringLiteral("1.10"));
  QTest::keyClick(slider, Qt::Key_End);
  // The last step must give the maximum itself, with no error built up over the 56 steps.
  EXPECT_DOUBLE_EQ(seen.back(), 3.0);
}

TEST(SliderField, ConstructionAndSetCallBackOnlyWhenAsked) {
  std::vector<double> seen;
  // The starting value 99 lies above the range and is clamped to 32, just as a later value would
  // be.
  SliderField field(nullptr, QStringLiteral("CRF"), 14, 32, 99, 1, 0);
  record(field, &SliderField::valueCommitted, seen);
  EXPECT_TRUE(seen.empty());
  EXPECT_DOUBLE_EQ(field.get(), 32);
  // set() moves the knob and the text without a callback. The knob goes to (20 - 14) / 1 = 6.
  field.set(20);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(field.findChild<QSlider*>()->value(), 6);
  EXPECT_EQ(entry_of(field)->text(), QStringLiteral("20"));
  // The second argument asks for the callback, which carries the clamped value: 0 becomes 14.
  field.set(0, true);
  EXPECT_EQ(seen, std::vector<double>{14});
}

TEST(SliderField, SetRangeKeepsOrClampsWithoutCallingBack) {
  std::vector<double> seen;
  SliderField field(nullptr, QStringLiteral("Largura"), 40, 1080, 900, 2, 0);
  record(field, &SliderField::valueCommitted, seen);
  // (1080 - 40) / 2 = 520 steps. The count is kept when the range changes, so the value of one
  // step changes instead: over 40 to 1920 it is 1880 / 520, about 3.6.
  const int steps = field.steps();
  auto* slider = field.findChild<QSlider*>();
  field.set_range(40, 1920);
  EXPECT_DOUBLE_EQ(field.get(), 900);
  EXPECT_EQ(field.steps(), steps) << "the step count stays as built";
  EXPECT_EQ(slider->maximum(), steps);
  // The same value sits elsewhere on the new range: 860 / 1880 * 520 is about 237.9, so step 238,
  // where the old range had it at 430.
  EXPECT_EQ(slider->value(), qRound((900.0 - 40) / (1920 - 40) * steps));
  // 900 no longer fits and is lowered to 500, which is the last step. Even this change of value
  // makes no callback.
  field.set_range(40, 500);
  EXPECT_DOUBLE_EQ(field.get(), 500);
  EXPECT_EQ(entry_of(field)->text(), QStringLiteral("500"));
  EXPECT_EQ(slider->value(), steps);
  EXPECT_TRUE(seen.empty());
}

// ---- PathRow ----------------------------------------------------------------------------------

TEST(PathRow, TypedCommitCallsBackOnlyWhenTheCommittedValueChanges) {
  std::vector<QString> seen;
  PathRow row(nullptr, QStringLiteral("Pasta de saída"), PathMode::Folder);
  record(row, &PathRow::committed, seen);
  row.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
  QLineEdit* entry = entry_of(row);
  EXPECT_EQ(entry->placeholderText(), QStringLiteral("Nenhum selecionado"));

  // set() also makes the text the committed value, so the Enter that follows has nothing new to
  // report.
  row.set(QStringLiteral("/videos/entrada"));
  QTest::keyClick(entry, Qt::Key_Return);
  EXPECT_TRUE(seen.empty()) << "Enter without an edit";
  // The text is trimmed before it is compared with the committed value, so added spaces are no
  // change.
  type_and_enter(entry, QStringLiteral("  /videos/entrada "));
  EXPECT_TRUE(seen.empty()) << "the same text retyped";

  // A real change is reported once, without the spaces around it.
  type_and_enter(entry, QStringLiteral(" /videos/outra "));
  EXPECT_EQ(seen, std::vector<QString>{QStringLiteral("/videos/outra")});
  QTest::keyClick(entry, Qt::Key_Return);
  EXPECT_EQ(seen.size(), 1u) << "committing the same text twice";

  entry->selectAll();
  QTest::keyClicks(entry, u"/rascunho"_s);
  // The text on screen and the committed value can differ while the user types; the callback
  // follows only the committed one.
  EXPECT_EQ(row.get(), QStringLiteral("/rascunho")) << "get() reads uncommitted text";
  EXPECT_EQ(seen.size(), 1u);
}

TEST(PathRow, SetShowsAndCommitsWithoutCallingBack) {
  int calls = 0;
  PathRow row(nullptr, QStringLiteral("Moldura"), PathMode::File);
  QObject::connect(&row, &PathRow::committed, &row, [&] { ++calls; });
  row.set(QStringLiteral("/a/moldura.png"));
  EXPECT_EQ(row.get(), QStringLiteral("/a/moldura.png"));
  // An empty path is a value like any other: it clears the row and is not reported either.
  row.set({});
  EXPECT_EQ(row.get(), QString());
  EXPECT_EQ(calls, 0);
}

TEST(PathRow, ACancelledDialogCallsNothingAndChangesNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  int calls = 0;
  PathRow row(nullptr, QStringLiteral("Pasta de entrada"), PathMode::Folder);
  QObject::connect(&row, &PathRow::committed, &row, [&] { ++calls; });
  row.set(dir.path());
  row.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
  // Stays without a value if the dialog never opens, which a plain string could not tell from an
  // empty folder.
  std::optional<QString> started_in;
  // Prepared before the click, because the click does not return until the dialog has closed.
  when_dialog_opens(row, [&](QFileDialog* dialog) {
    started_in = dialog->directory().absolutePath();
    // Ends the dialog's loop; without it the click below would never return.
    dialog->reject();
  });
  QTest::mouseClick(row.findChild<QPushButton*>(), Qt::LeftButton);
  ASSERT_TRUE(started_in.has_value());
  EXPECT_EQ(*started_in, QDir(dir.path()).absolutePath()) << "opens in the committed value";
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(row.get(), dir.path());
}

TEST(PathRow, FileModeWithoutTypesOffersPngImagesAndStartsAtTheCommittedFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString frame = dir.filePath(QStringLiteral("moldura.png"));
  {
    // An empty file is enough, but it must exist for the dialog to have something to preselect.
    // The block closes it before the dialog opens.
    QFile file(frame);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  int calls = 0;
  PathRow row(nullptr, QStringLiteral("Moldura"), PathMode::File);
  QObject::connect(&row, &PathRow::committed, &row, [&] { ++calls; });
  row.set(frame);
  row.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
  QStringList filters;
  QString started_in;
  QStringList selected;
  when_dialog_opens(row, [&](QFileDialog* dialog) {
    filters = dialog->nameFilters();
    started_in = dialog->directory().absolutePath();
    selected = dialog->selectedFiles();
    dialog->reject();
  });
  QTest::mouseClick(row.findChild<QPushButton*>(), Qt::LeftButton);
  EXPECT_EQ(filters, QStringList{QStringLiteral("Imagem PNG (*.png)")});
  EXPECT_EQ(started_in, QDir(dir.path()).absolutePath());
  // The dialog opens in the file's folder and also has the committed file already selected.
  EXPECT_EQ(selected, QStringList{frame});
  EXPECT_EQ(calls, 0);
}

TEST(PathRow, APickedFileIsSetThenReported) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString picked = dir.filePath(QStringLiteral("moldura.png"));
  {
    QFile file(picked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  std::vector<QString> seen;
  PathRow row(nullptr, QStringLiteral("Moldura"), PathMode::File,
              {{QStringLiteral("Imagens"), QStringLiteral("*.png *.jpg")}});
  record(row, &PathRow::committed, seen);
  row.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
  QString started_in;
  QStringList filters;
  when_dialog_opens(row, [&](QFileDialog* dialog) {
    started_in = dialog->directory().absolutePath();
    filters = dialog->nameFilters();
    // The dialog starts in the home folder here, so it is moved to the temporary one before the
    // file is selected.
    dialog->setDirectory(dir.path());
    dialog->selectFile(picked);
    // accept() is protected in QFileDialog but public in QDialog. The call through the base is
    // virtual, so the file dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
  });
  QTest::mouseClick(row.findChild<QPushButton*>(), Qt::LeftButton);
  EXPECT_EQ(started_in, QDir::home().absolutePath()) << "nothing committed: the home folder";
  EXPECT_EQ(filters, QStringList{QStringLiteral("Imagens (*.png *.jpg)")});
  // One report for the pick, with the full path and not just the file name.
  EXPECT_EQ(seen, std::vector<QString>{picked});
  EXPECT_EQ(row.get(), picked);
  QTest::keyClick(entry_of(row), Qt::Key_Return);
  EXPECT_EQ(seen.size(), 1u) << "the pick is the committed value";
}

// ---- Both entries ---------------------------------------------------------------------------

// The entry's own context menu takes the focus for a moment (to paste, say): that is no commit,
// and the text being edited stays as typed.
TEST(Entries, TheirContextMenuIsNoCommit) {
  std::vector<double> values;
  SliderField field(nullptr, QStringLiteral("CRF"), 14, 32, 23, 1, 0);
  record(field, &SliderField::valueCommitted, values);
  std::vector<QString> paths;
  PathRow row(nullptr, QStringLiteral("Pasta"), PathMode::Folder);
  record(row, &PathRow::committed, paths);
  for (QLineEdit* entry : {entry_of(field), entry_of(row)}) {
    // "2" lies below the CRF range, so a commit would be seen twice over: as a callback and as the
    // text changing to "14".
    entry->setText(QStringLiteral("2"));
    // The event is built and sent by hand, so no window has to be shown and the reason for losing
    // the focus is exact.
    QFocusEvent to_menu(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(entry, &to_menu);
    EXPECT_EQ(entry->text(), QStringLiteral("2"));
  }
  EXPECT_TRUE(values.empty());
  EXPECT_TRUE(paths.empty());
  // Leaving for another widget still commits.
  for (QLineEdit* entry : {entry_of(field), entry_of(row)}) {
    // Same event, other reason: the reason alone decides whether the text is committed.
    QFocusEvent away(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(entry, &away);
  }
  // The 2 left in the entry is clamped to 14 on its way out, while the path row passes its "2" on
  // as text.
  EXPECT_EQ(values, std::vector<double>{14});
  EXPECT_EQ(paths, std::vector<QString>{QStringLiteral("2")});
}

// A listener that throws from inside a Qt event stays inside the widget, which keeps the value
// the user gave it.
TEST(Entries, AThrowingListenerStaysInsideTheWidget) {
  // Takes no arguments, so the same listener fits both signals, one carrying a number and the
  // other a path.
  const auto fail = [] { throw std::runtime_error("listener"); };
  SliderField field(nullptr, QStringLiteral("CRF"), 14, 32, 23);
  QObject::connect(&field, &SliderField::valueCommitted, &field, fail);
  field.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
  EXPECT_NO_THROW(type_and_enter(entry_of(field), QStringLiteral("30")));
  // The value must be stored before the listener is called, or remain stored in spite of it. The
  // arrow key below then moves on from 30 to 31.
  EXPECT_DOUBLE_EQ(field.get(), 30);
  EXPECT_NO_THROW(QTest::keyClick(field.findChild<QSlider*>(), Qt::Key_Right));
  EXPECT_DOUBLE_EQ(field.get(), 31);

  PathRow row(nullptr, QStringLiteral("Pasta"), PathMode::Folder);
  QObject::connect(&row, &PathRow::committed, &row, fail);
  row.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
  EXPECT_NO_THROW(type_and_enter(entry_of(row), QStringLiteral("/videos")));
  EXPECT_EQ(row.get(), QStringLiteral("/videos"));
}

// ---- Card -------------------------------------------------------------------------------------

TEST(Card, HeadingAboveABodyInsideThePadding) {
  test::use_dark_theme();  // the style sheet must not add a padding of its own
  ui::Card card(nullptr, QStringLiteral("Saída"), QStringLiteral("Onde os vídeos ficam."), 300);
  card.body_layout()->addWidget(new QPushButton(QStringLiteral("Abrir"), card.body()));
  // Wider than the wrap width of 300 plus the padding, so the subtitle must stop at 300 and not
  // fill the card.
  card.resize(420, 200);
  card.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
  auto* title = card.findChild<QLabel*>(QStringLiteral("card_title"));
  auto* subtitle = card.findChild<QLabel*>(QStringLiteral("card_subtitle"));
  ASSERT_NE(title, nullptr);
  ASSERT_NE(subtitle, nullptr);
  EXPECT_EQ(title->geometry().topLeft(), QPoint(theme::PAD, theme::PAD));
  // QRect's bottom() is the last row inside the rectangle, so + 1 gives the first row below it;
  // the 2 is the gap between the labels.
  EXPECT_EQ(subtitle->geometry().top(), title->geometry().bottom() + 1 + 2);
  EXPECT_EQ(subtitle->geometry().left(), theme::PAD) << "left-aligned in a wider card";
  EXPECT_EQ(subtitle->width(), 300) << "wrapped at `wrap`";
  const QRect body = card.body()->geometry();
  EXPECT_EQ(body.left(), theme::PAD);
  // The body reaches the padding on the right and at the bottom, so it takes all the room the
  // heading leaves. The - 1 is there because right() is the last column inside.
  EXPECT_EQ(body.right(), card.width() - 1 - theme::PAD);
  EXPECT_EQ(body.top(), subtitle->geometry().bottom() + 1 + theme::GAP);
  EXPECT_EQ(body.bottom(), card.height() - 1 - theme::PAD);

  // Narrower than `wrap`: the subtitle wraps at the card's inner width.
  card.resize(200, 260);
  // The layout is redone only when the resize has been handled, so the new width is waited for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return subtitle->width() == 200 - 2 * theme::PAD; }));
  EXPECT_EQ(subtitle->geometry().left(), theme::PAD);

  ui::Card plain(nullptr, QStringLiteral("Sem subtítulo"));
  // Without a subtitle no label is made at all, so no empty line takes up height.
  EXPECT_EQ(plain.findChild<QLabel*>(QStringLiteral("card_subtitle")), nullptr);
}

// ---- redirect_wheel ---------------------------------------------------------------------------

namespace {

// Sends a wheel turn at the widget's centre. 120 is one notch of a common mouse; a positive delta
// turns away from the user and scrolls up. The pixel delta stays empty, as it does for a mouse
// without fine scrolling.
void turn_wheel(QWidget* widget, int delta) {
  const QPointF inside(widget->width() / 2.0, widget->height() / 2.0);
  QWheelEvent wheel(inside, widget->mapToGlobal(inside), QPoint(), QPoint(0, delta), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &wheel);
}

// A scroll area taller content with a menu and a slider field in it.
struct Panel {
  QScrollArea area;
  QComboBox* menu = nullptr;
  SliderField* field = nullptr;

  Panel() {
    // Made without a parent because setWidget() below hands it to the scroll area, which then owns
    // it and everything in it.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    menu = new QComboBox(content);
    menu->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // The middle of three entries, so that a wheel turn taken by the menu would show in either
    // direction.
    menu->setCurrentIndex(1);
    field = new SliderField(content, QStringLiteral("CRF"), 14, 32, 23);
    layout->addWidget(menu);
    layout->addWidget(field);
    // Makes the content far taller than the 200 px view, so the bar can stand at 1000 with room to
    // move both ways.
    layout->addSpacing(3000);
    area.setWidget(content);
    area.setWidgetResizable(true);
    area.resize(300, 200);
    // Only the menu is redirected here. The slider field gets no such call, so its own test shows
    // what it does by itself.
    ui::redirect_wheel(menu);
    area.show();
  }
};

}  // namespace

struct WheelCase {
  int delta;
  // Expected movement in wheel units, positive downwards: the opposite sign of `delta`.
  int units;
};

class RedirectWheel : public ::testing::TestWithParam<WheelCase> {};

TEST_P(RedirectWheel, AMenuInsideAPanelScrollsThePanelAndKeepsItsValue) {
  Panel panel;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel.area));
  QScrollBar* bar = panel.area.verticalScrollBar();
  // Away from both ends, so that the bar's limits cannot hide a movement that is too large.
  bar->setValue(1000);
  // Lines per notch is a setting of the desktop, so the unit is worked out and not written as a
  // number. With 3 lines of 20 px it would be 60.
  const int unit = QApplication::wheelScrollLines() * bar->singleStep();
  turn_wheel(panel.menu, GetParam().delta);
  EXPECT_EQ(bar->value(), 1000 + GetParam().units * unit);
  EXPECT_EQ(panel.menu->currentIndex(), 1);
}

// Only whole notches count and the rest is cut off towards zero: 60 and -60 move nothing, and -359
// moves two units although it is one short of three notches.
INSTANTIATE_TEST_SUITE_P(Cases, RedirectWheel,
                         ::testing::Values(WheelCase{120, -1}, WheelCase{-240, 2}, WheelCase{60, 0},
                                           WheelCase{-60, 0}, WheelCase{-359, 2}));

TEST(RedirectWheel, ASliderFieldsKnobNeverTakesTheWheel) {
  Panel panel;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel.area));
  auto* slider = panel.field->findChild<QSlider*>();
  QScrollBar* bar = panel.area.verticalScrollBar();
  turn_wheel(slider, -120);
  EXPECT_DOUBLE_EQ(panel.field->get(), 23);
  // 23 is step 9 from 14, so neither the value nor the knob has moved.
  EXPECT_EQ(slider->value(), 9);
  // The bar started at the top, so a position above 0 shows that the panel took the turn.
  EXPECT_GT(bar->value(), 0);
}

TEST(RedirectWheel, WithoutAPanelTheWheelIsSwallowed) {
  QComboBox menu;
  menu.addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
  menu.setCurrentIndex(1);
  ui::redirect_wheel(&menu);
  menu.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
  // One turn each way, so that a menu which reacts to only one direction is caught before the
  // turns could cancel out at the end of its list.
  turn_wheel(&menu, -120);
  turn_wheel(&menu, 120);
  EXPECT_EQ(menu.currentIndex(), 1);
}

// ---- Option menus -----------------------------------------------------------------------------

struct ArrowCase {
  const char* name;
  // No value leaves the menu without a role, so it shows the look every plain menu has.
  std::optional<theme::Role> role;
  bool enabled;
  bool hovered;
  QLatin1String glyph;
  QLatin1String button;  // the drop-down button's background
};

class OptionMenuArrow : public ::testing::TestWithParam<ArrowCase> {};

// Whether `colour` is a mix of `from` and `to` (either end included), as smoothing draws edges.
bool between(const QColor& colour, const QColor& from, const QColor& to) {
  // One row for each channel: the pixel's value, then the two ends of the mix.
  const int channels[3][3] = {{colour.red(), from.red(), to.red()},
                              {colour.green(), from.green(), to.green()},
                              {colour.blue(), from.blue(), to.blue()}};
  // The largest distance between the two ends in any channel. At least that channel passes the
  // test in the loop below, so a share is found for two different colours.
  const int span = std::max({std::abs(to.red() - from.red()), std::abs(to.green() - from.green()),
                             std::abs(to.blue() - from.blue())});
  double share = -1;
  for (const auto& [value, low, high] : channels) {
    if (std::abs(high - low) * 2 >= span) {  // the channel that tells the share best
      // How far the pixel lies from `from` to `to`. A channel with a long way between the ends is
      // used because rounding to whole levels hardly disturbs the share there.
      share = static_cast<double>(value - low) / (high - low);
      break;
    }
  }
  // A little slack at both ends for that rounding; beyond it the pixel lies outside the mix.
  if (share < -0.02 || share > 1.02) {
    return false;
  }
  for (const auto& [value, low, high] : channels) {
    // Every channel must tell the same share. With red going 0 to 200 and green 0 to 100, a red of
    // 100 means one half, so green must lie within 3 of 50. Another hue fails here even when its
    // first channel fits.
    if (std::abs(value - (low + share * (high - low))) > 3) {
      return false;
    }
  }
  return true;
}

// The drop-down button of an option menu shows a downward arrow in the text colours, centred in
// the button: rows of the glyph's colour that narrow from top to bottom.
TEST_P(OptionMenuArrow, TheButtonShowsADownwardArrowInTheTextColour) {
  const ArrowCase& c = GetParam();
  test::use_dark_theme();
  QComboBox menu;
  menu.addItems({QStringLiteral("Rápido"), QStringLiteral("Equilibrado")});
  if (c.role) {
    theme::set_role(&menu, *c.role);
  }
  menu.setEnabled(c.enabled);
  menu.resize(220, 30);
  constexpr int margin = 16;
  // The style is asked where it puts the drop-down button, so the test follows the style sheet and
  // not fixed coordinates.
  QStyleOptionComboBox option;
  option.initFrom(&menu);
  option.subControls = QStyle::SC_All;
  const QRect arrow =
      menu.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, &menu);
  ASSERT_TRUE(arrow.isValid());
  // The picture has a margin on each side of the menu, so positions inside the menu shift by it.
  const QRect button = arrow.translated(margin, margin);
  menu.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
  // The pointer rests on the arrow, or on the menu's text (never where an earlier case left it).
  QTest::mouseMove(&menu, c.hovered ? arrow.center() : QPoint(10, menu.height() / 2));
  const QImage image = test::grab_on_background(menu, margin);
  EXPECT_FALSE(test::save_screenshot(
                   menu, QStringLiteral("option_menu_%1").arg(QLatin1String(c.name)), margin)
                   .isEmpty());

  // Only pixels of the full glyph colour count. The smoothed edge pixels are mixes and are left to
  // the check with between() at the end.
  const QRgb wanted = QColor(c.glyph).rgb();
  std::vector<std::pair<int, int>> rows;  // first and last glyph pixel of each row that has one
  int top = -1;
  for (int y = button.top(); y <= button.bottom(); ++y) {
    int first = -1;
    int last = -1;
    for (int x = button.left(); x <= button.right(); ++x) {
      if (image.pixel(x, y) == wanted) {
        // The first match in a row is kept while the last moves along, so gaps inside a row would
        // not be noticed; the pair gives its outer width.
        first = first < 0 ? x : first;
        last = x;
      }
    }
    if (first >= 0) {
      top = top < 0 ? y : top;
      rows.emplace_back(first, last);
    }
  }
  ASSERT_GE(rows.size(), 3u) << "no arrow in the drop-down button";
  const int widest = rows.front().second - rows.front().first + 1;
  EXPECT_GE(widest, 6) << "the arrow's top edge is its widest";
  // Whole-number division: a top row of 9 px allows 3 at the tip, one of 8 allows 2.
  EXPECT_LE(rows.back().second - rows.back().first + 1, widest / 3) << "a point, not a bar";
  for (size_t i = 1; i < rows.size(); ++i) {
    // Equal widths are accepted because two neighbouring rows may round to the same width. Only a
    // row that grows breaks the downward shape.
    EXPECT_LE(rows[i].second - rows[i].first, rows[i - 1].second - rows[i - 1].first)
        << "row " << i << " is wider than the one above";
  }
  const double middle = (rows.front().first + rows.front().second) / 2.0;
  // For a button from 200 with a width of 20 the centre is 209.5. The tolerance allows for a glyph
  // whose odd or even width cannot sit exactly there.
  EXPECT_NEAR(middle, button.left() + (button.width() - 1) / 2.0, 1.5) << "centred across";
  const double height = static_cast<double>(rows.size());
  EXPECT_NEAR(top + (height - 1) / 2.0, button.top() + (button.height() - 1) / 2.0, 1.5)
      << "centred down";
  // The rectangle is narrowed to the first two columns at the button's left edge, where no glyph
  // pixel may be.
  EXPECT_EQ(test::count_colour(image, c.glyph, button.adjusted(0, 0, -button.width() + 2, 0)), 0)
      << "the glyph keeps clear of the button's edge";
  // Around the glyph the button shows only its own background and the glyph's smoothed edges:
  // the box the glyph is drawn in never shows.
  const QRect inner = button.adjusted(2, 2, -3, -3);
  int foreign = 0;
  for (int y = inner.top(); y <= inner.bottom(); ++y) {
    for (int x = inner.left(); x <= inner.right(); ++x) {
      foreign += between(image.pixelColor(x, y), QColor(c.button), QColor(c.glyph)) ? 0 : 1;
    }
  }
  EXPECT_EQ(foreign, 0) << "pixels of neither the button nor the glyph";
}

// Hovering changes both the glyph and the button behind it, so each case names its own pair. The
// strong role differs from a plain menu only when hovered. A disabled menu keeps the resting
// background and dims the glyph.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionMenuArrow,
    ::testing::Values(
        ArrowCase{"plain", std::nullopt, true, false, theme::TEXT_2, theme::SURFACE_3},
        ArrowCase{"plain_hover", std::nullopt, true, true, theme::TEXT, theme::BORDER_2},
        ArrowCase{"strong", theme::Role::Strong, true, false, theme::TEXT_2, theme::SURFACE_3},
        ArrowCase{"strong_hover", theme::Role::Strong, true, true, theme::TEXT, theme::ACCENT},
        ArrowCase{"disabled", std::nullopt, false, false, theme::TEXT_3, theme::SURFACE_3}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- font / mono ------------------------------------------------------------------------------

TEST(Fonts, TokenFamiliesOrThePlatformsFontsOfTheSameKind) {
  const QFont number = ui::mono();
  EXPECT_EQ(number.pointSize(), theme::SIZE_SMALL);
  EXPECT_FALSE(number.bold());
  // What the user sees of a monospaced font, whatever fontconfig says of its spacing.
  const QFontMetricsF metrics(number);
  // The narrowest and the widest letters advance by the same amount only in a monospaced font, so
  // the test works with whichever family was found.
  EXPECT_EQ(metrics.horizontalAdvance(u'i'), metrics.horizontalAdvance(u'W'))
      << QFontInfo(number).family().toStdString();
  const QFont heading = ui::font(17, true);
  EXPECT_EQ(heading.pointSize(), 17);
  EXPECT_TRUE(heading.bold());
  EXPECT_EQ(ui::font().pointSize(), theme::SIZE_BODY);
  EXPECT_EQ(heading.family(), theme::ui_family());
}

// Every kind of tick box of the window shows a check mark when ticked, hovered or not: the
// options of the output and configuration sections and the frame's cut option.
TEST(TickBoxMark, EveryStyleOfBoxShowsItsMarkOnlyWhenTicked) {
  test::use_dark_theme();
  QWidget panel;
  auto* column = new QVBoxLayout(&panel);
  auto* option = new ui::TickBox(QStringLiteral("Pular arquivos que já existem na saída"), &panel);
  // The two boxes get their look in different ways, one from a role and the other from its object
  // name, so both are checked.
  theme::set_role(option, theme::Role::Option);
  auto* cut = new ui::TickBox(QStringLiteral("Recortar a janela na moldura"), &panel);
  cut->setObjectName(QStringLiteral("chk_cut"));
  column->addWidget(option);
  column->addWidget(cut);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  for (ui::TickBox* box : {option, cut}) {
    SCOPED_TRACE(box->text().toStdString());
    // No light pixels while unticked, so those counted after ticking can come only from the mark.
    EXPECT_EQ(test::light_pixels_in_box(*box), 0);
    box->setChecked(true);
    EXPECT_GE(test::light_pixels_in_box(*box), 8);
  }
}
