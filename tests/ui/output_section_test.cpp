// The "Saída" section alone: load writes every control without reporting, store gives the record
// back, and the option boxes report a key press as they do a click.
#include "ui/sections/output_section.h"

#include "section_controls.h"
#include "settings/settings.h"

#include <QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace cadrilumen::ui {
namespace {

TEST(OutputSectionTest, LoadIsQuietStoreGivesTheRecordBackAndTheSpaceBarReports) {
  OutputSection section(nullptr);
  QSignalSpy changed(&section, &OutputSection::outputChanged);
  AppSettings remembered;
  remembered.output_dir = QStringLiteral("/videos/prontos");
  remembered.crf = 19;
  remembered.preset = QStringLiteral("veryfast");
  remembered.skip_existing = false;
  remembered.session_folder = false;
  section.load(remembered);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(section.output_folder(), QStringLiteral("/videos/prontos"));
  EXPECT_FALSE(section.skip_existing());
  EXPECT_FALSE(section.session_folder());
  AppSettings stored;
  section.store(stored);
  EXPECT_EQ(stored, remembered);

  section.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&section));
  const test::OutputControls c = test::output_controls(section);
  for (QCheckBox* box : {c.skip, c.session}) {
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
  }
  EXPECT_EQ(changed.count(), 2);
  section.store(stored);
  EXPECT_TRUE(stored.skip_existing);
  EXPECT_TRUE(stored.session_folder);
}

}  // namespace
}  // namespace cadrilumen::ui
