// Loading the client library points the embedded engine at a lock folder of the user's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "IBX.h"
#include "TestDatabase.h"

TEST(ClientLibrary, LockFolderOfTheUsersOwnWhenNoneIsSet) {
  lpu_test::TempDir runtime;
  unsetenv("FIREBIRD_LOCK");
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  const auto client = LoadFirebirdClient();
  ASSERT_NE(std::getenv("FIREBIRD_LOCK"), nullptr);
  const std::string folder = runtime.File("firebird");
  EXPECT_EQ(std::string(std::getenv("FIREBIRD_LOCK")), folder);
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, getuid());
  // The embedded engine works with it.
  const std::string path = runtime.File("a.fdb");
  lpu_test::MakeDatabase(path, {}, "create table t (x integer);");
  EXPECT_TRUE(lpu_test::Connect(path)->Connected());
}
