#pragma once
// The private folder beside the output file that the workbook is stored into before it is
// renamed over the file, so that a failed run leaves neither a partial file nor a changed one.
#include <filesystem>

class StagingFolder {
 public:
  // Made in the output file's folder; an error naming that folder when it cannot be written.
  explicit StagingFolder(const std::filesystem::path& outputPath);
  ~StagingFolder();  // removes the folder with everything in it
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // The format follows the extension, so the staged file keeps the output's extension.
  std::filesystem::path FileWithExtension(const std::string& extension) const { return path_ / ("report" + extension); }

 private:
  std::filesystem::path path_;
  int ownerLock_ = -1;  // flock held for the folder's whole life; the kernel drops it when we die
};

// Removes the staging folders in `folder` whose run has ended without removing them (a killed
// export): ours by name, by owner and by a lock no process holds any more. A folder without
// a lock file is removed only when a day old, since a run makes its lock a moment after its
// folder. Returns how many were removed; errors are ignored (the folder is somebody's debris).
int RemoveAbandonedStagingFolders(const std::filesystem::path& folder);
