#pragma once
// What the user can do about a database that cannot be used, said before the client's own
// text: shared by the window and the export. No Qt (Say.h).
#include <exception>
#include <string>

class EIBInterBaseError;
class TDMv;

// A database name that is a local path naming something that is no file (a device, a FIFO, a
// folder): the embedded engine would say "No such file or directory" or wait on a FIFO for
// ever. Raises EIBClientError saying so; nothing for a server's name or a path that is absent.
void RefuseANonFileDatabase(const char* key, const std::string& clientName);

// A failed connection's error with advice put before the client's text when there is some to
// give (an embedded file open in another program); else the error unchanged.
EIBInterBaseError AdvisedConnectFailure(const EIBInterBaseError& error, const std::string& clientName);

// The explainer of database errors for the window's reports and the export: a lost connection
// (LostConnectionText) or a missing table (MissingTableText) named; else empty text.
std::string DatabaseErrorAdvice(TDMv& dm, const std::exception& error);

// For an error that names an unknown table: which configured database lacks it, named by its
// setting, and what that means; else empty text.
std::string MissingTableText(TDMv& dm, const std::exception& error);
