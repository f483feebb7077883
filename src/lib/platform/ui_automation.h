#pragma once
// Windows UI Automation as the shell uses it: the COM scope, the client object, elements from a
// window, a point or the focus, FindAll over a subtree, the control-view parent, element
// comparison, the current properties (each its own fallible read) and the Value and Window
// patterns. Every object is owned through a unique_ptr, so releasing is never forgotten. Main
// thread only; objects must not outlive the client that made them.
//
// Errors carry the COM error text (system message and HRESULT). Texts are UTF-8.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "platform/geometry.h"

namespace halyx::platform {

// CoInitializeEx(COINIT_MULTITHREADED) outcomes.
enum class ComInit {
  Initialized,         // S_OK
  AlreadyInitialized,  // S_FALSE: same model, must still be balanced
  OtherModel,          // RPC_E_CHANGED_MODE: the thread keeps its model, no uninitialise
  Failed,
};

class UiaElement {
 public:
  virtual ~UiaElement() = default;

  // Current properties. Empty text when the element reports none.
  virtual Result<std::string> automation_id() const = 0;
  virtual Result<std::string> name() const = 0;
  virtual Result<std::int32_t> control_type() const = 0;  // UIA_ButtonControlTypeId (50000) …
  virtual Result<std::string> localized_control_type() const = 0;
  virtual Result<std::string> class_name() const = 0;
  virtual Result<std::string> framework_id() const = 0;
  virtual Result<bool> is_enabled() const = 0;
  virtual Result<bool> is_offscreen() const = 0;
  virtual Result<bool> is_password() const = 0;
  virtual Result<Rect> bounding_rectangle() const = 0;
  // GetClickablePoint: nullopt when the element reports that it has none.
  virtual Result<std::optional<Point>> clickable_point() const = 0;

  // Value pattern's current value; nullopt when the element has no Value pattern.
  virtual Result<std::optional<std::string>> value() const = 0;
  // Window pattern's IsModal; nullopt when the element has no Window pattern.
  virtual Result<std::optional<bool>> window_is_modal() const = 0;
};

using UiaElementPtr = std::unique_ptr<UiaElement>;

class UiaCondition {
 public:
  virtual ~UiaCondition() = default;
};

class UiaElementArray {
 public:
  virtual ~UiaElementArray() = default;
  virtual Result<std::int32_t> length() const = 0;
  virtual Result<UiaElementPtr> element(std::int32_t index) const = 0;
};

class UiaClient {
 public:
  virtual ~UiaClient() = default;
  virtual Result<UiaElementPtr> element_from_handle(WindowHandle window) = 0;
  // A null pointer when there is no element at the point.
  virtual Result<UiaElementPtr> element_from_point(Point point) = 0;
  // A null pointer when nothing has the keyboard focus.
  virtual Result<UiaElementPtr> focused_element() = 0;
  virtual Result<std::unique_ptr<UiaCondition>> create_true_condition() = 0;
  // FindAll(TreeScope_Subtree): the element itself first, then its descendants in pre-order.
  virtual Result<std::unique_ptr<UiaElementArray>> find_all_subtree(const UiaElement& root,
                                                                    const UiaCondition& condition) = 0;
  // The control-view walker's GetParentElement: a null pointer when there is no parent.
  virtual Result<UiaElementPtr> control_view_parent(const UiaElement& element) = 0;
  virtual Result<bool> compare(const UiaElement& a, const UiaElement& b) = 0;
};

class UiAutomation {
 public:
  virtual ~UiAutomation() = default;
  virtual ComInit com_initialize_multithreaded() = 0;
  virtual void com_uninitialize() = 0;
  // CoCreateInstance(CUIAutomation).
  virtual Result<std::unique_ptr<UiaClient>> create_client() = 0;
};

}  // namespace halyx::platform
