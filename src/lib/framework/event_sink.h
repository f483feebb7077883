#pragma once
// Native-to-page events. `emit` is safe from any thread, never blocks on the page, and events
// reach the page in the order they were emitted.

#include <string>

#include "common/json.h"

namespace halyx {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string name, Json payload) = 0;
};

}  // namespace halyx
