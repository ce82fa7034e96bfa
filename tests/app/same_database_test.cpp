// DBPath2 naming the database that DBPath names is refused before a report lists it twice.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Globals.h"
#include "ProgramGlobals.h"
#include "StartUpConnections.h"
#include "TestDatabase.h"

namespace fs = std::filesystem;

namespace {

// The refusal's text, or "(none)".
std::string Refusal(const std::string& main, const std::string& second) {
  // RefuseTheSameDatabaseTwice takes no arguments and reads both names from these globals, so both
  // are set on each call; otherwise a case would be judged with a name left by the one before.
  MainDbPath = main;
  SecondDbPath = second;
  try {
    RefuseTheSameDatabaseTwice();
    return "(none)";
  } catch (const std::runtime_error& error) {
    return error.what();
  }
}

TEST(SameDatabaseTwice, IsFoundByRealPathForFilesAndByServerAndPathOtherwise) {
  // Stands ahead of the cases because Refusal overwrites MainDbPath and SecondDbPath and does not
  // put them back.
  const lpu_test::ProgramGlobalsGuard globals;
  const lpu_test::TempDir dir;
  const fs::path folder = dir.Path();
  // "sub" has to exist on disk: the file system resolves "sub/../main.fdb" only through a real
  // folder, and the link "up" is placed in it.
  fs::create_directories(folder / "sub");
  // Both files hold the same single byte, so a comparison by content would wrongly match other.fdb
  // with main.fdb.
  std::ofstream(folder / "main.fdb") << "x";
  std::ofstream(folder / "other.fdb") << "x";
  fs::create_symlink(folder / "main.fdb", folder / "link.fdb");
  // Points back at the folder, so "sub/up/main.fdb" reaches the file through a link in the middle
  // of the path, not at its end.
  fs::create_symlink(folder, folder / "sub" / "up");
  // A hard link leaves no link to resolve: hard.fdb and main.fdb keep different real paths, and
  // only the identity of the file itself shows that they are one.
  fs::create_hard_link(folder / "main.fdb", folder / "hard.fdb");
  const std::string main = (folder / "main.fdb").string();

  // Server names are compared in their parts: case of the host, a port left out (3050, or gds_db
  // by name) and doubled slashes make no difference, while another port, host or path does.
  const struct {
    const char* what;
    std::string main;
    std::string second;
    bool same;
  } cases[] = {
      {"the same text", main, main, true},
      {"a dot and a parent step", main, (folder / "sub" / ".." / "." / "main.fdb").string(), true},
      {"a link to the file", main, (folder / "link.fdb").string(), true},
      {"a link to its folder", main, (folder / "sub" / "up" / "main.fdb").string(), true},
      {"a hard link", main, (folder / "hard.fdb").string(), true},
      {"a doubled slash", main, folder.string() + "//main.fdb", true},
      {"another file", main, (folder / "other.fdb").string(), false},
      {"a file that does not exist yet, spelt twice", (folder / "new.fdb").string(),
       (folder / "sub" / ".." / "new.fdb").string(), true},
      {"the default port named", "fbserver:/srv/clinic.fdb", "FBSERVER/3050:/srv/clinic.fdb", true},
      {"the service name of the default port", "fbserver/gds_db:/srv/clinic.fdb", "fbserver:/srv//clinic.fdb", true},
      {"the URL form", "inet://fbserver:3050//srv/clinic.fdb", "fbserver:/srv/clinic.fdb", true},
      {"another port", "fbserver/3051:/srv/clinic.fdb", "fbserver:/srv/clinic.fdb", false},
      {"another server", "fbserver:/srv/clinic.fdb", "fbserver2:/srv/clinic.fdb", false},
      {"another path on the server", "fbserver:/srv/clinic.fdb", "fbserver:/srv/clinic2.fdb", false},
      {"a file and a server", main, "localhost:" + main, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string refusal = Refusal(c.main, c.second);
    // A pair that differs must raise nothing; the rest of the loop is for refusals only.
    if (!c.same) {
      EXPECT_EQ(refusal, "(none)");
      continue;
    }
    // The whole text is compared, with both names as they were set:
    // "FBSERVER/3050:/srv/clinic.fdb" is quoted in capitals and with its port, not in the form
    // used for comparing.
    EXPECT_EQ(refusal, "DBPath2 \"" + c.second + "\" names the same database as DBPath \"" + c.main +
                           "\": the report would list its stays and examinations twice; name the second database "
                           "in DBPath2, or leave DBPath2 empty");
  }
  // An empty second name means that there is no second database, so it passes although the first
  // names an existing file.
  EXPECT_EQ(Refusal(main, ""), "(none)");
}

}  // namespace
