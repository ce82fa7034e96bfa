#pragma once
// Several independent calls at once, on a few threads. No office code here.
#include <cstddef>
#include <functional>

// Runs call(0) ... call(count - 1), each once, on up to `lanes` threads (the caller's among
// them). After a call fails no further call starts; returns when the started ones have
// ended, with the first error thrown again.
void RunInLanes(std::size_t count, int lanes, const std::function<void(std::size_t)>& call);
