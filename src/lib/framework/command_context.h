#pragma once
// What a command body may reach: the managed states, the event sink, the platform and the runtime.
// Handlers on the main thread may use all of it; bodies on the runtime may use the states (each
// guards itself), the event sink and the runtime, but never the platform, which the main thread owns.

#include "framework/event_sink.h"
#include "framework/managed_states.h"
#include "framework/runtime.h"
#include "platform/platform.h"

namespace halyx {

struct CommandContext {
  ManagedStates& states;
  EventSink& events;
  platform::Platform& platform;
  Runtime& runtime;
};

}  // namespace halyx
