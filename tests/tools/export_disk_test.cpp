// An output folder on a full disk: the export says so in the user's words, not with the
// writer's text about a hidden staging file, and leaves nothing behind.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <string>
#include <vector>

#include "ExportProcess.h"

namespace {

// A tmpfs too small for any report, mounted for the test's time (root only).
class SmallDisk {
 public:
  SmallDisk() {
    std::filesystem::create_directory(folder_.Path() / "disk");
    mounted_ = ::mount("tmpfs", Path().c_str(), "tmpfs", 0, "size=16k") == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(Path().c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool Mounted() const { return mounted_; }
  std::string Path() const { return folder_.File("disk"); }

 private:
  ScratchFolder folder_;
  bool mounted_ = false;
};

TEST(ExportOnAFullDisk, SaysThereIsNoSpaceOnTheOutputsDiskAndLeavesNothing) {
  const ScratchFolder demo;
  const std::string settings = MakeDemoDatabases(demo, 60, 7);
  for (const std::vector<std::string>& writer : {std::vector<std::string>{".xlsx"},
                                                std::vector<std::string>{".xlsx", "--via-office"},
                                                std::vector<std::string>{".ods"}}) {
    SCOPED_TRACE(writer.size() > 1 ? writer[0] + " " + writer[1] : writer[0]);
    const SmallDisk disk;
    if (!disk.Mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
    std::vector<std::string> arguments = WholePeriodArguments(disk.Path() + "/Отчёт" + writer[0], settings);
    arguments.insert(arguments.end(), writer.begin() + 1, writer.end());
    const ExportResult result = RunExportProgram(arguments);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.standardError.find("there is no space left on the disk of the folder \"" + disk.Path() + "\""),
              std::string::npos)
        << result.standardError;
    EXPECT_EQ(result.standardError.find(".lpu-report-export-"), std::string::npos) << result.standardError;
    EXPECT_TRUE(std::filesystem::is_empty(disk.Path()));
  }
}

}  // namespace
