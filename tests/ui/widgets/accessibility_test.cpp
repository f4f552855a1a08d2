// What screen readers and desktop automation see of the common widgets: every control in the
// accessibility tree by role and visible name, buttons and navigation items pressed through
// their accessible actions, a slider's value read and set there.
#include "ui/widgets/askname.h"
#include "ui/widgets/basics.h"
#include "ui/widgets/console.h"
#include "ui/widgets/sidebar.h"

#include "modal.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <optional>
#include <vector>

using namespace cadrilumen;

namespace {

// Depth-first through the accessibility tree under `root`.
void collect(QAccessibleInterface* node, std::vector<QAccessibleInterface*>& all) {
  // The node goes in before its children, so find() meets a parent before its descendants, and the
  // first of several equal matches wins.
  all.push_back(node);
  for (int i = 0; i < node->childCount(); ++i) {
    // child() may give null for an index, and collect() uses its node at once, so such an index is
    // skipped here.
    if (QAccessibleInterface* child = node->child(i)) {
      collect(child, all);
    }
  }
}

// One line for each node in the order collect() met them. It is built for find()'s failure
// message, so a wrong role or name can be read off without a debugger.
std::string listing(const std::vector<QAccessibleInterface*>& all) {
  std::string text;
  for (QAccessibleInterface* node : all) {
    text +=
        std::to_string(node->role()) + " '" + node->text(QAccessible::Name).toStdString() + "'\n";
  }
  return text;
}

// The control of `role` named `name` in the tree of `root`; fails the test when absent.
QAccessibleInterface* find(QWidget& root, QAccessible::Role role, const QString& name) {
  // The tree is walked anew on each call, so a lookup made after a widget changed sees its present
  // state.
  std::vector<QAccessibleInterface*> all;
  collect(QAccessible::queryAccessibleInterface(&root), all);
  for (QAccessibleInterface* node : all) {
    // Role and name must both match, because one name may belong to several controls: "CRF" names
    // both the entry and the slider of a field.
    if (node->role() == role && node->text(QAccessible::Name) == name) {
      return node;
    }
  }
  // ADD_FAILURE records the failure but does not leave the function. A caller that goes on to use
  // the result therefore checks it against null first, while one that only wants the control to
  // exist may ignore it.
  ADD_FAILURE() << "no role " << role << " named '" << name.toStdString() << "' in\n"
                << listing(all);
  return nullptr;
}

// An ASSERT here leaves press() only; the calling test carries on, already marked as failed.
void press(QAccessibleInterface* node) {
  ASSERT_NE(node, nullptr);
  QAccessibleActionInterface* actions = node->actionInterface();
  ASSERT_NE(actions, nullptr);
  ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
  actions->doAction(QAccessibleActionInterface::pressAction());
}

}  // namespace

TEST(Accessibility, SidebarItemsArePressableTabsNamedByTheirLabel) {
  std::vector<QString> seen;
  // Each item is an id, a glyph and a label. The accessible name is the label ("Moldura"), while
  // the signal carries the id ("frame").
  ui::Sidebar bar(nullptr,
                  {{QStringLiteral("videos"), QStringLiteral("▦"), QStringLiteral("Vídeos")},
                   {QStringLiteral("frame"), QStringLiteral("▢"), QStringLiteral("Moldura")}});
  QObject::connect(&bar, &ui::Sidebar::sectionSelected, &bar,
                   [&](const QString& id) { seen.push_back(id); });
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  find(bar, QAccessible::StaticText, QStringLiteral("CadriLumen"));
  QAccessibleInterface* frame = find(bar, QAccessible::PageTab, QStringLiteral("Moldura"));
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->state().checkable);
  EXPECT_FALSE(frame->state().checked);
  press(frame);
  // The press need not have taken effect when press() returns, so the event loop runs until the
  // signal arrives.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.empty(); }));
  EXPECT_EQ(seen, std::vector<QString>{QStringLiteral("frame")});
  EXPECT_TRUE(frame->state().checked);
  EXPECT_TRUE(frame->state().selected);
  // Choosing one section unticks the others, as with tabs.
  EXPECT_FALSE(find(bar, QAccessible::PageTab, QStringLiteral("Vídeos"))->state().checked);
}

TEST(Accessibility, CardPathRowAndSliderFieldControls) {
  std::vector<double> values;
  ui::Card card(nullptr, QStringLiteral("Codificação"), QStringLiteral("Qualidade do vídeo."));
  auto* path = new ui::PathRow(card.body(), QStringLiteral("Pasta de saída"));
  auto* crf = new ui::SliderField(card.body(), QStringLiteral("CRF"), 14, 32, 23);
  QObject::connect(crf, &ui::SliderField::valueCommitted, crf,
                   [&](double v) { values.push_back(v); });
  // From 0.05 in steps of 0.05, the value 0.3 is step 5: (0.3 - 0.05) / 0.05. The two numbers
  // differ, so a slider that reported its step position would be caught below.
  auto* scale = new ui::SliderField(card.body(), QStringLiteral("Escala"), 0.05, 1.0, 0.3, 0.05, 2);
  card.body_layout()->addWidget(path);
  card.body_layout()->addWidget(crf);
  card.body_layout()->addWidget(scale);
  card.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));

  find(card, QAccessible::StaticText, QStringLiteral("Codificação"));
  find(card, QAccessible::StaticText, QStringLiteral("Qualidade do vídeo."));
  find(card, QAccessible::EditableText, QStringLiteral("Pasta de saída"));
  QAccessibleInterface* browse = find(card, QAccessible::Button, QStringLiteral("Escolher"));
  ASSERT_NE(browse, nullptr);
  EXPECT_TRUE(
      browse->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

  // The entry and the slider of one field share its label as their name; only the role tells them
  // apart.
  QAccessibleInterface* entry = find(card, QAccessible::EditableText, QStringLiteral("CRF"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->text(QAccessible::Value), QStringLiteral("23"));

  QAccessibleInterface* slider = find(card, QAccessible::Slider, QStringLiteral("CRF"));
  ASSERT_NE(slider, nullptr);
  QAccessibleValueInterface* value = slider->valueInterface();
  ASSERT_NE(value, nullptr);
  EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 23);
  EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(), 14);
  EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), 32);
  EXPECT_DOUBLE_EQ(value->minimumStepSize().toDouble(), 1);
  // 40 lies above the maximum of 32. One callback with 32 must follow, and the entry must show it
  // too.
  value->setCurrentValue(40);
  EXPECT_EQ(values, std::vector<double>{32}) << "set as the user would, clamped";
  EXPECT_EQ(crf->findChild<QLineEdit*>()->text(), QStringLiteral("32"));

  QAccessibleInterface* fraction = find(card, QAccessible::Slider, QStringLiteral("Escala"));
  ASSERT_NE(fraction, nullptr);
  EXPECT_DOUBLE_EQ(fraction->valueInterface()->currentValue().toDouble(), 0.3)
      << "the field's real value, not the slider's step position";
  EXPECT_EQ(fraction->text(QAccessible::Value), QStringLiteral("0.30"));

  crf->setEnabled(false);
  EXPECT_TRUE(find(card, QAccessible::Slider, QStringLiteral("CRF"))->state().disabled);
}

TEST(Accessibility, ConsoleAndProgressPanel) {
  QWidget column;
  auto* layout = new QVBoxLayout(&column);
  auto* panel = new ui::ProgressPanel(&column);
  auto* log = new ui::LogConsole(&column);
  layout->addWidget(panel);
  layout->addWidget(log);
  log->write(QStringLiteral("Pronto."));
  // begin() gives the total, so the progress set next reads "1 / 2".
  panel->begin(2);
  panel->set_progress(0.5, 1);
  column.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));

  find(column, QAccessible::StaticText, QStringLiteral("Renderizando…"));
  find(column, QAccessible::StaticText, QStringLiteral("1 / 2"));
  QAccessibleInterface* bar = find(column, QAccessible::ProgressBar, QStringLiteral("Progresso"));
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(bar->valueInterface(), nullptr);
  // Half is taken of the bar's own maximum, so the test does not depend on the scale the bar
  // counts in.
  EXPECT_EQ(bar->valueInterface()->currentValue().toInt(),
            bar->valueInterface()->maximumValue().toInt() / 2);

  QAccessibleInterface* text = find(column, QAccessible::EditableText, QStringLiteral("Console"));
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->state().readOnly);
  find(column, QAccessible::StaticText, QStringLiteral("Console"));
  // The press may act only later, so the wait below lets the event loop empty the log.
  press(find(column, QAccessible::Button, QStringLiteral("Limpar")));
  EXPECT_TRUE(QTest::qWaitFor([&] { return log->text().isEmpty(); }));
}

TEST(Accessibility, NamePromptEntryAndButtons) {
  ui::AskName dialog(nullptr, QStringLiteral("Nova pasta"), QStringLiteral("Nome da subpasta:"),
                     QStringLiteral("lote"));
  bool checked = false;
  // get_input() blocks in its own event loop, so the checks are handed over beforehand and run
  // from inside that loop.
  test::when_modal(dialog, [&] {
    find(dialog, QAccessible::StaticText, QStringLiteral("Nome da subpasta:"));
    QAccessibleInterface* entry =
        find(dialog, QAccessible::EditableText, QStringLiteral("Nova pasta"));
    // A plain test instead of an ASSERT: leaving the lambda here would skip the Cancel press, and
    // the dialog would stay open.
    if (entry != nullptr) {
      EXPECT_EQ(entry->text(QAccessible::Value), QStringLiteral("lote"));
      // The prompt takes the focus once the window system has activated it.
      EXPECT_TRUE(QTest::qWaitFor([&] { return entry->state().focused; }));
    }
    find(dialog, QAccessible::Button, QStringLiteral("Confirmar"));
    // Shows that the lambda ran to this point. A dialog that closed by itself would also give no
    // value.
    checked = true;
    // This comes last because it ends the dialog and lets get_input() return.
    press(find(dialog, QAccessible::Button, QStringLiteral("Cancelar")));
  });
  EXPECT_EQ(dialog.get_input(), std::nullopt);
  EXPECT_TRUE(checked);
}
