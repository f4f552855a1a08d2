#include "core/scanner.h"

#include "core/renderer.h"
#include "core/volume.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#if !defined(Q_OS_WIN)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <initializer_list>
#include <iostream>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace cadrilumen {
namespace {

// A folder tree in a temporary folder; every path in a case is relative to its root.
class Tree {
 public:
  // EXPECT is used because the ASSERT macros return from the function, which a constructor does
  // not allow.
  Tree() { EXPECT_TRUE(dir_.isValid()); }

  QString path(const QString& relative) const {
    return relative.isEmpty() ? dir_.path() : dir_.filePath(relative);
  }
  void file(const QString& relative) const {
    const QString target = path(relative);
    QDir().mkpath(QFileInfo(target).path());
    QFile out(target);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << target.toStdString();
    out.write("x");
  }
  void folder(const QString& relative) const { QDir().mkpath(path(relative)); }
  // `relative` becomes a symbolic link to `target`.
  void link(const QString& relative, const QString& target) const {
    QDir().mkpath(QFileInfo(path(relative)).path());
    ASSERT_TRUE(QFile::link(path(target), path(relative))) << relative.toStdString();
  }
  // Marks each file as rendered from its source. False where the volume keeps no marks (said
  // on the output): a case that needs them is left out there.
  bool mark(const std::vector<std::pair<QString, QString>>& rendered_from) const {
    if (rendered_from.empty()) {
      return true;
    }
    if (!volume_info().has_named_streams(path({}))) {
      std::cout << "[   NOTE   ] the volume of " << path({}).toStdString()
                << " keeps no source marks: a case that needs them is left out\n";
      return false;
    }
    bool marked = true;
    for (const auto& [file, source] : rendered_from) {
      const bool done = _mark_rendered_from(path(file), source);
      EXPECT_TRUE(done) << file.toStdString();
      marked = marked && done;
    }
    return marked;
  }

 private:
  // Deletes the whole tree when the object goes out of scope, so a new Tree starts empty and cases
  // cannot see each other's files.
  QTemporaryDir dir_;
};

// Both paths are relative to the tree. The status defaults to pending, so a table row names it
// only for a skipped job.
struct ExpectedJob {
  QString src;
  QString dst;
  JobStatus status = JobStatus::PENDING;
};

// Compares position by position, so the order of the jobs is part of the expectation. Differences
// in size end the comparison before anything is indexed.
void expect_jobs(const Tree& tree, const std::vector<Job>& jobs,
                 const std::vector<ExpectedJob>& expected) {
  ASSERT_EQ(jobs.size(), expected.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE("job " + std::to_string(i + 1));
    // Numbers start at 1 and run through skipped jobs too: with a, b and c where only b exists
    // already, c is still job 3.
    EXPECT_EQ(jobs[i].index, static_cast<int>(i) + 1);
    EXPECT_EQ(jobs[i].src, tree.path(expected[i].src));
    EXPECT_EQ(jobs[i].dst, tree.path(expected[i].dst));
    EXPECT_EQ(jobs[i].status, expected[i].status);
    EXPECT_FALSE(jobs[i].error.has_value());
  }
}

// Rows are written with designated initializers, which must follow the order of these fields; a
// new field has to be placed where the existing rows still compile. Whatever a row leaves out
// keeps the default given here.
struct FolderCase {
  const char* name;
  QStringList files;                               // created before the scan
  QStringList folders;                             // created before the scan
  std::vector<std::pair<QString, QString>> links;  // link -> target, both in the tree
  // file -> the source name an earlier render marked it with
  std::vector<std::pair<QString, QString>> rendered_from;
  QString input = QStringLiteral("IN");
  QString output = QStringLiteral("OUT");
  bool recursive = true;
  bool skip_existing = true;
  QString suffix;
  std::vector<ExpectedJob> expected;
};

constexpr JobStatus SKIPPED = JobStatus::SKIPPED;
constexpr JobStatus PENDING = JobStatus::PENDING;

const std::vector<FolderCase>& folder_cases() {
  static const std::vector<FolderCase> cases = {
      {.name = "sub-folder mirrored, extension case ignored",
       .files = {u"IN/perfil_a/clip.MOV"_s},
       .expected = {{u"IN/perfil_a/clip.MOV"_s, u"OUT/perfil_a/clip.mp4"_s}}},
      {.name = "output equals input: an mp4 source gets _editado",
       .files = {u"IN/clip.mp4"_s},
       .output = u"IN"_s,
       .expected = {{u"IN/clip.mp4"_s, u"IN/clip_editado.mp4"_s}}},
      {.name = "output equals input: a mov source gets the plain mp4 name",
       .files = {u"IN/clip.mov"_s},
       .output = u"IN"_s,
       .expected = {{u"IN/clip.mov"_s, u"IN/clip.mp4"_s}}},
      {.name = "output is a link to the input: links are resolved before comparing",
       .files = {u"IN/clip.mp4"_s},
       .links = {{u"LINK"_s, u"IN"_s}},
       .output = u"LINK"_s,
       .expected = {{u"IN/clip.mp4"_s, u"LINK/clip_editado.mp4"_s}}},
      {.name = "output equals input, second run: the first run's output is skipped",
       .files = {u"IN/clip.mp4"_s, u"IN/clip_editado.mp4"_s},
       .rendered_from = {{u"IN/clip_editado.mp4"_s, u"clip.mp4"_s}},
       .output = u"IN"_s,
       .expected = {{u"IN/clip.mp4"_s, u"IN/clip_editado.mp4"_s, SKIPPED}}},
      {.name = "output equals input: a user's own _editado file is a source, never a destination",
       .files = {u"IN/clip.mp4"_s, u"IN/clip_editado.mp4"_s},
       .output = u"IN"_s,
       .expected = {{u"IN/clip.mp4"_s, u"IN/clip_editado_2.mp4"_s},
                    {u"IN/clip_editado.mp4"_s, u"IN/clip_editado_editado.mp4"_s}}},
      {.name = "output equals input: a destination that is another source gets the next name",
       .files = {u"IN/a.mov"_s, u"IN/a.mp4"_s},
       .output = u"IN"_s,
       .expected = {{u"IN/a.mov"_s, u"IN/a_2.mp4"_s}, {u"IN/a.mp4"_s, u"IN/a_editado.mp4"_s}}},
      {.name = "the same without skipping: still never a source",
       .files = {u"IN/a.mov"_s, u"IN/a.mp4"_s},
       .output = u"IN"_s,
       .skip_existing = false,
       .expected = {{u"IN/a.mov"_s, u"IN/a_2.mp4"_s}, {u"IN/a.mp4"_s, u"IN/a_editado.mp4"_s}}},
      {.name = "second run over a.mov and a.mp4: both outputs of the first run are skipped",
       .files = {u"IN/a.mov"_s, u"IN/a.mp4"_s, u"IN/a_2.mp4"_s, u"IN/a_editado.mp4"_s},
       .rendered_from = {{u"IN/a_2.mp4"_s, u"a.mov"_s}, {u"IN/a_editado.mp4"_s, u"a.mp4"_s}},
       .output = u"IN"_s,
       .expected = {{u"IN/a.mov"_s, u"IN/a_2.mp4"_s, SKIPPED},
                    {u"IN/a.mp4"_s, u"IN/a_editado.mp4"_s, SKIPPED}}},
      {.name = "second run over a lone a.mov: its a.mp4 is its own output and skipped",
       .files = {u"IN/a.mov"_s, u"IN/a.mp4"_s},
       .rendered_from = {{u"IN/a.mp4"_s, u"a.mov"_s}},
       .output = u"IN"_s,
       .expected = {{u"IN/a.mov"_s, u"IN/a.mp4"_s, SKIPPED}}},
      {.name = "the same without skipping: its own output is rendered again in place",
       .files = {u"IN/a.mov"_s, u"IN/a.mp4"_s},
       .rendered_from = {{u"IN/a.mp4"_s, u"a.mov"_s}},
       .output = u"IN"_s,
       .skip_existing = false,
       .expected = {{u"IN/a.mov"_s, u"IN/a.mp4"_s}}},
      {.name = "earlier outputs read from another folder are videos like any other",
       .files = {u"IN/a.mp4"_s, u"IN/b.mp4"_s},
       .rendered_from = {{u"IN/a.mp4"_s, u"a.mov"_s}, {u"IN/b.mp4"_s, u"b.mp4"_s}},
       .expected = {{u"IN/a.mp4"_s, u"OUT/a.mp4"_s}, {u"IN/b.mp4"_s, u"OUT/b.mp4"_s}}},
      {.name = "an output marked as another source's is still protected",
       .files = {u"IN/a.mov"_s, u"IN/a.mp4"_s},
       .rendered_from = {{u"IN/a.mp4"_s, u"a.mkv"_s}},
       .output = u"IN"_s,
       .expected = {{u"IN/a.mov"_s, u"IN/a_2.mp4"_s}, {u"IN/a.mp4"_s, u"IN/a_editado.mp4"_s}}},
      {.name = "temporary files of renders are not videos",
       .files = {u"IN/a.mp4"_s, u"IN/.a.part-1f3a.mp4"_s, u"IN/.a.part-1f3a.mp4.lock"_s},
       .expected = {{u"IN/a.mp4"_s, u"OUT/a.mp4"_s}}},
      {.name = "names sort by code point: an emoji comes after U+FF41",
       .files = {u"IN/\U0001F3AC.mp4"_s, u"IN/\uFF41.mp4"_s, u"IN/z.mp4"_s},
       .expected = {{u"IN/z.mp4"_s, u"OUT/z.mp4"_s},
                    {u"IN/\uFF41.mp4"_s, u"OUT/\uFF41.mp4"_s},
                    {u"IN/\U0001F3AC.mp4"_s, u"OUT/\U0001F3AC.mp4"_s}}},
      {.name = "a suffix keeps the name apart from the source, no _editado",
       .files = {u"IN/clip.mp4"_s},
       .output = u"IN"_s,
       .suffix = u"_v2"_s,
       .expected = {{u"IN/clip.mp4"_s, u"IN/clip_v2.mp4"_s}}},
      {.name = "suffix below the output folder",
       .files = {u"IN/p/a.webm"_s},
       .suffix = u"_v2"_s,
       .expected = {{u"IN/p/a.webm"_s, u"OUT/p/a_v2.mp4"_s}}},
      {.name = "existing outputs are skipped and still numbered",
       .files = {u"IN/a.mp4"_s, u"IN/b.mp4"_s, u"IN/c.mp4"_s, u"OUT/b.mp4"_s},
       .expected = {{u"IN/a.mp4"_s, u"OUT/a.mp4"_s},
                    {u"IN/b.mp4"_s, u"OUT/b.mp4"_s, SKIPPED},
                    {u"IN/c.mp4"_s, u"OUT/c.mp4"_s}}},
      {.name = "skip_existing false renders everything again",
       .files = {u"IN/a.mp4"_s, u"IN/s/b.mkv"_s, u"OUT/a.mp4"_s, u"OUT/s/b.mp4"_s},
       .skip_existing = false,
       .expected = {{u"IN/a.mp4"_s, u"OUT/a.mp4"_s}, {u"IN/s/b.mkv"_s, u"OUT/s/b.mp4"_s}}},
      {.name = "a folder at the destination is not an existing output",
       .files = {u"IN/a.mp4"_s},
       .folders = {u"OUT/a.mp4"_s},
       .expected = {{u"IN/a.mp4"_s, u"OUT/a.mp4"_s}}},
      {.name = "not recursive: only the top folder, no sub-folders in the output",
       .files = {u"IN/top.mp4"_s, u"IN/sub/deep.mp4"_s},
       .recursive = false,
       .expected = {{u"IN/top.mp4"_s, u"OUT/top.mp4"_s}}},
      {.name = "only the last extension counts, compared in lower case",
       .files = {u"IN/a.AVI"_s, u"IN/b.M4V"_s, u"IN/c.bak.mp4"_s, u"IN/d.mp4.bak"_s, u"IN/e.txt"_s,
                 u"IN/f"_s, u"IN/g.WebM"_s},
       .expected = {{u"IN/a.AVI"_s, u"OUT/a.mp4"_s},
                    {u"IN/b.M4V"_s, u"OUT/b.mp4"_s},
                    {u"IN/c.bak.mp4"_s, u"OUT/c.bak.mp4"_s},
                    {u"IN/g.WebM"_s, u"OUT/g.mp4"_s}}},
      {.name = "a blank sorts before the path separator; case is ignored",
       .files = {u"IN/a/x/y.mp4"_s, u"IN/a b/x.mp4"_s, u"IN/a/z.mp4"_s, u"IN/a/Beta.mp4"_s,
                 u"IN/a/alpha.mp4"_s},
       .expected = {{u"IN/a/alpha.mp4"_s, u"OUT/a/alpha.mp4"_s},
                    {u"IN/a/Beta.mp4"_s, u"OUT/a/Beta.mp4"_s},
                    {u"IN/a/z.mp4"_s, u"OUT/a/z.mp4"_s},
                    {u"IN/a b/x.mp4"_s, u"OUT/a b/x.mp4"_s},
                    {u"IN/a/x/y.mp4"_s, u"OUT/a/x/y.mp4"_s}}},
      {.name = "symbolic links to folders are not entered",
       .files = {u"IN/real/v.mp4"_s, u"ELSEWHERE/w.mp4"_s},
       .links = {{u"IN/outside"_s, u"ELSEWHERE"_s}, {u"IN/again"_s, u"IN/real"_s}},
       .expected = {{u"IN/real/v.mp4"_s, u"OUT/real/v.mp4"_s}}},
      {.name = "hidden files and folders are videos too",
       .files = {u"IN/.h/v.mp4"_s},
       .expected = {{u"IN/.h/v.mp4"_s, u"OUT/.h/v.mp4"_s}}},
      {.name = "same stem, other extension: later sources get the next free number",
       .files = {u"IN/clip.mp4"_s, u"IN/clip.mov"_s, u"IN/clip.MKV"_s},
       .expected = {{u"IN/clip.MKV"_s, u"OUT/clip.mp4"_s},
                    {u"IN/clip.mov"_s, u"OUT/clip_2.mp4"_s},
                    {u"IN/clip.mp4"_s, u"OUT/clip_3.mp4"_s}}},
      {.name = "a numbered name never takes another source's own destination",
       .files = {u"IN/clip.mov"_s, u"IN/clip.mp4"_s, u"IN/clip_2.mp4"_s},
       .expected = {{u"IN/clip.mov"_s, u"OUT/clip.mp4"_s},
                    {u"IN/clip.mp4"_s, u"OUT/clip_3.mp4"_s},
                    {u"IN/clip_2.mp4"_s, u"OUT/clip_2.mp4"_s}}},
      {.name = "a numbered destination that exists is skipped on the next run",
       .files = {u"IN/clip.mov"_s, u"IN/clip.mp4"_s, u"OUT/clip_2.mp4"_s},
       .expected = {{u"IN/clip.mov"_s, u"OUT/clip.mp4"_s},
                    {u"IN/clip.mp4"_s, u"OUT/clip_2.mp4"_s, SKIPPED}}},
      {.name = "missing input folder: no jobs", .input = u"NOWHERE"_s, .expected = {}},
      {.name = "input that is a file: no jobs",
       .files = {u"IN/a.mp4"_s},
       .input = u"IN/a.mp4"_s,
       .expected = {}},
  };
  return cases;
}

TEST(BuildJobs, FolderCases) {
  for (const FolderCase& c : folder_cases()) {
    SCOPED_TRACE(c.name);
    Tree tree;
    for (const QString& file : c.files) {
      tree.file(file);
    }
    for (const QString& folder : c.folders) {
      tree.folder(folder);
    }
#if defined(Q_OS_WIN)
    if (!c.links.empty()) {
      continue;  // QFile::link makes shortcuts here, which no folder walk follows
    }
#endif
    for (const auto& [link, target] : c.links) {
      tree.folder(target);
      tree.link(link, target);
    }
    if (!tree.mark(c.rendered_from)) {
      continue;
    }
    const std::vector<Job> jobs =
        build_jobs(tree.path(c.input), tree.path(c.output), c.recursive, c.skip_existing, c.suffix);
    expect_jobs(tree, jobs, c.expected);
  }
}

TEST(BuildJobs, SameListGivesSameNamesOnEveryRun) {
  Tree tree;
  for (const char* name : {"IN/v.webm", "IN/v.mp4", "IN/v.avi", "IN/v.mov"}) {
    tree.file(QString::fromUtf8(name));
  }
  const auto first = build_jobs(tree.path(u"IN"_s), tree.path(u"OUT"_s));
  const auto second = build_jobs(tree.path(u"IN"_s), tree.path(u"OUT"_s));
  ASSERT_EQ(first.size(), 4u);
  QSet<QString> distinct;
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].dst, second[i].dst);
    distinct.insert(first[i].dst);
  }
  EXPECT_EQ(distinct.size(), 4);
}

// Twin and _editado names of a source whose name is already near the 255-byte limit are cut,
// whole characters at a time, so that they can be created.
// Names are cut to 255 bytes of UTF-8 on every system: that fits Windows' 255 UTF-16 units and
// also a Linux volume reached through a share or Wine.
TEST(BuildJobs, GeneratedNamesStayWithinTheNameLimit) {
  Tree tree;
  const QString stem = QString(124, QChar(u'é'));  // 248 bytes
  const QString mov = QStringLiteral("IN/") + stem + QStringLiteral(".mov");
  const QString mp4 = QStringLiteral("IN/") + stem + QStringLiteral(".mp4");
  const QString emoji = QStringLiteral("IN/") + QString(62, QChar(u'a')) +
                        QString::fromUtf8("\U0001F3AC").repeated(47) + QStringLiteral(".mp4");
  ASSERT_EQ(QFileInfo(tree.path(emoji)).fileName().toUtf8().size(), 254);
  for (const QString& file : {mov, mp4, emoji}) {
    tree.file(file);
  }
  const std::vector<Job> jobs = build_jobs(tree.path(u"IN"_s), tree.path(u"IN"_s));
  ASSERT_EQ(jobs.size(), 3u);
  QSet<QString> names;
  for (const Job& job : jobs) {
    const QString name = QFileInfo(job.dst).fileName();
    SCOPED_TRACE(name.toStdString());
    EXPECT_LE(name.toUtf8().size(), 255);
    EXPECT_TRUE(name.endsWith(QStringLiteral(".mp4")));
    EXPECT_FALSE(name.contains(QChar::ReplacementCharacter));
    EXPECT_TRUE(name.isValidUtf16());
    names.insert(job.dst);
    QFile out(job.dst);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly)) << "the name can be created";
    out.close();
    QFile::remove(job.dst);
  }
  EXPECT_EQ(names.size(), 3);
  EXPECT_TRUE(QFileInfo(jobs[0].dst).fileName().endsWith(QStringLiteral("_editado.mp4")));
  EXPECT_TRUE(QFileInfo(jobs[1].dst).fileName().endsWith(QStringLiteral("_2.mp4")));
  EXPECT_TRUE(QFileInfo(jobs[2].dst).fileName().endsWith(QStringLiteral("_editado.mp4")));
}

#if !defined(Q_OS_WIN)  // Windows names are UTF-16: every one has a QString path
// A name that is not UTF-8 cannot be reached through a QString path: it is counted, never
// listed as a broken path and never dropped silently.
TEST(FindVideos, NamesThatAreNotUtf8AreCounted) {
  Tree tree;
  tree.file(u"IN/ok.mp4"_s);
  tree.folder(u"IN/sub"_s);
  const QByteArray root = QFile::encodeName(tree.path({}));
  ASSERT_EQ(::mkdir((root + "/IN/pasta\xff").constData(), 0755), 0);
  for (const QByteArray& name :
       {QByteArray("/IN/bad\xff.mp4"), QByteArray("/IN/sub/\xe9t\xe9.mov"),
        QByteArray("/IN/ignored\xff.txt"), QByteArray("/IN/pasta\xff/ok.mp4")}) {
    const QByteArray path = QFile::encodeName(tree.path({})) + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    ::close(fd);
  }
  int undecodable = -1;
  EXPECT_EQ(find_videos(tree.path(u"IN"_s), true, &undecodable),
            QStringList{tree.path(u"IN/ok.mp4"_s)});
  EXPECT_EQ(undecodable, 3);
  const std::vector<Job> jobs =
      build_jobs(tree.path(u"IN"_s), tree.path(u"OUT"_s), false, true, {}, &undecodable);
  EXPECT_EQ(jobs.size(), 1u);
  EXPECT_EQ(undecodable, 1);
  EXPECT_EQ(undecodable_names_text(2),
            QStringLiteral("2 arquivo(s) de vídeo com nome ilegível (fora do UTF-8) ficaram de "
                           "fora; renomeie-os para incluí-los."));
}
#endif

TEST(FindVideos, SortedAbsolutePathsGroupedByFolder) {
  Tree tree;
  // Made in another order than listed.
#if defined(Q_OS_WIN)
  // "B" and "b" are one name here: the two folders differ in more than case.
  const QStringList made = {u"IN/b/2.mp4"_s, u"IN/C/1.mp4"_s, u"IN/a/Z.mov"_s, u"IN/a/y.mkv"_s,
                            u"IN/top.mp4"_s};
  const QStringList listed = {u"IN/top.mp4"_s, u"IN/a/y.mkv"_s, u"IN/a/Z.mov"_s, u"IN/b/2.mp4"_s,
                              u"IN/C/1.mp4"_s};
#else
  const QStringList made = {u"IN/b/2.mp4"_s, u"IN/B/1.mp4"_s, u"IN/a/Z.mov"_s, u"IN/a/y.mkv"_s,
                            u"IN/top.mp4"_s};
  const QStringList listed = {u"IN/top.mp4"_s, u"IN/a/y.mkv"_s, u"IN/a/Z.mov"_s, u"IN/B/1.mp4"_s,
                              u"IN/b/2.mp4"_s};
#endif
  QStringList expected;
  for (const QString& name : made) {
    tree.file(name);
  }
  for (const QString& name : listed) {
    expected.append(tree.path(name));
  }
  EXPECT_EQ(find_videos(tree.path(u"IN"_s)), expected);
  EXPECT_EQ(find_videos(tree.path(u"IN"_s), false), QStringList{tree.path(u"IN/top.mp4"_s)});
  EXPECT_TRUE(find_videos(tree.path(u"NOWHERE"_s)).isEmpty());
  EXPECT_TRUE(find_videos(QString()).isEmpty());
}

// Unlike a folder scan, the sources are handed over as a list, and their order is the order of the
// jobs. As in the other table, rows must name the fields in the order declared here.
struct PickedCase {
  const char* name;
  QStringList files;  // picked, in this order
  QString root = QStringLiteral("IN");
  QString output = QStringLiteral("OUT");
  bool skip_existing = true;
  // These are created on disk but not passed to the call, such as earlier outputs or videos the
  // user left unticked.
  QStringList existing;  // files that are not picked
  // file -> the source name an earlier render marked it with
  std::vector<std::pair<QString, QString>> rendered_from;
  std::vector<ExpectedJob> expected;
};

TEST(BuildJobsFromFiles, PickedCases) {
  const std::vector<PickedCase> cases = {
      {.name = "given order kept, sub-folders mirrored",
       .files = {u"IN/p2/b.mp4"_s, u"IN/p1/a.mov"_s, u"IN/c.mkv"_s},
       .expected = {{u"IN/p2/b.mp4"_s, u"OUT/p2/b.mp4"_s},
                    {u"IN/p1/a.mov"_s, u"OUT/p1/a.mp4"_s},
                    {u"IN/c.mkv"_s, u"OUT/c.mp4"_s}}},
      {.name = "a file outside the root lands directly in the output folder",
       .files = {u"ELSE/deep/x.mp4"_s, u"IN/p/y.mp4"_s},
       .expected = {{u"ELSE/deep/x.mp4"_s, u"OUT/x.mp4"_s}, {u"IN/p/y.mp4"_s, u"OUT/p/y.mp4"_s}}},
      {.name = "a folder whose name starts like the root is outside it",
       .files = {u"IN2/p/x.mp4"_s},
       .expected = {{u"IN2/p/x.mp4"_s, u"OUT/x.mp4"_s}}},
      {.name = "same name from two outside folders: the second is numbered",
       .files = {u"A/clip.mp4"_s, u"B/clip.mp4"_s},
       .expected = {{u"A/clip.mp4"_s, u"OUT/clip.mp4"_s}, {u"B/clip.mp4"_s, u"OUT/clip_2.mp4"_s}}},
      {.name = "existing outputs skipped and counted in the numbering",
       .files = {u"IN/a.mp4"_s, u"IN/b.mp4"_s},
       .existing = {u"OUT/a.mp4"_s},
       .expected = {{u"IN/a.mp4"_s, u"OUT/a.mp4"_s, SKIPPED}, {u"IN/b.mp4"_s, u"OUT/b.mp4"_s}}},
      {.name = "skip_existing false: nothing skipped",
       .files = {u"IN/a.mp4"_s},
       .skip_existing = false,
       .existing = {u"OUT/a.mp4"_s},
       .expected = {{u"IN/a.mp4"_s, u"OUT/a.mp4"_s}}},
      {.name = "a separate output folder: an unmarked earlier output is rendered again in place",
       .files = {u"IN/a.mov"_s},
       .skip_existing = false,
       .existing = {u"OUT/a.mp4"_s, u"OUT/a_2.mp4"_s},
       .expected = {{u"IN/a.mov"_s, u"OUT/a.mp4"_s}}},
      // Output folder = input folder: a.mp4 is the user's video, left unticked.
      {.name = "a video beside the picked one is never its destination",
       .files = {u"IN/a.mov"_s},
       .output = u"IN"_s,
       .skip_existing = false,
       .existing = {u"IN/a.mp4"_s},
       .expected = {{u"IN/a.mov"_s, u"IN/a_2.mp4"_s}}},
      {.name = "nor a reason to skip it",
       .files = {u"IN/a.mov"_s},
       .output = u"IN"_s,
       .existing = {u"IN/a.mp4"_s},
       .expected = {{u"IN/a.mov"_s, u"IN/a_2.mp4"_s}}},
      {.name = "a twin name that is taken by the user's file too is passed over",
       .files = {u"IN/a.mov"_s},
       .output = u"IN"_s,
       .skip_existing = false,
       .existing = {u"IN/a.mp4"_s, u"IN/a_2.mp4"_s},
       .expected = {{u"IN/a.mov"_s, u"IN/a_3.mp4"_s}}},
      {.name = "a file marked as the render of another source is the user's",
       .files = {u"IN/a.mov"_s},
       .output = u"IN"_s,
       .skip_existing = false,
       .existing = {u"IN/a.mp4"_s},
       .rendered_from = {{u"IN/a.mp4"_s, u"a.mkv"_s}},
       .expected = {{u"IN/a.mov"_s, u"IN/a_2.mp4"_s}}},
      {.name = "this job's own marked output is skipped on the next run",
       .files = {u"IN/a.mov"_s},
       .output = u"IN"_s,
       .existing = {u"IN/a.mp4"_s},
       .rendered_from = {{u"IN/a.mp4"_s, u"a.mov"_s}},
       .expected = {{u"IN/a.mov"_s, u"IN/a.mp4"_s, SKIPPED}}},
      {.name = "and rendered again in place without skipping",
       .files = {u"IN/a.mov"_s},
       .output = u"IN"_s,
       .skip_existing = false,
       .existing = {u"IN/a.mp4"_s},
       .rendered_from = {{u"IN/a.mp4"_s, u"a.mov"_s}},
       .expected = {{u"IN/a.mov"_s, u"IN/a.mp4"_s}}},
      {.name = "its own marked twin beside the user's video is found again and skipped",
       .files = {u"IN/a.mov"_s},
       .output = u"IN"_s,
       .existing = {u"IN/a.mp4"_s, u"IN/a_2.mp4"_s},
       .rendered_from = {{u"IN/a_2.mp4"_s, u"a.mov"_s}},
       .expected = {{u"IN/a.mov"_s, u"IN/a_2.mp4"_s, SKIPPED}}},
      {.name = "mirrored into a sub-folder that holds the picked video",
       .files = {u"IN/p/a.mov"_s},
       .output = u"IN"_s,
       .skip_existing = false,
       .existing = {u"IN/p/a.mp4"_s},
       .expected = {{u"IN/p/a.mov"_s, u"IN/p/a_2.mp4"_s}}},
      {.name = "output inside the input: only folders that hold sources are the user's",
       .files = {u"IN/a.mov"_s, u"IN/p/b.mov"_s},
       .output = u"IN/p"_s,
       .skip_existing = false,
       .existing = {u"IN/p/a.mp4"_s, u"IN/p/p/b.mp4"_s},
       .expected = {{u"IN/a.mov"_s, u"IN/p/a_2.mp4"_s}, {u"IN/p/b.mov"_s, u"IN/p/p/b.mp4"_s}}},
      {.name = "a file from outside the root lands in the root folder, which is the user's",
       .files = {u"ELSE/x.mov"_s, u"IN/p/y.mov"_s},
       .output = u"IN"_s,
       .skip_existing = false,
       .existing = {u"IN/x.mp4"_s},
       .expected = {{u"ELSE/x.mov"_s, u"IN/x_2.mp4"_s}, {u"IN/p/y.mov"_s, u"IN/p/y.mp4"_s}}},
  };
  for (const PickedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    QStringList picked;
    for (const QString& file : c.files) {
      tree.file(file);
      picked.append(tree.path(file));
    }
    for (const QString& file : c.existing) {
      tree.file(file);
    }
    if (!tree.mark(c.rendered_from)) {
      continue;
    }
    expect_jobs(
        tree,
        build_jobs_from_files(picked, tree.path(c.root), tree.path(c.output), c.skip_existing),
        c.expected);
  }
}

TEST(CommonRoot, Cases) {
  Tree tree;
  const QString t = tree.path({});
  const std::vector<std::pair<QStringList, QString>> cases = {
      {{t + u"/p/a.mp4"_s, t + u"/p/b.mp4"_s}, t + u"/p"_s},
      {{t + u"/r/x/a.mp4"_s, t + u"/r/y/z/b.mp4"_s}, t + u"/r"_s},
      {{t + u"/r/x/a.mp4"_s, t + u"/r/x/z/b.mp4"_s}, t + u"/r/x"_s},
      {{t + u"/r/x/a.mp4"_s}, t + u"/r/x"_s},
      {{u"/one/a.mp4"_s, u"/two/b.mp4"_s}, u"/"_s},
      {{t + u"/r/x/a.mp4"_s, u"rel/b.mp4"_s}, t + u"/r/x"_s},
      {{u"rel/b.mp4"_s, t + u"/r/x/a.mp4"_s}, u"rel"_s},
      {{u"rel/x/a.mp4"_s, u"rel/y/b.mp4"_s}, u"rel"_s},
      {{u"x/a.mp4"_s, u"y/b.mp4"_s}, u"."_s},
  };
  for (const auto& [files, expected] : cases) {
    SCOPED_TRACE(files.join(QLatin1String(", ")).toStdString());
    EXPECT_EQ(common_root(files), expected);
  }
  EXPECT_EQ(common_root({}), QDir::currentPath());
}

TEST(Summarize, Texts) {
  // Builds jobs that differ only in their status; paths and numbers keep their defaults, because
  // the text depends on the statuses alone.
  const auto jobs_with = [](std::initializer_list<JobStatus> statuses) {
    std::vector<Job> jobs;
    for (JobStatus status : statuses) {
      Job job;
      job.status = status;
      jobs.push_back(job);
    }
    return jobs;
  };
  // Everything that is not pending is counted as already in the output, so a DONE job is reported
  // like a skipped one: DONE and PENDING give 1 to render and 1 existing. The second half of the
  // text appears only when there is at least one such job.
  const std::vector<std::pair<std::vector<Job>, QString>> cases = {
      {{}, QStringLiteral("Nenhum vídeo encontrado na pasta de entrada.")},
      {jobs_with({PENDING, PENDING, PENDING}), QStringLiteral("3 vídeo(s) encontrado(s)")},
      {jobs_with({PENDING, SKIPPED, PENDING, SKIPPED, PENDING}),
       QStringLiteral("5 vídeo(s) encontrado(s) — 3 a renderizar, 2 já existem na saída")},
      {jobs_with({JobStatus::DONE, PENDING}),
       QStringLiteral("2 vídeo(s) encontrado(s) — 1 a renderizar, 1 já existem na saída")},
      {jobs_with({SKIPPED}),
       QStringLiteral("1 vídeo(s) encontrado(s) — 0 a renderizar, 1 já existem na saída")},
  };
  for (const auto& [jobs, expected] : cases) {
    EXPECT_EQ(summarize(jobs), expected);
  }
}

}  // namespace
}  // namespace cadrilumen
