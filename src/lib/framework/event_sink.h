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
  // A payload whose members keep the order written; sinks that keep JSON values sort them.
  virtual void emit_ordered(std::string name, const OrderedJson& payload) {
    emit(std::move(name), Json::parse(payload.dump()));
  }
};

}  // namespace halyx
