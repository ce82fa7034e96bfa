#pragma once
// The Russian catalogue of the program's own texts, compiled by lrelease into the programs.
// Under a Russian messages' locale it serves both the window's tr() and the Qt-free layers'
// texts (Say.h); under any other the texts stay English.

// Call once at start-up, after the application object when there is one (tr() needs it).
// True when the catalogue is in use.
bool InstallTranslations();
// Back to the English sources (tests).
void RemoveTranslations();
