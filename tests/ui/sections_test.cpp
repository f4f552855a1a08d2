// The window's sections alone: load writes every control without reporting, store gives the
// record back, and the controls report a key press as they do a click.
#include "core/models.h"
#include "fixtures.h"
#include "media/encoders.h"
#include "scoped_config.h"
#include "section_controls.h"
#include "settings/presets.h"
#include "settings/settings.h"
#include "ui/sections/config_section.h"
#include "ui/sections/frame_section.h"
#include "ui/sections/output_section.h"
#include "ui/sections/presets_card.h"
#include "ui/sections/videos_section.h"
#include "ui/widgets/videolist.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace cadrilumen::ui {
namespace {

// The remembered record changes only settings this section stores, so filling a default record
// must reproduce it as a whole. A value belonging to another section, added here, would break the
// equality check.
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

  // Built without a parent, the section is a window of its own and can be shown alone. It has to
  // be on screen before its boxes can take the focus and the key presses.
  section.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&section));
  const test::OutputControls c = test::output_controls(section);
  // Both boxes were loaded unticked, so one press each ticks them. As load reported nothing, the
  // spy's total of 2 is one report per box.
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
  // Declared before the section that receives it by reference, so it is destroyed after the
  // section.
  EventQueue events;
  ConfigSection section(nullptr, events);
  QSignalSpy changed(&section, &ConfigSection::configChanged);
  QSignalSpy live(&section, &ConfigSection::liveChanged);
  AppSettings remembered;
  remembered.ffmpeg_dir = QStringLiteral("/opt/ffmpeg/bin");
  remembered.workers = 3;
  remembered.encoders_ok = QStringLiteral("h264_nvenc,libx264");
  // One of the two names in encoders_ok above, so the check below expects it to come back as the
  // active encoder.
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
  // Fatal on a wrong count, because the next line reads the first report. The box was loaded
  // unticked, so the single press must report true.
  ASSERT_EQ(live.count(), 1);
  EXPECT_TRUE(live.at(0).at(0).toBool());
  section.store(stored);
  EXPECT_TRUE(stored.live_preview);
}

TEST(PresetsCardTest, ChoosingAPresetByKeyReportsItAndNoPresetOnlyDisablesExcluir) {
  // Set up before the preset is saved and kept until the card is gone, since locals are destroyed
  // in reverse order.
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
  // The menu stands on the "no preset" entry with the one saved preset below it: Down chooses
  // "Loja" and Up goes back. The return is not reported, so the count stays at 1 and only the
  // remove button shows the change.
  QTest::keyClick(c.menu, Qt::Key_Down);
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen.at(0).at(0).toString(), QStringLiteral("Loja"));
  EXPECT_TRUE(c.remove->isEnabled());
  QTest::keyClick(c.menu, Qt::Key_Up);
  EXPECT_EQ(c.menu->currentText(), NO_PRESET);
  EXPECT_EQ(chosen.count(), 1);
  EXPECT_FALSE(c.remove->isEnabled());
}

TEST(VideosSectionTest, LoadListsTheRememberedFolderQuietlyOnceAndForgetsOneGone) {
  fixtures::ScopedConfigDir config;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString input = dir.filePath(QStringLiteral("perfil"));
  QDir().mkpath(input + QStringLiteral("/sub"));
  // Two empty files, one of them a level down: the count of 2 checked later holds only if
  // subfolders are listed too, and shows that a file needs no content to be listed.
  for (const QString& name : {QStringLiteral("b.mp4"), QStringLiteral("sub/a.mov")}) {
    QFile file(QDir(input).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  EventQueue events;
  VideosSection section(nullptr, events);
  QSignalSpy input_changed(&section, &VideosSection::inputChanged);
  QSignalSpy logged(&section, &VideosSection::logged);
  AppSettings remembered;
  remembered.input_dir = input;
  section.load(remembered);
  EXPECT_EQ(input_changed.count(), 0) << "nothing reported while loading";
  EXPECT_EQ(section.input_root(), input);
  // The listing may go on after load returns, so the event loop runs until it ends. Only then are
  // the count and the absence of console lines meaningful.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !section.scanning(); }, 30000));
  EXPECT_EQ(section.list().videos().size(), 2);
  EXPECT_EQ(logged.count(), 0) << "no console line for the remembered folder";
  AppSettings stored;
  section.store(stored);
  EXPECT_EQ(stored.input_dir, input);

  // The folder already listed is not scanned again; a folder gone is left out.
  section.load(remembered);
  // Checked straight after load, without waiting: a scan started by the second load would still be
  // marked as running.
  EXPECT_FALSE(section.scanning());
  VideosSection fresh(nullptr, events);
  AppSettings gone;
  // A path inside the temporary folder that is never created, so it is certain to be missing.
  gone.input_dir = dir.filePath(QStringLiteral("sumiu"));
  fresh.load(gone);
  EXPECT_FALSE(fresh.input_root().has_value());
  EXPECT_FALSE(fresh.scanning());
  // This record still holds the folder stored by the first section, so an empty result proves that
  // store overwrites the old value and doesn't merely leave it alone.
  fresh.store(stored);
  EXPECT_TRUE(stored.input_dir.isEmpty());
}

// Each test gets a new folder and a new, already shown section, so no test sees the values another
// one left. The section is built in SetUp, after the folder is known to be valid; a failed
// assertion there keeps the test body from running.
class FrameSectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    section_ = std::make_unique<FrameSection>(nullptr, dir_.filePath(QStringLiteral("thumbs")));
    section_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(section_.get()));
  }

  // The text as the user sees it, read from the line edit inside the field. The field must contain
  // one: the result is used without a null check.
  QString entry_text(SliderField* field) const { return field->findChild<QLineEdit*>()->text(); }

  // Declared before the section, so the section is destroyed first and the folder under its
  // "thumbs" path is removed afterwards.
  QTemporaryDir dir_;
  std::unique_ptr<FrameSection> section_;
};

TEST_F(FrameSectionTest, LoadIsQuietAndStoreGivesTheRectangleAndTheCutBack) {
  QSignalSpy rect(section_.get(), &FrameSection::rectChanged);
  QSignalSpy frame(section_.get(), &FrameSection::frameChanged);
  AppSettings remembered;
  remembered.template_path = fixtures::make_frame_png(dir_.filePath(QStringLiteral("own.png")),
                                                      1440, 2560, QRect(100, 200, 1200, 2000));
  // Larger than the start's ranges: they follow the remembered frame first.
  remembered.video_w = 1200;
  remembered.video_h = 2000;
  // With the width of 1200 the rectangle ends at 2500, past the frame's 1440, and it must still
  // come back unclipped.
  remembered.video_x = 1300;
  remembered.video_y = 2100;
  remembered.cut_window = true;
  section_->load(remembered);
  EXPECT_EQ(rect.count(), 0);
  EXPECT_EQ(frame.count(), 0);
  EXPECT_EQ(section_->_current_rect(), Rect(1300, 2100, 1200, 2000));
  EXPECT_TRUE(section_->cut());
  AppSettings stored;
  section_->store(stored);
  EXPECT_EQ(stored.template_path, remembered.template_path);
  EXPECT_EQ(Rect(stored.video_x, stored.video_y, stored.video_w, stored.video_h),
            Rect(1300, 2100, 1200, 2000));
  EXPECT_TRUE(stored.cut_window);
  EXPECT_TRUE(stored.library_id.isEmpty());
}

// Mouse, keyboard and a screen reader's "Toggle" all change what renders, and say so.
TEST_F(FrameSectionTest, TheCutOptionReportsEveryWayOfTogglingIt) {
  QCheckBox* cut = test::frame_controls(*section_).cut;
  ASSERT_NE(cut, nullptr);
  struct Case {
    const char* way;
    std::function<void()> toggle;
  };
  const Case cases[] = {
      {"mouse", [&] { QTest::mouseClick(cut, Qt::LeftButton, {}, QPoint(8, cut->height() / 2)); }},
      {"space bar",
       [&] {
         cut->setFocus();
         QTest::keyClick(cut, Qt::Key_Space);
       }},
      {"accessibility",
       [&] {
         QAccessibleInterface* node = QAccessible::queryAccessibleInterface(cut);
         // A failed assertion leaves only this lambda; the loop goes on and its own checks then
         // fail for this way too.
         ASSERT_NE(node, nullptr);
         ASSERT_NE(node->actionInterface(), nullptr);
         node->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
       }},
  };
  for (const Case& c : cases) {
    // A new spy each round, so the count of 1 belongs to this toggle alone. The state carries over
    // between rounds, which is why it is compared with the one just before.
    QSignalSpy rect(section_.get(), &FrameSection::rectChanged);
    const bool before = section_->cut();
    c.toggle();
    EXPECT_NE(section_->cut(), before) << c.way;
    EXPECT_EQ(rect.count(), 1) << c.way;
    AppSettings stored;
    section_->store(stored);
    EXPECT_EQ(stored.cut_window, section_->cut()) << c.way;
  }
}

// The rectangle takes the sliders truncated: a typed fraction shows as the number used.
TEST_F(FrameSectionTest, TypedFractionsShowTheWholeNumberTheRectangleUses) {
  const test::FrameControls c = test::frame_controls(*section_);
  struct Case {
    SliderField* test::FrameControls::*field;
    const char* typed;
    const char* shown;
    Rect expected;
  };
  // The rows build on each other and depend on their order: the width of 600 set by the first
  // stays in the rest. 600.6 gives 600 and not 601, 7.99 gives 7, and a comma works as the decimal
  // sign.
  const Case cases[] = {
      {&test::FrameControls::width, "600.6", "600", {90, 340, 600, 1240}},
      {&test::FrameControls::height, "1000,9", "1000", {90, 340, 600, 1000}},
      {&test::FrameControls::x, "12.5", "12", {12, 340, 600, 1000}},
      {&test::FrameControls::y, "7.99", "7", {12, 7, 600, 1000}},
  };
  for (const Case& k : cases) {
    SliderField* field = c.*(k.field);
    auto* entry = field->findChild<QLineEdit*>();
    entry->setFocus();
    // Selected first so that the typed text replaces the old number; Return then commits it.
    entry->selectAll();
    QTest::keyClicks(entry, QString::fromLatin1(k.typed));
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_EQ(entry_text(field), QString::fromLatin1(k.shown)) << k.typed;
    EXPECT_EQ(section_->_current_rect(), k.expected) << k.typed;
  }
}

// On a narrower frame the width slider's steps fall between whole pixels: the entry still
// shows the width the rectangle has.
TEST_F(FrameSectionTest, SliderStepsOnANarrowFrameShowTheWidthUsed) {
  AppSettings remembered;
  remembered.template_path = fixtures::make_frame_png(dir_.filePath(QStringLiteral("narrow.png")),
                                                      720, 1280, QRect(60, 100, 600, 1000));
  remembered.video_w = 600;
  section_->load(remembered);
  SliderField* width = test::frame_controls(*section_).width;
  auto* slider = width->findChild<QSlider*>();
  slider->setFocus();
  for (int step = 0; step < 8; ++step) {
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(entry_text(width), QString::number(section_->_current_rect().w)) << step;
  }
  // Guards the loop above: a slider that never moved would pass each comparison with 600 on both
  // sides.
  EXPECT_GT(section_->_current_rect().w, 600);
}

}  // namespace
}  // namespace cadrilumen::ui
