// Sidebar: selection, restyling and where its parts sit.
#include "ui/widgets/sidebar.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>

#include <stdexcept>
#include <vector>

using namespace cadrilumen;
using ui::Sidebar;

namespace {

// Drives a three-section sidebar through select and real mouse clicks, then compares the active
// id, the checked rows and the ids the signal reported. The recorded signals show repeats as well
// as changes, which the final state alone would hide. Tests that click or measure wait until the
// window is exposed, so that the layout has placed the rows and the footer first.
std::vector<ui::SidebarSection> sections() {
  return {{QStringLiteral("videos"), QStringLiteral("▦"), QStringLiteral("Vídeos")},
          {QStringLiteral("frame"), QStringLiteral("▢"), QStringLiteral("Moldura")},
          {QStringLiteral("output"), QStringLiteral("⇪"), QStringLiteral("Saída")}};
}

// The ids are listed in the order of sections(), so position 1 is always "frame". Each must exist
// in the bar, because row returns null for an unknown id and the result is used directly.
std::vector<bool> checked(const Sidebar& bar) {
  std::vector<bool> states;
  for (const char* id : {"videos", "frame", "output"}) {
    states.push_back(bar.row(QString::fromLatin1(id))->isChecked());
  }
  return states;
}

}  // namespace

TEST(Sidebar, SelectActivatesKnownIdsAndAlwaysReports) {
  std::vector<QString> seen;
  Sidebar bar(nullptr, sections());
  QObject::connect(&bar, &Sidebar::sectionSelected, &bar,
                   [&](const QString& id) { seen.push_back(id); });
  EXPECT_FALSE(bar.active().has_value());
  EXPECT_EQ(checked(bar), (std::vector<bool>{false, false, false}));

  bar.select(QStringLiteral("nenhum"));
  // An unknown id is dropped: it sends no signal and leaves the bar without an active section.
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(bar.active().has_value());

  bar.select(QStringLiteral("frame"));
  EXPECT_EQ(bar.active(), QStringLiteral("frame"));
  EXPECT_EQ(checked(bar), (std::vector<bool>{false, true, false}));

  bar.select(QStringLiteral("frame"));
  // Selecting the active section again is reported again, hence two equal entries.
  EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("frame"), QStringLiteral("frame")}));
  EXPECT_EQ(checked(bar), (std::vector<bool>{false, true, false}));

  bar.select(QStringLiteral("nenhum"));
  EXPECT_EQ(bar.active(), QStringLiteral("frame"));
  EXPECT_EQ(seen.size(), 2u);
}

TEST(Sidebar, ClickingARowSelectsItAndTheActiveRowStaysActive) {
  std::vector<QString> seen;
  Sidebar bar(nullptr, sections());
  QObject::connect(&bar, &Sidebar::sectionSelected, &bar,
                   [&](const QString& id) { seen.push_back(id); });
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  QTest::mouseClick(bar.row(QStringLiteral("output")), Qt::LeftButton);
  // A second click on a checked row could toggle it off; here it must report once more and leave
  // the row checked.
  QTest::mouseClick(bar.row(QStringLiteral("output")), Qt::LeftButton);
  QTest::mouseClick(bar.row(QStringLiteral("videos")), Qt::LeftButton);
  EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("output"), QStringLiteral("output"),
                                        QStringLiteral("videos")}));
  EXPECT_EQ(checked(bar), (std::vector<bool>{true, false, false}));
  QTest::mouseClick(bar.row(QStringLiteral("videos")), Qt::LeftButton);
  EXPECT_EQ(checked(bar), (std::vector<bool>{true, false, false}))
      << "a click on the highlighted row keeps it highlighted";
  EXPECT_EQ(bar.active(), QStringLiteral("videos"));
}

TEST(Sidebar, FixedWidthRowsOfTheItemTextAndAFooterAtTheFoot) {
  Sidebar bar(nullptr, sections());
  bar.footer()->layout()->addWidget(new QLabel(QStringLiteral("v1.1.0"), bar.footer()));
  bar.resize(400, 640);
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  // The resize asked for 400 pixels, but the bar's width stays fixed.
  EXPECT_EQ(bar.width(), Sidebar::WIDTH);
  QPushButton* first = bar.row(QStringLiteral("videos"));
  EXPECT_EQ(first->text(), QStringLiteral("  ▦   Vídeos"));
  // The accessible name leaves out the icon and the padding spaces, so a screen reader speaks only
  // the title.
  EXPECT_EQ(first->accessibleName(), QStringLiteral("Vídeos"));
  EXPECT_EQ(first->height(), Sidebar::ROW_HEIGHT);
  EXPECT_EQ(first->width(), Sidebar::WIDTH);
  EXPECT_EQ(first->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(bar.row(QStringLiteral("frame"))->y(), first->y() + Sidebar::ROW_HEIGHT);
  const QRect footer = bar.footer()->geometry();
  EXPECT_EQ(footer.left(), 14);
  // right() is the last pixel inside, so 14 pixels of padding end at width - 1 - 14; the bottom
  // edge follows the same sum.
  EXPECT_EQ(footer.right(), bar.width() - 1 - 14);
  EXPECT_EQ(footer.bottom(), bar.height() - 1 - 14);
  EXPECT_EQ(bar.row(QStringLiteral("nenhum")), nullptr);
}

TEST(Sidebar, AThrowingListenerStaysInsideTheBar) {
  Sidebar bar(nullptr, sections());
  QObject::connect(&bar, &Sidebar::sectionSelected, &bar,
                   [](const QString&) { throw std::runtime_error("listener"); });
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  // The exception must not travel up through Qt's event delivery, and the row clicked must still
  // end up active and checked.
  EXPECT_NO_THROW(QTest::mouseClick(bar.row(QStringLiteral("output")), Qt::LeftButton));
  EXPECT_EQ(bar.active(), QStringLiteral("output"));
  EXPECT_EQ(checked(bar), (std::vector<bool>{false, false, true}));
}
