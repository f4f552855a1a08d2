/*
 * Exercises the settings store end to end: where its files live, the exact bytes a save produces,
 * how a load converts odd or damaged input, and what happens when a write fails or runs beside
 * another. Fixture tests work on real files in a scoped configuration folder, usually saving or
 * planting a file and then comparing what load() returns with an expected AppSettings. Two
 * parameterized suites carry the tables: one pairs file contents with the changes they make to the
 * defaults, the other pairs ways of blocking a save with the promise that the old file survives.
 * The last tests cover the background writer and two threads saving at once. Order matters
 * throughout, since obstacles must be in place before the save they are meant to disturb.
 */
#include "settings/settings.h"

#include "settings/presets.h"

#include "fixtures.h"
#include "scoped_config.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#if !defined(Q_OS_WIN)
#include <sys/stat.h>
#endif

using namespace cadrilumen;

namespace {

// An unreadable or missing file gives the same empty result as an empty one, so a caller that
// compares two reads must first make sure that one of them holds something.
QByteArray read_bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folder first, because the configuration folder does not exist when a test
// starts. The function returns void because the ASSERT macros need it; a failed one leaves this
// helper, not the calling test.
void write_bytes(const QString& path, const QByteArray& bytes) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// Every field away from its default, with reals that only survive a shortest round-trip
// representation, texts outside ASCII and characters JSON must escape.
AppSettings unusual_settings() {
  AppSettings s;
  s.input_dir = QStringLiteral("/home/ana/Vídeos/tiktok_@ana");
  // Each doubled backslash is one character in memory, and the JSON text must double it again.
  s.output_dir = QStringLiteral("C:\\Users\\Ana\\Saída");
  s.template_path = QStringLiteral("/tmp/cadrilumen_tpl_ab12.png");
  s.library_id = QStringLiteral("polaroid");
  s.library_values = QStringLiteral(R"({"titulo": "Olá"})");
  s.video_x = -15;
  s.video_y = 0;
  s.video_w = 1081;
  s.video_h = 1921;
  s.cut_window = true;
  s.wm_enabled = true;
  s.wm_kind = QStringLiteral("text");
  s.wm_image = QStringLiteral("/home/ana/logo \"novo\".png");
  s.wm_text = QStringLiteral("@ana — ação 🎬");
  s.wm_position = QStringLiteral("top-right");
  // The sum is not the double nearest 0.3: it needs 17 significant digits, 0.30000000000000004, to
  // be read back as the same value.
  s.wm_opacity = 0.1 + 0.2;
  // Small enough to be written with an exponent; the expected file text has it as 1e-07.
  s.wm_scale = 1e-7;
  s.wm_rotation = -12.5;
  s.wm_over_frame = true;
  s.wm_manual = true;
  s.wm_manual_x = 1.0 / 3.0;
  s.wm_manual_y = 0.92;
  s.wm_coords_v = 2;
  s.crf = 18;
  s.preset = QStringLiteral("slow");
  s.workers = 4;
  s.skip_existing = false;
  s.session_folder = false;
  s.recursive = false;
  s.ffmpeg_dir = QStringLiteral("/opt/ffmpeg/bin");
  s.live_preview = false;
  s.encoder = QStringLiteral("h264_nvenc");
  s.encoders_ok = QStringLiteral("h264_nvenc,libx264");
  s.window_geometry = QStringLiteral("AdnQywADAAA=");
  s.last_preset = QStringLiteral("Reels ação");
  s.input_files = {QStringLiteral("/home/ana/Vídeos/tiktok_@ana/a b.mp4"),
                   QStringLiteral("C:\\Vídeos\\insta_@ana\\\"c\".mov")};
  return s;
}

class SettingsTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so no test sees the folder object of
  // another. As a base member it also outlives the locals of the test body.
  fixtures::ScopedConfigDir config;
};

TEST_F(SettingsTest, ConfigFolderFollowsAppdata) {
  EXPECT_EQ(config_dir(), config.path());
  EXPECT_EQ(CONFIG_FILE(), config.file(QStringLiteral("settings.json")));
  EXPECT_EQ(PRESETS_FILE(), config.file(QStringLiteral("presets.json")));
}

TEST_F(SettingsTest, EmptyAppdataFallsBackToConfigInHome) {
  // Replaces the value for this test with an empty one, which must count as no value at all
  // instead of giving a path that starts at the root.
  const fixtures::ScopedEnv appdata("APPDATA", QByteArray());
#if defined(Q_OS_WIN)
  // Windows gives the home folder from the user's profile, which no variable moves: the folder
  // is only computed, since writing would touch the user's own settings.
  EXPECT_EQ(config_dir(), QDir::homePath() + QStringLiteral("/.config/CadriLumen Editor"));
#else
  // Declared before the variable that points to it, so that it is destroyed after it and HOME does
  // not name a removed folder.
  const QTemporaryDir home;
  const fixtures::ScopedEnv home_env("HOME", QFile::encodeName(home.path()));
  const QString expected = home.path() + QStringLiteral("/.config/CadriLumen Editor");
  EXPECT_EQ(config_dir(), expected);
  // Only the temporary home exists at this point, so the save has to create both missing levels,
  // .config and the application's folder.
  save(AppSettings{});
  EXPECT_TRUE(QFileInfo::exists(expected + QStringLiteral("/settings.json")));
#endif
}

TEST_F(SettingsTest, NoFileGivesDefaultsAndFirstSaveCreatesFolderAndFile) {
  // Must come before the first save: this load and the check after it show that reading alone
  // leaves the disk untouched.
  EXPECT_EQ(load(), AppSettings{});
  EXPECT_FALSE(QFileInfo::exists(config.path())) << "computing or loading creates nothing";

  save(AppSettings{});
  EXPECT_TRUE(QFileInfo(CONFIG_FILE()).isFile());
  // A save goes through a temporary sibling that is then renamed, so none may remain once it has
  // returned.
  EXPECT_TRUE(config.temporaries().isEmpty());
  EXPECT_EQ(load(), AppSettings{});
}

TEST_F(SettingsTest, DefaultsAreWrittenInTableOrderWithRealsKeepingTheirPoint) {
  save(AppSettings{});
  // Compared byte for byte, which also fixes the two-space indentation, the empty list on one line
  // and the absence of a final line break. The worker count is spliced in because its default
  // depends on the machine. The key "template" belongs to the field template_path.
  EXPECT_EQ(read_bytes(CONFIG_FILE()), QByteArray(R"({
  "input_dir": "",
  "output_dir": "",
  "template": "",
  "library_id": "",
  "library_values": "{}",
  "video_x": 90,
  "video_y": 340,
  "video_w": 900,
  "video_h": 1240,
  "cut_window": false,
  "wm_enabled": false,
  "wm_kind": "image",
  "wm_image": "",
  "wm_text": "",
  "wm_position": "bottom",
  "wm_opacity": 0.6,
  "wm_scale": 1.0,
  "wm_rotation": 0.0,
  "wm_over_frame": false,
  "wm_manual": false,
  "wm_manual_x": 0.5,
  "wm_manual_y": 0.92,
  "wm_coords_v": 1,
  "crf": 23,
  "preset": "fast",
  "workers": )") + QByteArray::number(machine_default_workers()) +
                                           QByteArray(R"(,
  "skip_existing": true,
  "session_folder": true,
  "recursive": true,
  "ffmpeg_dir": "",
  "live_preview": true,
  "encoder": "auto",
  "encoders_ok": "",
  "window_geometry": "",
  "last_preset": "",
  "input_files": []
})"));
}

// What measured best: four renders at once from 4 cores on, two below (and when the count is
// not known). The processors a process may use are the ones that count.
TEST(DefaultWorkers, FollowTheCores) {
  const struct {
    int cores;
    // The pairs 3 to 2 and 4 to 4 pin the step between the two results, and 64 shows that more
    // cores do not raise it further. Zero stands for an unknown count.
    int workers;
  } cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 4}, {6, 4}, {7, 4}, {15, 4}, {64, 4}};
  for (const auto& c : cases) {
    EXPECT_EQ(default_workers(c.cores), c.workers) << c.cores << " cores";
  }
  // Ties the field's initial value to the same rule, fed with the thread count Qt reports, so the
  // check holds on whatever machine runs it.
  EXPECT_EQ(AppSettings{}.workers, default_workers(QThread::idealThreadCount()));
}

TEST_F(SettingsTest, SavedTextIsExactUnderADecimalCommaLocale) {
  // Must be alive during the save: number formatting that followed the locale would write 0,92,
  // which is not valid JSON.
  const fixtures::BrazilianLocale locale;
  save(unusual_settings());
  EXPECT_EQ(read_bytes(CONFIG_FILE()), QByteArray(R"({
  "input_dir": "/home/ana/Vídeos/tiktok_@ana",
  "output_dir": "C:\\Users\\Ana\\Saída",
  "template": "/tmp/cadrilumen_tpl_ab12.png",
  "library_id": "polaroid",
  "library_values": "{\"titulo\": \"Olá\"}",
  "video_x": -15,
  "video_y": 0,
  "video_w": 1081,
  "video_h": 1921,
  "cut_window": true,
  "wm_enabled": true,
  "wm_kind": "text",
  "wm_image": "/home/ana/logo \"novo\".png",
  "wm_text": "@ana — ação 🎬",
  "wm_position": "top-right",
  "wm_opacity": 0.30000000000000004,
  "wm_scale": 1e-07,
  "wm_rotation": -12.5,
  "wm_over_frame": true,
  "wm_manual": true,
  "wm_manual_x": 0.3333333333333333,
  "wm_manual_y": 0.92,
  "wm_coords_v": 2,
  "crf": 18,
  "preset": "slow",
  "workers": 4,
  "skip_existing": false,
  "session_folder": false,
  "recursive": false,
  "ffmpeg_dir": "/opt/ffmpeg/bin",
  "live_preview": false,
  "encoder": "h264_nvenc",
  "encoders_ok": "h264_nvenc,libx264",
  "window_geometry": "AdnQywADAAA=",
  "last_preset": "Reels ação",
  "input_files": [
    "/home/ana/Vídeos/tiktok_@ana/a b.mp4",
    "C:\\Vídeos\\insta_@ana\\\"c\".mov"
  ]
})"));
}

TEST_F(SettingsTest, SaveThenLoadIsEqualFieldForField) {
  const fixtures::BrazilianLocale locale;
  const AppSettings saved = unusual_settings();
  save(saved);
  const AppSettings loaded = load();
  EXPECT_EQ(loaded, saved);
  // Exact comparison is intended here. A real that lost its last digit in the text would come back
  // as a neighbouring double, and a tolerance would hide that.
  EXPECT_EQ(loaded.wm_manual_y, 0.92);
  EXPECT_EQ(loaded.wm_opacity, 0.1 + 0.2);
  EXPECT_EQ(loaded.wm_manual_x, 1.0 / 3.0);
}

TEST_F(SettingsTest, ToDictHoldsAllFieldsInTableOrder) {
  const Json dict = AppSettings{}.to_dict();
  std::string keys;
  // Iteration must follow insertion order. A JSON type that sorted its keys would start with "crf"
  // instead of "input_dir".
  for (const auto& [key, value] : dict.items()) {
    keys += key + ' ';
  }
  // A new field changes this count, the key list below and both full file texts above.
  EXPECT_EQ(dict.size(), 36u);
  EXPECT_EQ(keys,
            "input_dir output_dir template library_id library_values video_x video_y video_w "
            "video_h cut_window wm_enabled wm_kind wm_image wm_text wm_position wm_opacity "
            "wm_scale wm_rotation wm_over_frame wm_manual wm_manual_x wm_manual_y wm_coords_v "
            "crf preset workers skip_existing session_folder recursive ffmpeg_dir live_preview "
            "encoder encoders_ok window_geometry last_preset input_files ");
  // The value is the whole number 1.0, yet it must stay a real in the dictionary, or the file
  // would show 1 instead of 1.0.
  EXPECT_TRUE(dict.at("wm_scale").is_number_float());
  EXPECT_TRUE(dict.at("crf").is_number_integer());
}

struct ReadCase {
  // Becomes the end of the test's name, so it must be unique in the table and hold only letters
  // and digits.
  const char* name;
  const char* file;
  std::function<void(AppSettings&)> expected;  // applied to the defaults
};

class SettingsReadTest : public SettingsTest, public ::testing::WithParamInterface<ReadCase> {};

// Starts from the defaults and applies the case's changes, so a case lists just the fields that
// should move. The full comparison then also catches a field that changed without being listed.
TEST_P(SettingsReadTest, ConvertsByTheFieldTypeAndKeepsDefaultsForTheRest) {
  write_bytes(CONFIG_FILE(), GetParam().file);
  AppSettings expected;
  GetParam().expected(expected);
  EXPECT_EQ(load(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsReadTest,
    ::testing::Values(
        ReadCase{"UnknownKeyIgnored", R"({"sem_uso": 5, "crf": 30, "Crf": 1})",
                 [](AppSettings& s) { s.crf = 30; }},
        ReadCase{"HandEditedValues",
                 R"({"video_x": "120.9", "cut_window": "Sim", "wm_opacity": "0.35",
                     "workers": true})",
                 [](AppSettings& s) {
                   // The text "120.9" is read as a real and then cut to a whole number, not
                   // rounded to 121.
                   s.video_x = 120;
                   s.cut_window = true;
                   s.wm_opacity = 0.35;
                   // A boolean counts as a number for a whole-number field: true gives 1.
                   s.workers = 1;
                 }},
        // A file of an earlier version holds the then default; it stays whatever the machine.
        ReadCase{"StoredWorkersWinOverTheMachinesDefault", R"({"workers": 2})",
                 [](AppSettings& s) { s.workers = 2; }},
        ReadCase{"CrfTextNotANumber", R"({"crf": "abc", "preset": "slow", "video_y": 12})",
                 [](AppSettings& s) {
                   // The unusable crf comes first in the file, which shows that one bad value
                   // costs its own field and not the ones after it.
                   s.preset = QStringLiteral("slow");
                   s.video_y = 12;
                 }},
        ReadCase{"CrfNull", R"({"video_w": 640, "crf": null, "wm_kind": "text"})",
                 [](AppSettings& s) {
                   // A null leaves a numeric field at its default, so crf stays 23.
                   s.video_w = 640;
                   s.wm_kind = QStringLiteral("text");
                 }},
        ReadCase{"WholeNumbersTruncateTowardZero",
                 R"({"video_x": -3.9, "video_y": "12.7", "video_w": " +7 ", "video_h": false,
                     "crf": 1e1, "workers": "-0.5"})",
                 [](AppSettings& s) {
                   // Rounding down would give -4; the fraction is dropped instead.
                   s.video_x = -3;
                   s.video_y = 12;
                   // Surrounding spaces and a leading plus sign are accepted in a number's text.
                   s.video_w = 7;
                   s.video_h = 0;
                   s.crf = 10;
                   // "-0.5" loses its fraction and becomes 0. Loading does not raise it to a
                   // usable minimum, so code that takes the worker count from a loaded record can
                   // meet 0.
                   s.workers = 0;
                 }},
        ReadCase{"UnconvertibleNumbersDropped",
                 R"({"video_x": [1], "video_y": {}, "video_w": "inf", "video_h": 1e300,
                     "crf": "12abc", "workers": "", "wm_scale": "1,5", "wm_opacity": null,
                     "wm_rotation": "+-3", "wm_coords_v": 2})",
                 [](AppSettings& s) { s.wm_coords_v = 2; }},
        ReadCase{"RealsFromNumbersTextsAndBooleans",
                 R"({"wm_opacity": 1, "wm_scale": true, "wm_rotation": " -7.25 ",
                     "wm_manual_x": false, "wm_manual_y": "1e-1"})",
                 [](AppSettings& s) {
                   // The file holds the integer 1; a real field accepts it as 1.0.
                   s.wm_opacity = 1.0;
                   s.wm_scale = 1.0;
                   s.wm_rotation = -7.25;
                   s.wm_manual_x = 0.0;
                   s.wm_manual_y = 0.1;
                 }},
        ReadCase{"BooleanTexts",
                 R"({"cut_window": " YES ", "wm_enabled": "true", "wm_over_frame": "1",
                     "wm_manual": "sim", "skip_existing": "no", "session_folder": "",
                     "recursive": "verdadeiro", "live_preview": "0"})",
                 [](AppSettings& s) {
                   // Spaces around the word and its letter case do not matter.
                   s.cut_window = true;
                   s.wm_enabled = true;
                   s.wm_over_frame = true;
                   s.wm_manual = true;
                   s.skip_existing = false;
                   s.session_folder = false;
                   // A text outside the accepted words means false, not "keep the default", which
                   // here would be true. The empty text for session_folder behaves the same way.
                   s.recursive = false;
                   s.live_preview = false;
                 }},
        ReadCase{"BooleansByTruthiness",
                 R"({"cut_window": 2, "wm_enabled": [0], "wm_over_frame": {"a": 1},
                     "skip_existing": 0, "session_folder": 0.0, "recursive": [],
                     "live_preview": null, "wm_manual": {}})",
                 [](AppSettings& s) {
                   s.cut_window = true;
                   // A list counts as true because it has an element, even though that element is
                   // 0. The empty list given for recursive counts as false.
                   s.wm_enabled = true;
                   s.wm_over_frame = true;
                   s.skip_existing = false;
                   s.session_folder = false;
                   s.recursive = false;
                   // Unlike numbers and texts, a boolean takes null as a value: it becomes false
                   // although the default is true.
                   s.live_preview = false;
                 }},
        ReadCase{"TextsFromOtherValues",
                 R"({"wm_text": 12, "wm_image": 0.5, "library_values": {"titulo": "Olá"},
                     "encoders_ok": true, "encoder": null})",
                 [](AppSettings& s) {
                   s.wm_text = QStringLiteral("12");
                   s.wm_image = QStringLiteral("0.5");
                   // An object in a text field is kept as compact JSON, so the space after the
                   // colon in the file is gone.
                   s.library_values = QStringLiteral(R"({"titulo":"Olá"})");
                   // The null given for encoder in the same file is dropped, so that field keeps
                   // "auto".
                   s.encoders_ok = QStringLiteral("true");
                 }},
        ReadCase{"FileListsOfTextsOnly", R"({"input_files": "/a.mp4", "wm_text": "x"})",
                 [](AppSettings& s) { s.wm_text = QStringLiteral("x"); }},
        ReadCase{"FileListWithANonTextKeepsTheDefault", R"({"input_files": ["/a.mp4", 3]})",
                 [](AppSettings&) {}},
        ReadCase{"FileListInOrder", R"({"input_files": ["/b.mp4", "/a.mp4", ""]})",
                 [](AppSettings& s) {
                   // Neither sorted nor filtered: the empty entry stays in the list as well.
                   s.input_files = {QStringLiteral("/b.mp4"), QStringLiteral("/a.mp4"), QString()};
                 }},
        ReadCase{"NonFiniteRealsKeepTheDefaults",
                 R"({"wm_opacity": "nan", "wm_scale": "inf", "wm_rotation": "-infinity",
                     "wm_manual_x": "NaN", "wm_manual_y": " -nan ", "video_x": "nan",
                     "crf": 20})",
                 [](AppSettings& s) { s.crf = 20; }},
        ReadCase{"WindowLayoutKeys",
                 R"({"window_geometry": "AdnQyw==", "last_preset": "Reels", "crf": 20})",
                 [](AppSettings& s) {
                   s.window_geometry = QStringLiteral("AdnQyw==");
                   s.last_preset = QStringLiteral("Reels");
                   s.crf = 20;
                 }},
        ReadCase{"JsonArray", R"([{"crf": 30}])", [](AppSettings&) {}},
        ReadCase{"BareNumber", "42", [](AppSettings&) {}},
        ReadCase{"InvalidJson", R"({"crf": 30,)", [](AppSettings&) {}},
        ReadCase{"InvalidUtf8", "{\"crf\": 30, \"wm_text\": \"\xff\xfe\"}", [](AppSettings&) {}},
        ReadCase{"EmptyFile", "", [](AppSettings&) {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, FromDictOfANonObjectIsTheDefaults) {
  // A default-constructed Json is null, so this covers null and the next line an array.
  EXPECT_EQ(AppSettings::from_dict(Json()), AppSettings{});
  EXPECT_EQ(AppSettings::from_dict(Json::array({1, 2})), AppSettings{});
}

// Each way of making the save fail must leave the previous file byte for byte.
struct BlockedSave {
  const char* name;
  std::function<bool(const fixtures::ScopedConfigDir&)> block;  // false: cannot block here
};

class SettingsSaveFailureTest : public SettingsTest,
                                public ::testing::WithParamInterface<BlockedSave> {};

// Saves a first record, blocks the second save in the way the case describes, and then compares
// both the raw bytes and the loaded record. The second record differs widely from the first, so
// even a partial overwrite would show.
TEST_P(SettingsSaveFailureTest, IsSilentAndKeepsThePreviousFile) {
  AppSettings previous;
  previous.crf = 30;
  save(previous);
  const QByteArray before = read_bytes(CONFIG_FILE());
  // Without this, a first save that wrote nothing would let two empty reads compare equal at the
  // end.
  ASSERT_FALSE(before.isEmpty());

  if (!GetParam().block(config)) {
    GTEST_SKIP() << "this user can write to read-only folders";
  }
  save(unusual_settings());
  // Gives the folder its write permission back before the checks, so that a failed one does not
  // leave it read-only for cleanup. For a case that did not change permissions this does no harm.
  QFile::setPermissions(config.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(read_bytes(CONFIG_FILE()), before);
  EXPECT_EQ(load(), previous);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, SettingsSaveFailureTest,
    ::testing::Values(BlockedSave{"ReadOnlyFolder",
                                  [](const fixtures::ScopedConfigDir& config) {
                                    // The execute bit has to stay: on Unix it is what allows files
                                    // inside the folder to be reached, and the test still reads
                                    // the old one.
                                    QFile::setPermissions(config.path(),
                                                          QFile::ReadOwner | QFile::ExeOwner);
                                    // Permission bits do not bind every user, root among them, so
                                    // the block is proved by trying to create a file. If that
                                    // works, the probe is removed and the test is skipped.
                                    QFile probe(config.file(QStringLiteral("probe")));
                                    if (probe.open(QIODevice::WriteOnly)) {
                                      probe.remove();
                                      return false;
                                    }
                                    return true;
                                  }},
                      BlockedSave{"TemporaryFileNotWritable",
                                  [](const fixtures::ScopedConfigDir&) {
                                    // Puts a folder at the very name the save would write to, so
                                    // the record cannot be written there. The name belongs to the
                                    // writer, so it is asked for on the thread that will save.
                                    return QDir().mkpath(temporary_sibling(CONFIG_FILE()));
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

#if !defined(Q_OS_WIN)  // Windows file systems hold no FIFOs
// A FIFO in place of the file would block the reader until some writer came; it is never
// opened, and saving replaces it with a real file.
TEST_F(SettingsTest, AFifoInPlaceOfTheFileIsNeverOpened) {
  // mkfifo does not create parent folders, so the configuration folder must exist first.
  ASSERT_TRUE(QDir().mkpath(config.path()));
  ASSERT_EQ(::mkfifo(QFile::encodeName(CONFIG_FILE()).constData(), 0644), 0);
  // A load that opened the FIFO would hang here rather than fail, as no writer ever comes.
  EXPECT_EQ(load(), AppSettings());
  EXPECT_EQ(json_file_problem(CONFIG_FILE()), QStringLiteral("não é um arquivo comum"));
  AppSettings changed;
  changed.crf = 19;
  save(changed);
  // isFile() is true for regular files and not for a FIFO, so this proves the replacement and not
  // just that something has the name.
  EXPECT_TRUE(QFileInfo(CONFIG_FILE()).isFile());
  EXPECT_EQ(load(), changed);
}
#endif

// Whatever is left where the record is written before its rename (this writer's temporary sibling)
// never blocks the save nor receives the write: a FIFO there waited for a reader for good, and a
// link there had the user's file it points to overwritten.
TEST_F(SettingsTest, WhateverSitsAtTheTemporaryNameIsReplacedNotWrittenThrough) {
  struct Case {
    const char* name;
    // Puts the obstacle at tmp. The ASSERT macros inside leave just the lambda, so after a failed
    // one the test body still goes on.
    std::function<void(const QString& tmp, const QString& user_file)> place;
  };
  const std::vector<Case> cases {
#if !defined(Q_OS_WIN)
    {"FIFO",
     [](const QString& tmp, const QString&) {
       ASSERT_EQ(::mkfifo(QFile::encodeName(tmp).constData(), 0644), 0);
     }},
#endif
        // On Windows these are shortcuts (.lnk files), which are written through no more.
        {"link to a user's file",
         [](const QString& tmp, const QString& user_file) {
           // The existing file comes first and the link's own name second.
           ASSERT_TRUE(QFile::link(user_file, tmp));
         }},
    {
      "dangling link", [](const QString& tmp, const QString&) {
        ASSERT_TRUE(QFile::link(QStringLiteral("/nonexistent/cadrilumen"), tmp));
      }
    }
  };
  const QString user_file = QDir(config.root()).filePath(QStringLiteral("notas.txt"));
  for (const Case& item : cases) {
    // Settings and presets are saved by different functions, so every obstacle is tried against
    // both.
    for (const bool settings_file : {true, false}) {
      SCOPED_TRACE(std::string(item.name) + (settings_file ? " for settings" : " for presets"));
      ASSERT_TRUE(QDir().mkpath(config.path()));
      write_bytes(user_file, "minhas notas");
      const QString tmp = temporary_sibling(settings_file ? CONFIG_FILE() : PRESETS_FILE());
      // Creating a FIFO or a link fails when the name is taken, so anything left by an earlier
      // pass has to go first.
      QFile::remove(tmp);
      item.place(tmp, user_file);
      AppSettings changed;
      changed.crf = 21;
      if (settings_file) {
        save(changed);
        EXPECT_EQ(load(), changed);
      } else {
        save_preset(QStringLiteral("Cliente"), changed);
        EXPECT_TRUE(apply_preset(AppSettings(), QStringLiteral("Cliente")).has_value());
      }
      EXPECT_EQ(read_bytes(user_file), QByteArray("minhas notas"));
      // exists() follows links and is false for a dangling one, so isSymLink() is needed to notice
      // a link that was left behind.
      EXPECT_FALSE(QFileInfo(tmp).exists() || QFileInfo(tmp).isSymLink());
    }
  }
}

TEST_F(SettingsTest, SaveIntoAFolderThatCannotBeCreatedIsSilent) {
  // With a regular file at the folder's path, the folder cannot be made and no settings file can
  // exist below it, which is why the load gives the defaults.
  write_bytes(config.path(), "a file where the folder should be");
  save(unusual_settings());
  EXPECT_EQ(load(), AppSettings{});
}

// The writer's file always ends with the newest record handed over, whatever was still being
// written; flush() waits for it, and the destructor writes what is still waiting.
TEST_F(SettingsTest, WriterEndsWithTheNewestRecord) {
  {
    // Lives in an inner block so that its destructor has run before the last comparison outside.
    SettingsWriter writer;
    writer.flush();  // nothing handed over: returns, writes nothing
    EXPECT_FALSE(QFileInfo::exists(CONFIG_FILE()));
    AppSettings s;
    // Hands records over without waiting in between. The test checks the last one, 299, and makes
    // no claim about which earlier ones reached the disk.
    for (int step = 0; step < 300; ++step) {
      s.video_x = step;
      writer.put(s);
    }
    writer.flush();
    EXPECT_EQ(load().video_x, 299);
    EXPECT_TRUE(config.temporaries().isEmpty());
    // Deliberately not followed by flush(): if the destructor dropped a waiting record, the file
    // would still hold 299.
    writer.put(unusual_settings());
  }
  EXPECT_EQ(load(), unusual_settings());
}

// Two writers on one configuration folder (two windows, or two threads of one) each write their
// own temporary sibling: a reader meanwhile always finds one writer's complete record, never an
// empty or cut file.
TEST_F(SettingsTest, TwoWritersNeverLetAReaderSeeAPartialFile) {
  AppSettings first;
  first.crf = 20;
  // The long texts make each record sizeable and unlike the other, so a cut or mixed file would
  // equal neither of them.
  first.wm_text = QString(20000, QLatin1Char('a'));
  AppSettings second;
  second.crf = 30;
  second.wm_text = QString(20000, QLatin1Char('b'));
  // Gives the reader a complete record from its first pass; with no file yet, load() would return
  // the defaults and be counted as bad.
  save(first);
  std::atomic<int> writing{2};
  const auto writer = [&writing](const AppSettings& settings) {
    for (int i = 0; i < 400; ++i) {
      save(settings);
    }
    // Comes after the last save, so the reader keeps going until both threads have finished
    // writing.
    --writing;
  };
  // std::thread keeps its own copy of the record, while the counter is captured by reference and
  // must outlive both threads.
  std::thread one(writer, first);
  std::thread two(writer, second);
  int reads = 0;
  int bad = 0;
  while (writing.load() > 0) {
    ++reads;
    const AppSettings seen = load();
    if (seen != first && seen != second) {
      ++bad;
    }
  }
  // Both joins come before the checks: destroying a std::thread that was not joined ends the
  // program, and the folder has to be quiet before it is searched for temporaries.
  one.join();
  two.join();
  EXPECT_EQ(bad, 0) << "of " << reads << " reads";
  EXPECT_TRUE(config.temporaries().isEmpty()) << config.temporaries().join(u' ').toStdString();
}

}  // namespace
