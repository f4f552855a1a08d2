#include "core/scanner.h"

#include "core/renderer.h"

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
#include <utility>
#include <vector>

namespace cadrilumen {
namespace {

// A folder tree in a temporary folder; every path in a case is relative to its root.
class Tree {
 public:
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

 private:
  QTemporaryDir dir_;
};

struct ExpectedJob {
  QString src;
  QString dst;
  JobStatus status = JobStatus::PENDING;
};

void expect_jobs(const Tree& tree, const std::vector<Job>& jobs,
                 const std::vector<ExpectedJob>& expected) {
  ASSERT_EQ(jobs.size(), expected.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE("job " + std::to_string(i + 1));
    EXPECT_EQ(jobs[i].index, static_cast<int>(i) + 1);
    EXPECT_EQ(jobs[i].src, tree.path(expected[i].src));
    EXPECT_EQ(jobs[i].dst, tree.path(expected[i].dst));
    EXPECT_EQ(jobs[i].status, expected[i].status);
    EXPECT_FALSE(jobs[i].error.has_value());
  }
}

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
       .files = {"IN/perfil_a/clip.MOV"},
       .expected = {{"IN/perfil_a/clip.MOV", "OUT/perfil_a/clip.mp4"}}},
      {.name = "output equals input: an mp4 source gets _editado",
       .files = {"IN/clip.mp4"},
       .output = "IN",
       .expected = {{"IN/clip.mp4", "IN/clip_editado.mp4"}}},
      {.name = "output equals input: a mov source gets the plain mp4 name",
       .files = {"IN/clip.mov"},
       .output = "IN",
       .expected = {{"IN/clip.mov", "IN/clip.mp4"}}},
      {.name = "output is a link to the input: links are resolved before comparing",
       .files = {"IN/clip.mp4"},
       .links = {{"LINK", "IN"}},
       .output = "LINK",
       .expected = {{"IN/clip.mp4", "LINK/clip_editado.mp4"}}},
      {.name = "output equals input, second run: the first run's output is skipped",
       .files = {"IN/clip.mp4", "IN/clip_editado.mp4"},
       .rendered_from = {{"IN/clip_editado.mp4", "clip.mp4"}},
       .output = "IN",
       .expected = {{"IN/clip.mp4", "IN/clip_editado.mp4", SKIPPED}}},
      {.name = "output equals input: a user's own _editado file is a source, never a destination",
       .files = {"IN/clip.mp4", "IN/clip_editado.mp4"},
       .output = "IN",
       .expected = {{"IN/clip.mp4", "IN/clip_editado_2.mp4"},
                    {"IN/clip_editado.mp4", "IN/clip_editado_editado.mp4"}}},
      {.name = "output equals input: a destination that is another source gets the next name",
       .files = {"IN/a.mov", "IN/a.mp4"},
       .output = "IN",
       .expected = {{"IN/a.mov", "IN/a_2.mp4"}, {"IN/a.mp4", "IN/a_editado.mp4"}}},
      {.name = "the same without skipping: still never a source",
       .files = {"IN/a.mov", "IN/a.mp4"},
       .output = "IN",
       .skip_existing = false,
       .expected = {{"IN/a.mov", "IN/a_2.mp4"}, {"IN/a.mp4", "IN/a_editado.mp4"}}},
      {.name = "second run over a.mov and a.mp4: both outputs of the first run are skipped",
       .files = {"IN/a.mov", "IN/a.mp4", "IN/a_2.mp4", "IN/a_editado.mp4"},
       .rendered_from = {{"IN/a_2.mp4", "a.mov"}, {"IN/a_editado.mp4", "a.mp4"}},
       .output = "IN",
       .expected = {{"IN/a.mov", "IN/a_2.mp4", SKIPPED},
                    {"IN/a.mp4", "IN/a_editado.mp4", SKIPPED}}},
      {.name = "second run over a lone a.mov: its a.mp4 is its own output and skipped",
       .files = {"IN/a.mov", "IN/a.mp4"},
       .rendered_from = {{"IN/a.mp4", "a.mov"}},
       .output = "IN",
       .expected = {{"IN/a.mov", "IN/a.mp4", SKIPPED}}},
      {.name = "the same without skipping: its own output is rendered again in place",
       .files = {"IN/a.mov", "IN/a.mp4"},
       .rendered_from = {{"IN/a.mp4", "a.mov"}},
       .output = "IN",
       .skip_existing = false,
       .expected = {{"IN/a.mov", "IN/a.mp4"}}},
      {.name = "earlier outputs read from another folder are videos like any other",
       .files = {"IN/a.mp4", "IN/b.mp4"},
       .rendered_from = {{"IN/a.mp4", "a.mov"}, {"IN/b.mp4", "b.mp4"}},
       .expected = {{"IN/a.mp4", "OUT/a.mp4"}, {"IN/b.mp4", "OUT/b.mp4"}}},
      {.name = "an output marked as another source's is still protected",
       .files = {"IN/a.mov", "IN/a.mp4"},
       .rendered_from = {{"IN/a.mp4", "a.mkv"}},
       .output = "IN",
       .expected = {{"IN/a.mov", "IN/a_2.mp4"}, {"IN/a.mp4", "IN/a_editado.mp4"}}},
      {.name = "temporary files of renders are not videos",
       .files = {"IN/a.mp4", "IN/.a.part-1f3a.mp4", "IN/.a.part-1f3a.mp4.lock"},
       .expected = {{"IN/a.mp4", "OUT/a.mp4"}}},
      {.name = "names sort by code point: an emoji comes after U+FF41",
       .files = {"IN/\U0001F3AC.mp4", "IN/\uFF41.mp4", "IN/z.mp4"},
       .expected = {{"IN/z.mp4", "OUT/z.mp4"},
                    {"IN/\uFF41.mp4", "OUT/\uFF41.mp4"},
                    {"IN/\U0001F3AC.mp4", "OUT/\U0001F3AC.mp4"}}},
      {.name = "a suffix keeps the name apart from the source, no _editado",
       .files = {"IN/clip.mp4"},
       .output = "IN",
       .suffix = "_v2",
       .expected = {{"IN/clip.mp4", "IN/clip_v2.mp4"}}},
      {.name = "suffix below the output folder",
       .files = {"IN/p/a.webm"},
       .suffix = "_v2",
       .expected = {{"IN/p/a.webm", "OUT/p/a_v2.mp4"}}},
      {.name = "existing outputs are skipped and still numbered",
       .files = {"IN/a.mp4", "IN/b.mp4", "IN/c.mp4", "OUT/b.mp4"},
       .expected = {{"IN/a.mp4", "OUT/a.mp4"},
                    {"IN/b.mp4", "OUT/b.mp4", SKIPPED},
                    {"IN/c.mp4", "OUT/c.mp4"}}},
      {.name = "skip_existing false renders everything again",
       .files = {"IN/a.mp4", "IN/s/b.mkv", "OUT/a.mp4", "OUT/s/b.mp4"},
       .skip_existing = false,
       .expected = {{"IN/a.mp4", "OUT/a.mp4"}, {"IN/s/b.mkv", "OUT/s/b.mp4"}}},
      {.name = "a folder at the destination is not an existing output",
       .files = {"IN/a.mp4"},
       .folders = {"OUT/a.mp4"},
       .expected = {{"IN/a.mp4", "OUT/a.mp4"}}},
      {.name = "not recursive: only the top folder, no sub-folders in the output",
       .files = {"IN/top.mp4", "IN/sub/deep.mp4"},
       .recursive = false,
       .expected = {{"IN/top.mp4", "OUT/top.mp4"}}},
      {.name = "only the last extension counts, compared in lower case",
       .files = {"IN/a.AVI", "IN/b.M4V", "IN/c.bak.mp4", "IN/d.mp4.bak", "IN/e.txt", "IN/f",
                 "IN/g.WebM"},
       .expected = {{"IN/a.AVI", "OUT/a.mp4"},
                    {"IN/b.M4V", "OUT/b.mp4"},
                    {"IN/c.bak.mp4", "OUT/c.bak.mp4"},
                    {"IN/g.WebM", "OUT/g.mp4"}}},
      {.name = "a blank sorts before the path separator; case is ignored",
       .files = {"IN/a/x/y.mp4", "IN/a b/x.mp4", "IN/a/z.mp4", "IN/a/Beta.mp4", "IN/a/alpha.mp4"},
       .expected = {{"IN/a/alpha.mp4", "OUT/a/alpha.mp4"},
                    {"IN/a/Beta.mp4", "OUT/a/Beta.mp4"},
                    {"IN/a/z.mp4", "OUT/a/z.mp4"},
                    {"IN/a b/x.mp4", "OUT/a b/x.mp4"},
                    {"IN/a/x/y.mp4", "OUT/a/x/y.mp4"}}},
      {.name = "symbolic links to folders are not entered",
       .files = {"IN/real/v.mp4", "ELSEWHERE/w.mp4"},
       .links = {{"IN/outside", "ELSEWHERE"}, {"IN/again", "IN/real"}},
       .expected = {{"IN/real/v.mp4", "OUT/real/v.mp4"}}},
      {.name = "hidden files and folders are videos too",
       .files = {"IN/.h/v.mp4"},
       .expected = {{"IN/.h/v.mp4", "OUT/.h/v.mp4"}}},
      {.name = "same stem, other extension: later sources get the next free number",
       .files = {"IN/clip.mp4", "IN/clip.mov", "IN/clip.MKV"},
       .expected = {{"IN/clip.MKV", "OUT/clip.mp4"},
                    {"IN/clip.mov", "OUT/clip_2.mp4"},
                    {"IN/clip.mp4", "OUT/clip_3.mp4"}}},
      {.name = "a numbered name never takes another source's own destination",
       .files = {"IN/clip.mov", "IN/clip.mp4", "IN/clip_2.mp4"},
       .expected = {{"IN/clip.mov", "OUT/clip.mp4"},
                    {"IN/clip.mp4", "OUT/clip_3.mp4"},
                    {"IN/clip_2.mp4", "OUT/clip_2.mp4"}}},
      {.name = "a numbered destination that exists is skipped on the next run",
       .files = {"IN/clip.mov", "IN/clip.mp4", "OUT/clip_2.mp4"},
       .expected = {{"IN/clip.mov", "OUT/clip.mp4"}, {"IN/clip.mp4", "OUT/clip_2.mp4", SKIPPED}}},
      {.name = "missing input folder: no jobs", .input = "NOWHERE", .expected = {}},
      {.name = "input that is a file: no jobs",
       .files = {"IN/a.mp4"},
       .input = "IN/a.mp4",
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
    for (const auto& [file, source] : c.rendered_from) {
      ASSERT_TRUE(_mark_rendered_from(tree.path(file), source)) << file.toStdString();
    }
    const std::vector<Job> jobs =
        build_jobs(tree.path(c.input), tree.path(c.output), c.recursive, c.skip_existing, c.suffix);
    expect_jobs(tree, jobs, c.expected);
  }
}

TEST(BuildJobs, SameListGivesSameNamesOnEveryRun) {
  Tree tree;
  for (const char* name : {"IN/v.webm", "IN/v.mp4", "IN/v.avi", "IN/v.mov"}) {
    tree.file(name);
  }
  const auto first = build_jobs(tree.path("IN"), tree.path("OUT"));
  const auto second = build_jobs(tree.path("IN"), tree.path("OUT"));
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
  const std::vector<Job> jobs = build_jobs(tree.path("IN"), tree.path("IN"));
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
  tree.file("IN/ok.mp4");
  tree.folder("IN/sub");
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
  EXPECT_EQ(find_videos(tree.path("IN"), true, &undecodable), QStringList{tree.path("IN/ok.mp4")});
  EXPECT_EQ(undecodable, 3);
  const std::vector<Job> jobs =
      build_jobs(tree.path("IN"), tree.path("OUT"), false, true, {}, &undecodable);
  EXPECT_EQ(jobs.size(), 1u);
  EXPECT_EQ(undecodable, 1);
  EXPECT_EQ(undecodable_names_text(2),
            QStringLiteral("2 arquivo(s) de vídeo com nome ilegível (fora do UTF-8) ficaram de "
                           "fora; renomeie-os para incluí-los."));
}
#endif

TEST(FindVideos, SortedAbsolutePathsGroupedByFolder) {
  Tree tree;
  for (const char* name : {"IN/b/2.mp4", "IN/B/1.mp4", "IN/a/Z.mov", "IN/a/y.mkv", "IN/top.mp4"}) {
    tree.file(name);
  }
  const QStringList expected = {tree.path("IN/top.mp4"), tree.path("IN/a/y.mkv"),
                                tree.path("IN/a/Z.mov"), tree.path("IN/B/1.mp4"),
                                tree.path("IN/b/2.mp4")};
  EXPECT_EQ(find_videos(tree.path("IN")), expected);
  EXPECT_EQ(find_videos(tree.path("IN"), false), QStringList{tree.path("IN/top.mp4")});
  EXPECT_TRUE(find_videos(tree.path("NOWHERE")).isEmpty());
  EXPECT_TRUE(find_videos(QString()).isEmpty());
}

struct PickedCase {
  const char* name;
  QStringList files;  // picked, in this order
  QString root = QStringLiteral("IN");
  QString output = QStringLiteral("OUT");
  bool skip_existing = true;
  QStringList existing;  // files that are not picked
  // file -> the source name an earlier render marked it with
  std::vector<std::pair<QString, QString>> rendered_from;
  std::vector<ExpectedJob> expected;
};

TEST(BuildJobsFromFiles, PickedCases) {
  const std::vector<PickedCase> cases = {
      {.name = "given order kept, sub-folders mirrored",
       .files = {"IN/p2/b.mp4", "IN/p1/a.mov", "IN/c.mkv"},
       .expected = {{"IN/p2/b.mp4", "OUT/p2/b.mp4"},
                    {"IN/p1/a.mov", "OUT/p1/a.mp4"},
                    {"IN/c.mkv", "OUT/c.mp4"}}},
      {.name = "a file outside the root lands directly in the output folder",
       .files = {"ELSE/deep/x.mp4", "IN/p/y.mp4"},
       .expected = {{"ELSE/deep/x.mp4", "OUT/x.mp4"}, {"IN/p/y.mp4", "OUT/p/y.mp4"}}},
      {.name = "a folder whose name starts like the root is outside it",
       .files = {"IN2/p/x.mp4"},
       .expected = {{"IN2/p/x.mp4", "OUT/x.mp4"}}},
      {.name = "same name from two outside folders: the second is numbered",
       .files = {"A/clip.mp4", "B/clip.mp4"},
       .expected = {{"A/clip.mp4", "OUT/clip.mp4"}, {"B/clip.mp4", "OUT/clip_2.mp4"}}},
      {.name = "existing outputs skipped and counted in the numbering",
       .files = {"IN/a.mp4", "IN/b.mp4"},
       .existing = {"OUT/a.mp4"},
       .expected = {{"IN/a.mp4", "OUT/a.mp4", SKIPPED}, {"IN/b.mp4", "OUT/b.mp4"}}},
      {.name = "skip_existing false: nothing skipped",
       .files = {"IN/a.mp4"},
       .skip_existing = false,
       .existing = {"OUT/a.mp4"},
       .expected = {{"IN/a.mp4", "OUT/a.mp4"}}},
      {.name = "a separate output folder: an unmarked earlier output is rendered again in place",
       .files = {"IN/a.mov"},
       .skip_existing = false,
       .existing = {"OUT/a.mp4", "OUT/a_2.mp4"},
       .expected = {{"IN/a.mov", "OUT/a.mp4"}}},
      // Output folder = input folder: a.mp4 is the user's video, left unticked.
      {.name = "a video beside the picked one is never its destination",
       .files = {"IN/a.mov"},
       .output = "IN",
       .skip_existing = false,
       .existing = {"IN/a.mp4"},
       .expected = {{"IN/a.mov", "IN/a_2.mp4"}}},
      {.name = "nor a reason to skip it",
       .files = {"IN/a.mov"},
       .output = "IN",
       .existing = {"IN/a.mp4"},
       .expected = {{"IN/a.mov", "IN/a_2.mp4"}}},
      {.name = "a twin name that is taken by the user's file too is passed over",
       .files = {"IN/a.mov"},
       .output = "IN",
       .skip_existing = false,
       .existing = {"IN/a.mp4", "IN/a_2.mp4"},
       .expected = {{"IN/a.mov", "IN/a_3.mp4"}}},
      {.name = "a file marked as the render of another source is the user's",
       .files = {"IN/a.mov"},
       .output = "IN",
       .skip_existing = false,
       .existing = {"IN/a.mp4"},
       .rendered_from = {{"IN/a.mp4", "a.mkv"}},
       .expected = {{"IN/a.mov", "IN/a_2.mp4"}}},
      {.name = "this job's own marked output is skipped on the next run",
       .files = {"IN/a.mov"},
       .output = "IN",
       .existing = {"IN/a.mp4"},
       .rendered_from = {{"IN/a.mp4", "a.mov"}},
       .expected = {{"IN/a.mov", "IN/a.mp4", SKIPPED}}},
      {.name = "and rendered again in place without skipping",
       .files = {"IN/a.mov"},
       .output = "IN",
       .skip_existing = false,
       .existing = {"IN/a.mp4"},
       .rendered_from = {{"IN/a.mp4", "a.mov"}},
       .expected = {{"IN/a.mov", "IN/a.mp4"}}},
      {.name = "its own marked twin beside the user's video is found again and skipped",
       .files = {"IN/a.mov"},
       .output = "IN",
       .existing = {"IN/a.mp4", "IN/a_2.mp4"},
       .rendered_from = {{"IN/a_2.mp4", "a.mov"}},
       .expected = {{"IN/a.mov", "IN/a_2.mp4", SKIPPED}}},
      {.name = "mirrored into a sub-folder that holds the picked video",
       .files = {"IN/p/a.mov"},
       .output = "IN",
       .skip_existing = false,
       .existing = {"IN/p/a.mp4"},
       .expected = {{"IN/p/a.mov", "IN/p/a_2.mp4"}}},
      {.name = "output inside the input: only folders that hold sources are the user's",
       .files = {"IN/a.mov", "IN/p/b.mov"},
       .output = "IN/p",
       .skip_existing = false,
       .existing = {"IN/p/a.mp4", "IN/p/p/b.mp4"},
       .expected = {{"IN/a.mov", "IN/p/a_2.mp4"}, {"IN/p/b.mov", "IN/p/p/b.mp4"}}},
      {.name = "a file from outside the root lands in the root folder, which is the user's",
       .files = {"ELSE/x.mov", "IN/p/y.mov"},
       .output = "IN",
       .skip_existing = false,
       .existing = {"IN/x.mp4"},
       .expected = {{"ELSE/x.mov", "IN/x_2.mp4"}, {"IN/p/y.mov", "IN/p/y.mp4"}}},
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
    for (const auto& [file, source] : c.rendered_from) {
      ASSERT_TRUE(_mark_rendered_from(tree.path(file), source)) << file.toStdString();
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
      {{t + "/p/a.mp4", t + "/p/b.mp4"}, t + "/p"},
      {{t + "/r/x/a.mp4", t + "/r/y/z/b.mp4"}, t + "/r"},
      {{t + "/r/x/a.mp4", t + "/r/x/z/b.mp4"}, t + "/r/x"},
      {{t + "/r/x/a.mp4"}, t + "/r/x"},
      {{"/one/a.mp4", "/two/b.mp4"}, "/"},
      {{t + "/r/x/a.mp4", "rel/b.mp4"}, t + "/r/x"},
      {{"rel/b.mp4", t + "/r/x/a.mp4"}, "rel"},
      {{"rel/x/a.mp4", "rel/y/b.mp4"}, "rel"},
      {{"x/a.mp4", "y/b.mp4"}, "."},
  };
  for (const auto& [files, expected] : cases) {
    SCOPED_TRACE(files.join(QLatin1String(", ")).toStdString());
    EXPECT_EQ(common_root(files), expected);
  }
  EXPECT_EQ(common_root({}), QDir::currentPath());
}

TEST(Summarize, Texts) {
  const auto jobs_with = [](std::initializer_list<JobStatus> statuses) {
    std::vector<Job> jobs;
    for (JobStatus status : statuses) {
      Job job;
      job.status = status;
      jobs.push_back(job);
    }
    return jobs;
  };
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
