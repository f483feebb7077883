#pragma once
// The system clipboard's text. Main thread only.

#include <string>

namespace halyx::platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::string text() const = 0;
  virtual void set_text(std::string text) = 0;
};

}  // namespace halyx::platform
