#pragma once
// What the statements of the calling thread have cost in calls to the client: on a server each
// execution and each fetch call is a round trip (the client batches the rows of a fetch).
// Per thread, so a statement running alongside on another thread counts apart.

struct StatementCounts {
  long long prepares = 0;
  long long executions = 0;
  long long fetches = 0;
};

// The calling thread's totals since it began.
StatementCounts ThisThreadStatementCounts();

inline StatementCounts operator-(const StatementCounts& later, const StatementCounts& earlier) {
  return {later.prepares - earlier.prepares, later.executions - earlier.executions, later.fetches - earlier.fetches};
}
inline StatementCounts& operator+=(StatementCounts& total, const StatementCounts& more) {
  total.prepares += more.prepares;
  total.executions += more.executions;
  total.fetches += more.fetches;
  return total;
}
