#pragma once
// The folders the user has granted the app, as the commands that read under them see the list.
// Implementations are safe from any thread.

#include <set>
#include <string>

namespace halyx {

class GrantedRoots {
 public:
  virtual ~GrantedRoots() = default;
  // The roots at this moment, in canonical form where they exist.
  virtual std::set<std::string> snapshot() const = 0;
};

}  // namespace halyx
