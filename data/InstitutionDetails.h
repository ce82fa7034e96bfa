#pragma once
// The institution details record (RECV_ST): its save sequence.
class TDMv;

// Posts the row being edited into the cache of IBQuery2, applies the cache and commits
// IBTransaction1 retaining. On any error the cache is cancelled, the work since the last
// commit rolled back, the row shown again as read, and the same error raised again.
void SaveInstitutionDetails(TDMv& dm);
