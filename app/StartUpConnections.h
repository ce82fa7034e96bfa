#pragma once
// The connections of the start-up sequence, shared by the main window and the export tool.
#include <string>

class TDMv;

// The name the client library takes for a database setting: the settings hold Windows-1251,
// the client takes a file name in the process's encoding (UTF-8).
std::string ClientDatabaseName(const std::string& settingCp1251);

// In the start-up order and without a login prompt: IBDatabase1 with MainDbPath, then
// IBDatabase2 with SecondDbPath and IBDatabase3 with LabDbPath when those are set. The first
// failure is raised (an EDatabaseError); the connections made before it stay connected.
void ConnectConfiguredDatabases(TDMv& dm);
