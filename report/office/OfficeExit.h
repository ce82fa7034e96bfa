#pragma once
// Ending at program exit the instances that are still ours.
#include <memory>

namespace office {

class OfficeSession;

// Registered anew after each start, so that it runs before the destructors of whatever the UNO
// runtime set up so far: an instance held by a program-wide reference is ended while UNO still works.
void RegisterForExit(const std::shared_ptr<OfficeSession>& session);

}  // namespace office
