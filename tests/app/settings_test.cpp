// Reg.INI by the rules of the private-profile service.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Globals.h"
#include "Settings.h"

namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own and removes it afterwards, so the tests may reuse
// names such as "Reg.INI" and "pw".
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart and the test name keeps tests apart. In a
    // parameterized test the name has a slash, as in "FillsTheFiveStrings/missing_file", so the
    // folder is nested and create_directories is needed to make the levels between.
    folder_ = fs::temp_directory_path() / ("lpu-settings-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids come round again, so a folder left by a run that was cut off could otherwise
    // lend its files to this test.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Writes the bytes, replacing an earlier file of that name, and returns the full path. The
  // default mode is 600 because ReadPasswordFile refuses a file that others may read.
  std::string Write(const std::string& name, const std::string& bytes, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    const fs::path path = folder_ / name;
    // Binary mode keeps the bytes exactly as the case gives them. The unnamed stream is closed at
    // the end of the statement, so the content is on file before the mode changes, even to one
    // that forbids writing.
    std::ofstream(path, std::ios::binary) << bytes;
    // Replaces the whole mode, so the umask of the user who runs the tests does not decide the
    // result.
    fs::permissions(path, perms);
    return path.string();
  }

  fs::path folder_;
};

// One settings file and the five strings expected from it. The rows are filled by position, so a
// field added or moved here shifts the expectations of each row.
struct Case {
  const char* name;
  std::string ini;  // file bytes; "<none>" for no file
  std::string mainDbPath, secondDbPath, labDbPath, user, role;
};

const std::string cp1251Path = "C:\\\xC1\xE0\xE7\xFB\\\xE1\xEE\xEB\xFC\xED\xE8\xF6\xE0.gdb";  // C:\Базы\больница.gdb
const std::string utf8Path = "/srv/базы/больница.fdb";
// The path of utf8Path with one byte for each Cyrillic letter. It is what MainDbPath must hold
// whichever encoding the file was in, since the program keeps its settings in Windows-1251.
const std::string utf8PathAsCp1251 = "/srv/\xE1\xE0\xE7\xFB/\xE1\xEE\xEB\xFC\xED\xE8\xF6\xE0.fdb";

// The first field becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores.
std::vector<Case> Cases() {
  // Longer than the 2047 characters that a value may keep. In the quoted row the quotes go first
  // and the cut comes after: the result is 2047 x's, not a quote followed by 2046 of them.
  const std::string longValue(3000, 'x');
  // Blanks around a value are trimmed, then one matching pair of quotes is taken off: ""x"" leaves
  // "x", and blanks inside the quotes stay. A quote without its partner is part of the value. Of
  // two sections with one name only the first is read, even for keys it lacks: DBUser=u in the
  // second [options] gives an empty user.
  return {
      {"missing_file", "<none>", "", "", "", "", ""},
      {"missing_section", "[other]\nDBPath=/a.fdb\n", "", "", "", "", ""},
      {"keys_before_any_section", "DBPath=/a.fdb\n[options]\nDBUser=u\n", "", "", "", "u", ""},
      {"all_five", "[options]\nDBPath=/a.fdb\nDBPath2=/b.fdb\nDBPath_Lab=/c.fdb\nDBUser=doc\nDBRole=DOK\n", "/a.fdb", "/b.fdb", "/c.fdb", "doc", "DOK"},
      {"empty_value", "[options]\nDBPath=/a.fdb\nDBPath2=\nDBPath_Lab\n", "/a.fdb", "", "", "", ""},
      {"double_quotes", "[options]\nDBPath=\"/a b/c.fdb\"\n", "/a b/c.fdb", "", "", "", ""},
      {"single_quotes", "[options]\nDBPath='/a.fdb'\n", "/a.fdb", "", "", "", ""},
      {"quotes_around_blanks", "[options]\nDBPath=\"  /a.fdb  \"\n", "  /a.fdb  ", "", "", "", ""},
      {"one_pair_only", "[options]\nDBPath=\"\"x\"\"\n", "\"x\"", "", "", "", ""},
      {"unmatched_quotes", "[options]\nDBPath=\"/a.fdb'\nDBPath2=\"/b.fdb\nDBPath_Lab=/c.fdb\"\n", "\"/a.fdb'", "\"/b.fdb", "/c.fdb\"", "", ""},
      {"lone_quote", "[options]\nDBPath=\"\n", "\"", "", "", "", ""},
      {"blanks", "  [ options ]  \n \t DBPath  =  /a b.fdb \t \n", "/a b.fdb", "", "", "", ""},
      {"crlf_lines", "[options]\r\nDBPath=/a.fdb\r\nDBUser=u\r\n", "/a.fdb", "", "", "u", ""},
      {"case_blind_names", "[OPTIONS]\ndbpath=/a.fdb\nDbPaTh_LaB=/c.fdb\n", "/a.fdb", "", "/c.fdb", "", ""},
      {"value_keeps_case", "[Options]\nDBRole=Dok\n", "", "", "", "", "Dok"},
      {"duplicate_key_first_wins", "[options]\nDBPath=/first.fdb\nDBPath=/second.fdb\n", "/first.fdb", "", "", "", ""},
      {"duplicate_section_first_wins", "[options]\nDBPath=/first.fdb\n[options]\nDBPath=/second.fdb\nDBUser=u\n", "/first.fdb", "", "", "", ""},
      {"equals_in_value", "[options]\nDBPath=host/3050:/a=b.fdb\n", "host/3050:/a=b.fdb", "", "", "", ""},
      {"comment_line", "[options]\n;DBPath=/commented.fdb\nDBPath=/a.fdb\n", "/a.fdb", "", "", "", ""},
      {"long_value_cut", "[options]\nDBPath=" + longValue + "\n", std::string(2047, 'x'), "", "", "", ""},
      {"long_quoted_value_cut", "[options]\nDBPath=\"" + longValue + "\"\n", std::string(2047, 'x'), "", "", "", ""},
      {"value_of_exactly_2047", "[options]\nDBPath=" + std::string(2047, 'y') + "\n", std::string(2047, 'y'), "", "", "", ""},
      {"windows_1251_file", "[options]\nDBPath=" + cp1251Path + "\n", cp1251Path, "", "", "", ""},
      {"utf8_file", "[options]\nDBPath=" + utf8Path + "\n", utf8PathAsCp1251, "", "", "", ""},
      {"utf8_file_with_bom", "\xEF\xBB\xBF[options]\nDBPath=" + utf8Path + "\n", utf8PathAsCp1251, "", "", "", ""},
      {"utf8_cyrillic_section", "[опции]\nDBPath=/x.fdb\n[options]\nDBPath=" + utf8Path + "\n", utf8PathAsCp1251, "", "", "", ""},
  };
}

// UTF-16 as the Windows profile service reads it: a byte order mark, then 16-bit units.
std::string Utf16(const std::u16string& text, bool littleEndian) {
  // The mark is written in the byte order of the units that follow, since a reader tells the two
  // orders apart by it.
  std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
  for (const char16_t unit : text) {
    // For the letter б, U+0431, low is 0x31 and high is 0x04: little-endian text gets 31 04,
    // big-endian text 04 31.
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    // The braces build a string of exactly two characters, so the zero byte in each ASCII unit is
    // kept; appended as a C string, the text would lose it.
    bytes += littleEndian ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}

// Both byte orders must end in the same strings as the UTF-8 file. DBUser on the line after the
// path shows that line ends are found in 16-bit text too.
std::vector<Case> Utf16Cases() {
  const std::u16string ini = u"[options]\r\nDBPath=/srv/базы/больница.fdb\r\nDBUser=u\r\n";
  return {
      {"utf16_little_endian", Utf16(ini, true), utf8PathAsCp1251, "", "", "u", ""},
      {"utf16_big_endian", Utf16(ini, false), utf8PathAsCp1251, "", "", "u", ""},
  };
}

// Joins the fixture's folder with a Case as parameter, so each row runs as a test of its own in a
// fresh folder.
class ReadSettingsTable : public SettingsFile, public ::testing::WithParamInterface<Case> {};

TEST_P(ReadSettingsTable, FillsTheFiveStrings) {
  const Case& c = GetParam();
  // Every read empties the strings first, so stale values must not survive.
  MainDbPath = SecondDbPath = LabDbPath = SettingsUser = SettingsRole = "stale";
  const std::string path = c.ini == "<none>" ? (folder_ / "Reg.INI").string() : Write("Reg.INI", c.ini);
  ReadSettingsFrom(path);
  EXPECT_EQ(MainDbPath, c.mainDbPath);
  EXPECT_EQ(SecondDbPath, c.secondDbPath);
  EXPECT_EQ(LabDbPath, c.labDbPath);
  EXPECT_EQ(SettingsUser, c.user);
  EXPECT_EQ(SettingsRole, c.role);
}

INSTANTIATE_TEST_SUITE_P(Rules, ReadSettingsTable, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });
// A second prefix on the same test: these rows go through the same checks as those of Cases() and
// are listed under "Unicode".
INSTANTIATE_TEST_SUITE_P(Unicode, ReadSettingsTable, ::testing::ValuesIn(Utf16Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Database and file names go to the client in the characters the file holds, also those that
// Windows-1251 has not.
TEST_F(SettingsFile, NamesKeepTheCharactersOfTheFile) {
  // Each row expects two forms of one value. Windows-1251 has no ü, so "Müller" is kept as
  // "M?ller", while the euro sign has a place there and becomes the byte 0x88.
  const struct {
    const char* what;
    std::string ini;
    std::string mainDbPath;      // as the program keeps it (Windows-1251)
    std::string forTheClient;    // UTF-8
  } cases[] = {
      {"UTF-8, outside Windows-1251", "[options]\nDBPath=/srv/Müller/a.fdb\n", "/srv/M?ller/a.fdb", "/srv/Müller/a.fdb"},
      {"UTF-8, Cyrillic", "[options]\nDBPath=" + utf8Path + "\n", utf8PathAsCp1251, utf8Path},
      {"Windows-1251, Cyrillic", "[options]\nDBPath=" + cp1251Path + "\n", cp1251Path,
       "C:\\Базы\\больница.gdb"},
      {"UTF-16, outside Windows-1251", Utf16(u"[options]\nDBPath=/srv/Müller/€/a.fdb\n", true),
       "/srv/M?ller/\x88/a.fdb", "/srv/Müller/€/a.fdb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReadSettingsFrom(Write("Reg.INI", c.ini));
    EXPECT_EQ(MainDbPath, c.mainDbPath);
    // The kept value alone cannot give the ü back, as it holds only a question mark. The answer
    // therefore depends on the file read last, and the call has to follow its ReadSettingsFrom.
    EXPECT_EQ(SettingInFileCharacters(MainDbPath), c.forTheClient);
  }
  // A value the file did not give is the setting made UTF-8.
  EXPECT_EQ(SettingInFileCharacters("\xC1\xE0\xE7\xE0"), "База");
  // The password file's name too.
  ReadSettingsFrom(Write("Reg.INI", "[options]\nDBPasswordFile=" + (folder_ / "Müller.pw").string() + "\n"));
  // Written only after the settings were read: reading them takes the name of the password file
  // and does not need the file to exist.
  Write("Müller.pw", "s3cret\n");
  // PasswordFilePath is in the program's encoding, without the ü, so the file is found only if its
  // name is turned back into the characters of Reg.INI before it is opened.
  EXPECT_EQ(ReadPasswordFile(PasswordFilePath), "s3cret");
}

TEST_F(SettingsFile, AMissingMainDatabaseIsExplainedByWhatTheFileLacks) {
  const std::string path = (folder_ / "Reg.INI").string();
  // The reasons go from the outside in: no file, then no section, then no key. A key with an empty
  // value is reported like a missing one.
  const struct {
    const char* what;
    std::string ini;  // "<none>" for no file
    std::string reason;
  } cases[] = {
      {"no file", "<none>", "there is no settings file \"" + path + "\""},
      {"no section", "[other]\nDBPath=/a.fdb\n", "the settings file \"" + path + "\" has no section [options] with DBPath"},
      {"no key", "[options]\nDBUser=u\n", "the settings file \"" + path + "\" has no DBPath in [options]"},
      {"empty key", "[options]\nDBPath=\n", "the settings file \"" + path + "\" has no DBPath in [options]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path);
    if (c.ini != "<none>") Write("Reg.INI", c.ini);
    ReadSettingsFrom(path);
    EXPECT_EQ(MainDbPath, "");
    // Called without arguments, it explains the latest ReadSettingsFrom, so another read in
    // between would change the answer.
    EXPECT_EQ(MissingMainDatabaseReason(), c.reason);
  }
}

TEST_F(SettingsFile, ReadProfileStringFindsAnySectionAndKey) {
  // The key K has blanks on both sides and its value is quoted: the blanks outside the quotes go,
  // those inside stay, which gives " two ".
  const std::string path = Write("a.ini", "[first]\nk=1\n[Second]\n K = ' two ' \n");
  EXPECT_EQ(ReadProfileString(path, "second", "k"), " two ");
  EXPECT_EQ(ReadProfileString(path, "FIRST", "K"), "1");
  EXPECT_EQ(ReadProfileString(path, "third", "k"), "");
  // A missing file gives an empty string, just as a missing section does; no error is raised.
  EXPECT_EQ(ReadProfileString((folder_ / "none.ini").string(), "first", "k"), "");
}

TEST_F(SettingsFile, PasswordFileIsReadIntoItsOwnString) {
  ReadSettingsFrom(Write("Reg.INI", "[options]\nDBPasswordFile=/etc/lpu/password\n"));
  EXPECT_EQ(PasswordFilePath, "/etc/lpu/password");
  // This file has no DBPasswordFile, so the path from the earlier read must be emptied, not kept.
  ReadSettingsFrom(Write("Reg.INI", "[options]\nDBPath=/a.fdb\n"));
  EXPECT_EQ(PasswordFilePath, "");
  // Reg.INI gone on a later read: nothing of the earlier file stays.
  ReadSettingsFrom(Write("Reg.INI", "[options]\nDBPasswordFile=/etc/lpu/password\n"));
  // Makes sure that there is a value to lose; without it the last check could pass on a string
  // that was empty all along.
  ASSERT_EQ(PasswordFilePath, "/etc/lpu/password");
  fs::remove(folder_ / "Reg.INI");
  ReadSettingsFrom((folder_ / "Reg.INI").string());
  EXPECT_EQ(PasswordFilePath, "");
}

TEST_F(SettingsFile, PasswordIsTheFirstLineOfAPrivateFile) {
  // An empty name means that no password file is set: the answer is nullopt, not an error, unlike
  // a name whose file is absent.
  EXPECT_EQ(ReadPasswordFile(""), std::nullopt);
  // Only the text before the first line end counts. The next two cases show that a carriage return
  // is dropped with it and that a last line without an end is still read.
  EXPECT_EQ(ReadPasswordFile(Write("pw", "s3cret\nsecond line\n")), "s3cret");
  EXPECT_EQ(ReadPasswordFile(Write("pw-crlf", "s3cret\r\n")), "s3cret");
  EXPECT_EQ(ReadPasswordFile(Write("pw-bare", "s3cret")), "s3cret");
  // An editor's byte order mark is no part of the password.
  EXPECT_EQ(ReadPasswordFile(Write("pw-bom", "\xEF\xBB\xBFs3cret\r\n")), "s3cret");
}

// Each fault of the file says what it is, names the file and never shows the password.
TEST_F(SettingsFile, EachPasswordFileFaultIsSaidOnItsOwn) {
  // Mode 600, to which the group-readable row adds one bit, giving the 640 that its message
  // quotes.
  constexpr fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  fs::create_directories(folder_ / "folder");
  // Closed to group and others, so the refusal must come from its being a folder and not from its
  // mode.
  fs::permissions(folder_ / "folder", fs::perms::owner_all);
  // No process writes to this FIFO, so a plain blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
  // The UTF-16 row passes its length, 6, because the zero bytes would otherwise end the string
  // early. Its literal is split so that \0 and the digit 3 are not read together as one octal
  // escape.
  const struct {
    const char* name;
    std::string path;
    const char* says;
  } cases[] = {
      {"absent", (folder_ / "absent").string(), "cannot read the password file"},
      {"empty", Write("pw-empty", ""), "has no password: its first line is empty"},
      {"empty first line", Write("pw-blank", "\ns3cret\n"), "has no password: its first line is empty"},
      {"a byte order mark alone", Write("pw-bom-only", "\xEF\xBB\xBF\n"), "has no password"},
      {"UTF-16", Write("pw-utf16", std::string("\xFF\xFEs\0" "3\0", 6)), "is in UTF-16"},
      {"a folder", (folder_ / "folder").string(), "is a folder, not a regular file"},
      {"a FIFO", (folder_ / "fifo").string(), "is not a regular file (a device or a FIFO)"},
      {"group-readable", Write("pw-640", "s3cret\n", ownerOnly | fs::perms::group_read), "may be read by other users (mode 640)"},
  };
  for (const auto& c : cases) {
    try {
      ReadPasswordFile(c.path);
      // Records the failure without leaving the loop, so the remaining faults are still tried.
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const std::runtime_error& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find(c.says), std::string::npos) << c.name << ": " << text;
      // The message must also hold the full path, so that a user with several files knows which
      // one to mend.
      EXPECT_NE(text.find(c.path), std::string::npos) << c.name << ": " << text;
      EXPECT_EQ(text.find("s3cret"), std::string::npos) << c.name << ": the password must never be shown";
    }
  }
}

// Root reads any file: the case needs an ordinary user.
TEST_F(SettingsFile, PasswordFileTheUserCannotReadSaysWhoseItMustBe) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads a file of mode 000";
  // Write sets the mode after the content, so even a file that ends with mode 000 gets its
  // password line.
  const std::string path = Write("pw-000", "s3cret\n", fs::perms::none);
  try {
    ReadPasswordFile(path);
    ADD_FAILURE() << "an unreadable password file was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot be read by the user who runs the program"), std::string::npos) << e.what();
  }
}

TEST_F(SettingsFile, PasswordFileThatOthersMayReadIsRefused) {
  // Each pass has one extra bit, as Write replaces the mode: 640, then 604, then 602. The last
  // shows that a file which others may change is refused too, though they cannot read it.
  for (const fs::perms extra : {fs::perms::group_read, fs::perms::others_read, fs::perms::others_write}) {
    const std::string path = Write("pw", "s3cret\n", fs::perms::owner_read | fs::perms::owner_write | extra);
    try {
      ReadPasswordFile(path);
      ADD_FAILURE() << "a readable password file was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << "the password must never be shown";
    }
  }
}

TEST_F(SettingsFile, MissingPasswordFileIsAClearError) {
  const std::string path = (folder_ / "absent").string();
  try {
    ReadPasswordFile(path);
    ADD_FAILURE() << "a missing password file was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
}

// A FIFO would hold the reading until someone writes to it; a folder or a device holds no
// settings. Each is refused at once.
TEST_F(SettingsFile, WhatIsNoRegularFileIsRefusedAtOnce) {
  const std::string fifo = (folder_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(folder_ / "folder");
  // The two readers differ in how they refuse: ReadSettingsFrom returns with the strings empty and
  // leaves the reason to be asked for, while ReadPasswordFile throws.
  for (const std::string& path : {fifo, (folder_ / "folder").string(), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    ReadSettingsFrom(path);
    EXPECT_EQ(MainDbPath, "");
    EXPECT_EQ(MissingMainDatabaseReason(), "the settings file \"" + path + "\" is not a regular file");
    try {
      ReadPasswordFile(path);
      ADD_FAILURE() << "taken as a password file";
    } catch (const std::runtime_error& e) {
      // These words are common to both messages, "is a folder, not a regular file" and "is not a
      // regular file (a device or a FIFO)", so one check serves all three paths.
      EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
}

TEST(ExecutableDirectory, IsTheFolderOfThisTestProgram) {
  // Looks for this test's own binary by name, so renaming the build target means changing the name
  // here.
  EXPECT_TRUE(fs::exists(fs::path(ExecutableDirectory()) / "app_settings_test"));
  // The default Reg.INI lies beside the program, whatever the current folder is when it starts.
  EXPECT_EQ(DefaultSettingsPath(), (fs::path(ExecutableDirectory()) / "Reg.INI").string());
}

}  // namespace
