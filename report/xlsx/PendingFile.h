#pragma once
// A file that gets its name only when it is complete. It is written as an unnamed file in the
// target's folder (or, where the file system has none, a hidden temporary there), so that a
// run that is killed leaves nothing behind and a file already at the path stays as it was
// until the new one replaces it.
#include <string>

namespace xlsx {

class PendingFile {
 public:
  explicit PendingFile(const std::string& targetUtf8);  // ESpreadsheetError when the folder takes no file
  ~PendingFile();  // drops the file unless committed
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Where to write it (open it anew, e.g. with fopen).
  const std::string& WritePath() const { return writePath_; }
  // Puts the file at the target path, replacing what is there.
  void Commit();

 private:
  std::string target_;
  std::string writePath_;
  int fd_ = -1;          // the unnamed file, or -1 for a named temporary
  bool committed_ = false;
};

}  // namespace xlsx
