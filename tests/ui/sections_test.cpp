// The window's sections alone: load writes every control without reporting, store gives the
// record back, and the controls report a key press as they do a click.
#include "core/models.h"
#include "media/encoders.h"
#include "scoped_config.h"
#include "section_controls.h"
#include "settings/presets.h"
#include "settings/settings.h"
#include "ui/sections/config_section.h"
#include "ui/sections/output_section.h"
#include "ui/sections/presets_card.h"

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

TEST(ConfigSectionTest, LoadIsQuietStoreGivesTheRecordBackAndTheLiveBoxReports) {
  EventQueue events;
  ConfigSection section(nullptr, events);
  QSignalSpy changed(&section, &ConfigSection::configChanged);
  QSignalSpy live(&section, &ConfigSection::liveChanged);
  AppSettings remembered;
  remembered.ffmpeg_dir = QStringLiteral("/opt/ffmpeg/bin");
  remembered.workers = 3;
  remembered.encoders_ok = QStringLiteral("h264_nvenc,libx264");
  remembered.encoder = QStringLiteral("h264_nvenc");
  remembered.live_preview = false;
  section.load(remembered);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(live.count(), 0);
  EXPECT_EQ(section.workers(), 3);
  EXPECT_EQ(section._active_encoder().id, QStringLiteral("h264_nvenc"));
  AppSettings stored;
  section.store(stored);
  EXPECT_EQ(stored, remembered);
  // Without tools there is nothing to test.
  section._detect_encoders(true);
  EXPECT_FALSE(section.detecting());

  section.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&section));
  QCheckBox* box = test::config_controls(section).live;
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Space);
  ASSERT_EQ(live.count(), 1);
  EXPECT_TRUE(live.at(0).at(0).toBool());
  section.store(stored);
  EXPECT_TRUE(stored.live_preview);
}

TEST(PresetsCardTest, ChoosingAPresetByKeyReportsItAndNoPresetOnlyDisablesExcluir) {
  fixtures::ScopedConfigDir config;
  ASSERT_TRUE(save_preset(QStringLiteral("Loja"), AppSettings{}));
  PresetsCard card(nullptr);
  QSignalSpy chosen(&card, &PresetsCard::presetChosen);
  card._refresh_presets();
  const test::PresetsControls c = test::presets_controls(card);
  EXPECT_FALSE(c.remove->isEnabled());
  card.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
  c.menu->setFocus();
  QTest::keyClick(c.menu, Qt::Key_Down);
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen.at(0).at(0).toString(), QStringLiteral("Loja"));
  EXPECT_TRUE(c.remove->isEnabled());
  QTest::keyClick(c.menu, Qt::Key_Up);
  EXPECT_EQ(c.menu->currentText(), NO_PRESET);
  EXPECT_EQ(chosen.count(), 1);
  EXPECT_FALSE(c.remove->isEnabled());
}

}  // namespace
}  // namespace cadrilumen::ui
