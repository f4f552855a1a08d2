/*
 * Checks how named presets are kept in a single JSON file: saving, listing, applying and deleting
 * them, and what happens when that file is damaged or cannot be read. The tests work through the
 * file itself, either letting save_preset write it or planting raw bytes, then looking at the
 * result through the loading functions or byte by byte. The fixture supplies the configuration
 * directory that PRESETS_FILE() points into. Listing sorts the names while the file keeps the
 * order of saving, so the two orders are checked separately.
 */
#include "settings/presets.h"

#include "scoped_config.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#if !defined(Q_OS_WIN)
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace cadrilumen;

namespace {

// A file that cannot be opened gives the same empty result as an empty file, so callers compare
// against bytes they know to be there.
QByteArray read_bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The directory is created first because a test may plant a file before any save has run. The
// function returns void because the ASSERT macros need that: on failure they return from the
// function they stand in.
void write_presets_file(const QByteArray& bytes) {
  ASSERT_TRUE(QDir().mkpath(config_dir()));
  QFile file(PRESETS_FILE());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

QStringList names_in_file_order() {
  QStringList names;
  // The loaded document stays in a named variable because items() only refers to it; looping over
  // items() of a temporary would leave that reference dangling. Reading the document also shows
  // the stored order, which preset_names() hides by sorting.
  const Json presets = load_presets();
  for (const auto& [name, preset] : presets.items()) {
    names.append(QString::fromStdString(name));
  }
  return names;
}

// Sets only some of the preset fields and leaves the rest at their defaults. Tests vary the crf so
// that a preset read back can be told from the others.
AppSettings look(int crf) {
  AppSettings s;
  s.template_path = QStringLiteral("/molduras/cliente.png");
  s.video_x = 10;
  s.wm_enabled = true;
  s.wm_text = QStringLiteral("@cliente");
  s.wm_opacity = 0.35;
  s.crf = crf;
  return s;
}

// GoogleTest builds a new fixture object for each test, so the scoped directory is set up before
// the test body and torn down after it.
class PresetsTest : public ::testing::Test {
 protected:
  fixtures::ScopedConfigDir config;
};

TEST_F(PresetsTest, NoFileMeansNoPresetsAndTheFirstSaveCreatesIt) {
  EXPECT_TRUE(load_presets().empty());
  EXPECT_TRUE(preset_names().isEmpty());
  save_preset(QStringLiteral("Cliente"), look(20));
  EXPECT_EQ(preset_names(), QStringList{QStringLiteral("Cliente")});
  // After a successful save no temporary file may remain beside the presets file.
  EXPECT_TRUE(config.temporaries().isEmpty());
}

// The comparison covers the whole file, so field order, two-space indent, "1.0" with its decimal
// and the missing final line break are all fixed. input_dir and workers are set on purpose to show
// that they stay out. Accented letters are written as they are, not as escapes, and library_values
// is a string that itself holds JSON. A new preset field has to be added here at its place.
TEST_F(PresetsTest, FileHoldsThePresetFieldsInOrder) {
  AppSettings s = look(20);
  s.input_dir = QStringLiteral("/não/entra");
  s.workers = 4;
  s.wm_text = QStringLiteral("Ação ©");
  save_preset(QStringLiteral("Cliente á"), s);
  EXPECT_EQ(read_bytes(PRESETS_FILE()), QByteArray(R"({
  "Cliente á": {
    "template": "/molduras/cliente.png",
    "library_id": "",
    "library_values": "{}",
    "video_x": 10,
    "video_y": 340,
    "video_w": 900,
    "video_h": 1240,
    "cut_window": false,
    "wm_enabled": true,
    "wm_kind": "image",
    "wm_image": "",
    "wm_text": "Ação ©",
    "wm_position": "bottom",
    "wm_opacity": 0.35,
    "wm_scale": 1.0,
    "wm_rotation": 0.0,
    "wm_over_frame": false,
    "wm_manual": false,
    "wm_manual_x": 0.5,
    "wm_manual_y": 0.92,
    "crf": 20,
    "preset": "fast"
  }
})"));
}

// A blank name does not even create the file. Other names lose outer spaces and tabs before they
// are stored, so the trimmed form is the one that finds the preset again.
TEST_F(PresetsTest, NamesAreTrimmedAndBlankNamesStoreNothing) {
  save_preset(QStringLiteral("   "), look(20));
  save_preset(QString(), look(20));
  EXPECT_FALSE(QFileInfo::exists(PRESETS_FILE()));

  save_preset(QStringLiteral("  Cliente A \t"), look(20));
  EXPECT_EQ(preset_names(), QStringList{QStringLiteral("Cliente A")});
  EXPECT_TRUE(apply_preset(AppSettings{}, QStringLiteral("Cliente A")).has_value());
}

// Sorting compares lower-cased names by code point, not by language rules. "Alpha" and "ALPHA" are
// separate presets whose sort keys are equal, so the one saved first stays first. '~' (U+007E)
// follows 'z' (U+007A), and 'á' (U+00E1) follows both.
TEST_F(PresetsTest, NamesSortByLowerCaseCodePointsAndTiesKeepFileOrder) {
  for (const char* name : {"beta", "Alpha", "alpha2"}) {
    save_preset(QString::fromUtf8(name), look(20));
  }
  EXPECT_EQ(preset_names(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("alpha2"),
                                         QStringLiteral("beta")}));

  for (const char* name : {"Ágata", "zeta", "ALPHA", "~x"}) {
    save_preset(QString::fromUtf8(name), look(20));
  }
  EXPECT_EQ(preset_names(),
            (QStringList{QStringLiteral("Alpha"), QStringLiteral("ALPHA"), QStringLiteral("alpha2"),
                         QStringLiteral("beta"), QStringLiteral("zeta"), QStringLiteral("~x"),
                         QStringLiteral("Ágata")}))
      << "'~' sorts after the lower-case letters, an accented initial after every ASCII one";
}

TEST_F(PresetsTest, ApplyingKeepsFoldersAndMachineChoices) {
  save_preset(QStringLiteral("Cliente"), look(20));

  AppSettings current;
  current.input_dir = QStringLiteral("/entrada");
  current.output_dir = QStringLiteral("/saida");
  current.workers = 4;
  current.encoder = QStringLiteral("h264_qsv");
  current.ffmpeg_dir = QStringLiteral("/opt/ffmpeg");
  current.wm_coords_v = 2;
  current.crf = 28;
  // This copy proves that apply_preset returns new settings and leaves the ones it was given
  // alone.
  const AppSettings before = current;

  const std::optional<AppSettings> applied = apply_preset(current, QStringLiteral("Cliente"));
  ASSERT_TRUE(applied);
  // The expected result starts from the saved look and takes back only the fields a preset does
  // not hold. The current crf of 28 is thus replaced by 20, while folders, workers, encoder and
  // the coordinate version stay.
  AppSettings expected = look(20);
  expected.input_dir = current.input_dir;
  expected.output_dir = current.output_dir;
  expected.workers = current.workers;
  expected.encoder = current.encoder;
  expected.ffmpeg_dir = current.ffmpeg_dir;
  expected.wm_coords_v = current.wm_coords_v;
  EXPECT_EQ(*applied, expected);
  EXPECT_EQ(current, before);
}

TEST_F(PresetsTest, StoredPresetsGoThroughTheTolerantConversion) {
  write_presets_file(R"({
    "Antigo": {"video_x": 10, "crf": 30},
    "Extra": {"workers": 4, "encoder": "libx264", "crf": 19},
    "Texto": {"video_x": "120", "cut_window": "sim", "wm_opacity": "0.25"}
  })");
  AppSettings current;
  current.video_y = 77;
  current.wm_text = QStringLiteral("atual");

  AppSettings old_preset = current;
  old_preset.video_x = 10;
  old_preset.crf = 30;
  EXPECT_EQ(apply_preset(current, QStringLiteral("Antigo")), old_preset)
      << "keys the preset lacks keep their current values";

  AppSettings extra = current;
  extra.crf = 19;
  EXPECT_EQ(apply_preset(current, QStringLiteral("Extra")), extra)
      << "keys outside the preset fields are ignored";

  // Values stored as text are converted to the type of the field: "120" becomes 120, "sim" becomes
  // true and "0.25" becomes 0.25.
  AppSettings text = current;
  text.video_x = 120;
  text.cut_window = true;
  text.wm_opacity = 0.25;
  EXPECT_EQ(apply_preset(current, QStringLiteral("Texto")), text);
}

// An empty object would change nothing, yet it counts as absent, just like an entry that is not an
// object or a name that is not stored.
TEST_F(PresetsTest, MissingEmptyOrMalformedPresetIsAbsent) {
  write_presets_file(R"({"Vazio": {}, "Lista": [1], "Nulo": null, "Texto": "crf"})");
  for (const char* name : {"Vazio", "Lista", "Nulo", "Texto", "Nenhum"}) {
    EXPECT_FALSE(apply_preset(AppSettings{}, QString::fromUtf8(name))) << name;
  }
}

// The samples cover a list, a truncated object, a key with the byte 0xFF, which never occurs in
// UTF-8, and a bare number. Each gives an empty result without an error reaching the caller.
TEST_F(PresetsTest, MalformedFileMeansNoPresets) {
  for (const QByteArray& bytes : {QByteArray("[1, 2]"), QByteArray("{\"a\": "),
                                  QByteArray("{\"\xff\": {}}"), QByteArray("7")}) {
    write_presets_file(bytes);
    EXPECT_TRUE(load_presets().empty()) << bytes.constData();
    EXPECT_TRUE(preset_names().isEmpty());
  }
}

// A presets file that cannot be read still holds the user's presets: saving one more moves it
// aside, byte for byte, instead of replacing it with the new preset alone.
TEST_F(PresetsTest, SavingOverAnUnreadableFileKeepsItAside) {
  const QString aside = PRESETS_FILE() + QStringLiteral(".ilegivel");
  for (const QByteArray& bytes :
       {QByteArray("{\"Cliente\": {\"crf\": 20},}"), QByteArray("[{\"crf\": 20}]")}) {
    SCOPED_TRACE(bytes.toStdString());
    // Both names are freed for each round; otherwise the second sample would find the first one's
    // copy in place and be moved to a different name.
    QFile::remove(aside);
    QFile::remove(aside + QStringLiteral("-2"));
    write_presets_file(bytes);
    save_preset(QStringLiteral("Novo"), look(30));
    EXPECT_EQ(preset_names(), QStringList{QStringLiteral("Novo")});
    EXPECT_EQ(read_bytes(aside), bytes);
    // A second unreadable file later never replaces the first one set aside.
    write_presets_file(bytes + ' ');
    // The added space keeps the file unreadable but makes its bytes differ, so the checks below
    // can tell which copy holds which content. The second copy gets the suffix "-2".
    save_preset(QStringLiteral("Outro"), look(31));
    EXPECT_EQ(preset_names(), QStringList{QStringLiteral("Outro")});
    EXPECT_EQ(read_bytes(aside), bytes);
    EXPECT_EQ(read_bytes(aside + QStringLiteral("-2")), bytes + ' ');
    // A readable file is simply added to.
    save_preset(QStringLiteral("Terceiro"), look(32));
    EXPECT_EQ(preset_names(), (QStringList{QStringLiteral("Outro"), QStringLiteral("Terceiro")}));
  }
}

// Saving "a" again replaces its values where it stands, between "c" and "b". "0" would come first
// in a sorted object, so finding it last shows that the file keeps insertion order.
TEST_F(PresetsTest, OverwritingKeepsThePlaceAndANewNameGoesLast) {
  save_preset(QStringLiteral("c"), look(20));
  save_preset(QStringLiteral("a"), look(21));
  save_preset(QStringLiteral("b"), look(22));
  save_preset(QStringLiteral("a"), look(35));
  save_preset(QStringLiteral("0"), look(23));
  EXPECT_EQ(names_in_file_order(), (QStringList{QStringLiteral("c"), QStringLiteral("a"),
                                                QStringLiteral("b"), QStringLiteral("0")}));
  EXPECT_EQ(apply_preset(AppSettings{}, QStringLiteral("a"))->crf, 35);
}

TEST_F(PresetsTest, DeletingRemovesOnlyThatPreset) {
  save_preset(QStringLiteral("a"), look(21));
  save_preset(QStringLiteral("b"), look(22));
  save_preset(QStringLiteral("c"), look(23));
  delete_preset(QStringLiteral("b"));
  EXPECT_EQ(names_in_file_order(), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
}

// Names match with their case, so "A" does not delete "a". The unusual spacing would be lost if
// the file were written again, so equal bytes show that no write took place.
TEST_F(PresetsTest, DeletingAMissingNameLeavesTheFileUntouched) {
  const QByteArray hand_written = "{ \"a\" : {\"crf\":20} }\n";
  write_presets_file(hand_written);
  delete_preset(QStringLiteral("A"));
  EXPECT_EQ(read_bytes(PRESETS_FILE()), hand_written);
}

TEST_F(PresetsTest, FailedWriteKeepsThePreviousFile) {
  save_preset(QStringLiteral("a"), look(21));
  const QByteArray before = read_bytes(PRESETS_FILE());
  // A directory occupies the path of the temporary file, so opening that file for writing fails,
  // even for root. Saving and deleting both write there first, and the presets file is replaced
  // only once that has worked.
  ASSERT_TRUE(QDir().mkdir(temporary_sibling(PRESETS_FILE())));
  save_preset(QStringLiteral("b"), look(22));
  delete_preset(QStringLiteral("a"));
  EXPECT_EQ(read_bytes(PRESETS_FILE()), before);
}

}  // namespace

namespace {

// Why a preset cannot be found matters to the user: a presets file that exists but cannot be
// read says so instead of a plain "not found".
TEST_F(PresetsTest, ProblemsOfAPresetsFileThatCannotBeRead) {
  EXPECT_EQ(presets_problem(), QString()) << "no file is no problem";
  write_presets_file(R"({"A": {"crf": 20}})");
  EXPECT_EQ(presets_problem(), QString());

  write_presets_file(R"({"A": )");
  EXPECT_EQ(presets_problem(), QStringLiteral("o conteúdo não é JSON válido"));

#if !defined(Q_OS_WIN)  // Windows file systems hold no FIFOs
  // mkfifo fails when the path already exists, so the planted file has to go first. Opening a FIFO
  // for reading blocks until a writer appears; a regression here would therefore show as a hanging
  // test and not as a failed check.
  ASSERT_TRUE(QFile::remove(PRESETS_FILE()));
  ASSERT_EQ(::mkfifo(QFile::encodeName(PRESETS_FILE()).constData(), 0644), 0);
  EXPECT_TRUE(preset_names().isEmpty()) << "a FIFO is never opened";
  EXPECT_EQ(apply_preset(AppSettings(), QStringLiteral("A")), std::nullopt);
  EXPECT_EQ(presets_problem(), QStringLiteral("não é um arquivo comum"));
#endif
}

#if !defined(Q_OS_WIN)
// Windows has no owner read bit to take away: its access lists decide.
TEST_F(PresetsTest, APresetsFileWithoutReadPermission) {
  write_presets_file(R"({"A": {"crf": 20}})");
  ASSERT_TRUE(QFile::setPermissions(PRESETS_FILE(), QFileDevice::WriteOwner));
  // Root bypasses the permission bits and would read the file anyway, so the check only means
  // something for an ordinary user.
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root reads files without read permission";
  }
  EXPECT_EQ(presets_problem(), QStringLiteral("sem permissão de leitura"));
}
#endif

}  // namespace
