#pragma once
// SIGINT, SIGTERM and SIGHUP end the export within moments, whatever its main thread waits in
// (a statement of the embedded engine, a frozen server, a call to the office): the signals are
// blocked in every thread and taken by a watcher thread of our own, which ends the office,
// removes the staging folder, says so and exits 1. SIGPIPE is ignored, so a closed pipe to the
// office is an ordinary error.
#include <sys/types.h>

#include <filesystem>

namespace stop_signals {

// First thing in main, before any thread exists (threads inherit the mask) and before the
// client library installs handlers of its own.
void TakeOver();

// What the watcher cleans up. Each registration lasts until undone.
void SetStagingFolder(const std::filesystem::path& folder);
void ClearStagingFolder();
void AddOfficeGroup(pid_t group);
void RemoveOfficeGroup(pid_t group);

// Whether standard error has a progress line without its line break.
void SetProgressLineOpen(bool open);

// The run is about to put its file in place: a later signal lets it finish. A stop begun
// before ends the process while this waits for it.
void BeginCommit();

}  // namespace stop_signals
