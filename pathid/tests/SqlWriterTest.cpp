#include "pathid/tests/Database.h"

namespace Rova {
namespace {

using Testing::Database;

class SqlWriter : public testing::Test {
 protected:
  SqlRows rows() {
    SqlRows all;
    EXPECT_TRUE(writer->readAll(&all));
    return all;
  }

  Testing::TempDir directory;
  const std::string path = directory.path() / "rova.db";
  const Fenna::Ptr<RovaSqlWriter> writer = Fenna::make<RovaSqlWriter>(path, "one");
};

TEST_F(SqlWriter, TheSchemaIsFixed) {
  ASSERT_TRUE(writer->versionIs(1) && writer->preWrite() && writer->postWrite());
  EXPECT_EQ(Database(path).run("SELECT sql FROM sqlite_master WHERE type = 'table'"),
            (Database::Records{
                {"CREATE TABLE VersionInfo (tableName TEXT NOT NULL PRIMARY KEY, "
                 "version INTEGER NOT NULL )"},
                {"CREATE TABLE one (key INTEGER NOT NULL PRIMARY KEY, value TEXT NOT NULL )"}}));
}

TEST_F(SqlWriter, WritersOfOneFileKeepToTheirOwnTableAndVersion) {
  const auto other = Fenna::make<RovaSqlWriter>(path, "other");
  EXPECT_EQ(writer->version(), 0U);
  EXPECT_TRUE(writer->deleteAll());
  ASSERT_TRUE(other->versionIs(3) && other->versionIs(4'000'000'000));
  ASSERT_TRUE(other->preWrite() && other->addEntry(1, "theirs") && other->postWrite());
  EXPECT_EQ(writer->version(), 0U);
  EXPECT_EQ(rows(), SqlRows());

  ASSERT_TRUE(writer->preWrite() && writer->addEntry(1, "ours") && writer->postWrite());
  EXPECT_EQ(rows(), (SqlRows{{1, "ours"}}));
  EXPECT_TRUE(writer->deleteAll());
  EXPECT_EQ(rows(), SqlRows());
  EXPECT_EQ(Database(path).rows("other"), (SqlRows{{1, "theirs"}}));
  EXPECT_EQ(other->version(), 4'000'000'000U);
}

TEST_F(SqlWriter, AddAndUpdateBothLeaveTheRowHoldingTheValue) {
  ASSERT_TRUE(writer->preWrite());
  EXPECT_TRUE(writer->addEntry(1, "stale") && writer->addEntry(1, "it's added"));
  EXPECT_TRUE(writer->updateEntry(2, "was missing"));
  EXPECT_TRUE(writer->addEntry(3, "old") && writer->updateEntry(3, "new"));
  EXPECT_TRUE(writer->deleteEntry(4));
  ASSERT_TRUE(writer->postWrite());
  EXPECT_EQ(rows(), (SqlRows{{1, "it's added"}, {2, "was missing"}, {3, "new"}}));
}

TEST_F(SqlWriter, RowsCountOnlyInABatchThatIsCommitted) {
  EXPECT_FALSE(writer->addEntry(1, "no batch"));
  EXPECT_FALSE(writer->postWrite());

  ASSERT_TRUE(writer->preWrite() && writer->addEntry(2, "discarded"));
  writer->closeSqliteConnection();
  ASSERT_TRUE(writer->preWrite() && writer->addEntry(3, "kept"));
  writer->cleanup();
  EXPECT_EQ(rows(), (SqlRows{{3, "kept"}}));
}

}  // namespace
}  // namespace Rova
