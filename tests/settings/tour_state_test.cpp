/*
 * Checks that the flag kept in tour.json starts unset, reads as set after marcar_visto(), and is
 * judged by truthiness when ja_viu() meets other contents. The tests use real files under the
 * fixture's config path. The parameterised suite writes raw bytes itself, so reading is tested
 * apart from marking.
 */
#include "settings/tour_state.h"

#include "scoped_config.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string>

using namespace cadrilumen;

namespace {

class TourStateTest : public ::testing::Test {
 protected:
  fixtures::ScopedConfigDir config;
};

TEST_F(TourStateTest, MarkingCreatesTheFolderAndOneCompactLine) {
  EXPECT_EQ(TOUR_FILE(), config.file(QStringLiteral("tour.json")));
  EXPECT_FALSE(ja_viu());
  marcar_visto();
  EXPECT_TRUE(ja_viu());
  QFile file(TOUR_FILE());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Compared byte for byte, so the spacing and the missing final newline are part of what is
  // expected.
  EXPECT_EQ(file.readAll(), QByteArray(R"({"visto": true})"));
}

TEST_F(TourStateTest, FailedMarkIsSilent) {
  // A directory occupies the file's own path, so it cannot be opened for writing as a file.
  ASSERT_TRUE(QDir().mkpath(config.file(QStringLiteral("tour.json"))));
  marcar_visto();
  EXPECT_FALSE(ja_viu());
}

struct TourFile {
  const char* content;
  bool seen;
};

class TourFileTest : public TourStateTest, public ::testing::WithParamInterface<TourFile> {};

TEST_P(TourFileTest, SeenExactlyWhenVistoIsTrueLike) {
  // QFile does not create missing parent folders, so the open below needs this.
  ASSERT_TRUE(QDir().mkpath(config.path()));
  QFile file(TOUR_FILE());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(GetParam().content);
  file.close();
  EXPECT_EQ(ja_viu(), GetParam().seen) << GetParam().content;
}

// Non-zero numbers and non-empty strings, arrays and objects count as seen: [0] does, though its
// only element is zero. The key is case-sensitive, and a root that is not an object, cut-off JSON
// or an empty file means unseen.
INSTANTIATE_TEST_SUITE_P(
    Contents, TourFileTest,
    ::testing::Values(TourFile{R"({"visto": true})", true}, TourFile{R"({"visto": 2})", true},
                      TourFile{R"({"visto": -0.5})", true}, TourFile{R"({"visto": "não"})", true},
                      TourFile{R"({"visto": [0]})", true}, TourFile{R"({"visto": {"a": 0}})", true},
                      TourFile{R"({"visto": false})", false}, TourFile{R"({"visto": 0})", false},
                      TourFile{R"({"visto": 0.0})", false}, TourFile{R"({"visto": ""})", false},
                      TourFile{R"({"visto": []})", false}, TourFile{R"({"visto": {}})", false},
                      TourFile{R"({"visto": null})", false}, TourFile{R"({"Visto": true})", false},
                      TourFile{"[true]", false}, TourFile{"true", false},
                      TourFile{"{\"visto\": tru", false}, TourFile{"", false}));

}  // namespace
