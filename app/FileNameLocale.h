#pragma once
// The character set of file names. The database client takes file and database names in the
// locale's character set, so under a locale that is not UTF-8 (LC_ALL=C under cron or a
// service) a Cyrillic folder name cannot reach it ("Cannot transliterate character between
// character sets"). The office is started with a UTF-8 LC_ALL for the same reason.

// After setlocale(LC_ALL, ""): when the locale's character set is not UTF-8, LC_CTYPE becomes
// a UTF-8 locale (the user's language in UTF-8 when installed, else C.UTF-8); the user's date,
// time and number formats stay as they are.
void UseUtf8FileNames();
