#pragma once
// The permission table: the six application permissions, the plugin default sets and the one
// capability `main-window`, which grants them to the window "main" on pages of our own scheme.

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace halyx {

struct CallOrigin {
  std::string window_label;
  bool from_app_page = false;  // the page was served by our embedded-asset scheme
};

struct PermissionSet {
  std::string identifier;
  std::vector<std::string> commands;
};

class Acl {
 public:
  // The capability `main-window` with every set it grants.
  static const Acl& main_window();

  bool allows(std::string_view command, const CallOrigin& origin) const;
  const std::set<std::string, std::less<>>& resolved() const { return m_resolved; }
  const std::vector<PermissionSet>& sets() const { return m_sets; }

 private:
  Acl();
  std::vector<PermissionSet> m_sets;
  std::set<std::string, std::less<>> m_resolved;
};

}  // namespace halyx
