/*
 * Serves UI Automation objects that hold no copy of the tree: an element is a window handle, an
 * index into that window's element list and the window's generation. Property reads go back to the
 * world, so they show its present state and fail once the window is gone or its generation has
 * changed. The client makes elements from a handle, a point, the focus, a search or a parent step,
 * and checks for an injected failure of the named call first. A shared base class counts the
 * objects, which must not outlive the automation they were made from.
 */
#include "platform/sim/sim_uia.h"

#include "platform/text_codec.h"

namespace halyx::platform::sim {
namespace {

// Reported when the window, its generation or the index no longer matches what the element was
// made for.
constexpr const char* k_not_available = "The element is not available. (UIA_E_ELEMENTNOTAVAILABLE 0x80040201)";
// Reported when the scenario marks a single property as failing, or when a rectangle cannot be
// given.
constexpr const char* k_property_failed = "Unspecified error (0x80004005)";

}  // namespace

// Counts the object live while it exists; hands the world to the object.
class SimUiaCounted {
 public:
  explicit SimUiaCounted(SimUiAutomation& automation) : m_automation(automation) { ++automation.m_live_objects; }
  ~SimUiaCounted() { --m_automation.m_live_objects; }
  // A generated copy constructor would not add to the count, yet the copy's destructor would
  // subtract from it, so copies are ruled out.
  SimUiaCounted(const SimUiaCounted&) = delete;
  SimUiaCounted& operator=(const SimUiaCounted&) = delete;

 protected:
  SimUiAutomation& automation() const { return m_automation; }
  SimWorld& world() const { return m_automation.m_world; }

 private:
  SimUiAutomation& m_automation;
};

// Carries no criteria, and the search ignores it; it exists so that a condition left unreleased
// shows up in the live count.
class SimUiaCondition final : public UiaCondition, SimUiaCounted {
 public:
  using SimUiaCounted::SimUiaCounted;
};

// hwnd 0 stands for the desktop's root element.
class SimUiaElement final : public UiaElement, public SimUiaCounted {
 public:
  // Index 0 is the window's own root element. The generation is the one the window had when the
  // element was made, and later reads compare it with the current one. The desktop uses 0 for all
  // three values.
  SimUiaElement(SimUiAutomation& automation, WindowHandle hwnd, int index, std::uint64_t generation)
      : SimUiaCounted(automation), m_hwnd(hwnd), m_index(index), m_generation(generation) {}

  WindowHandle hwnd() const { return m_hwnd; }
  int index() const { return m_index; }
  std::uint64_t generation() const { return m_generation; }

  // The getters built on read() pass a property name, the desktop's fixed answer and a function
  // that picks the value. The name must match the one a scenario lists as failing.
  Result<std::string> automation_id() const override {
    return read<std::string>("automationId", "", [](const SimWindow&, const SimElement& e) { return e.automation_id; });
  }
  // A window's root takes its name from the current title, so a changed title shows up without
  // touching the element.
  Result<std::string> name() const override {
    return read<std::string>("name", "Desktop 1", [this](const SimWindow& w, const SimElement& e) {
      return m_index == 0 ? utf16_to_utf8(w.title) : e.name;
    });
  }
  Result<std::int32_t> control_type() const override {
    return read<std::int32_t>("controlType", control_type::k_pane,
                              [](const SimWindow&, const SimElement& e) { return e.control_type; });
  }
  // A text set on the element wins; otherwise the name is derived from the control type, and an
  // unknown type gives an empty string.
  Result<std::string> localized_control_type() const override {
    return read<std::string>("localizedControlType", "pane", [](const SimWindow&, const SimElement& e) {
      if (!e.localized_control_type.empty()) return e.localized_control_type;
      return control_type_name(e.control_type).value_or("");
    });
  }
  // "#32769" is the window class of the Windows desktop.
  Result<std::string> class_name() const override {
    return read<std::string>("className", "#32769", [this](const SimWindow& w, const SimElement& e) {
      return m_index == 0 ? utf16_to_utf8(w.class_name) : e.class_name;
    });
  }
  Result<std::string> framework_id() const override {
    return read<std::string>("frameworkId", "Win32",
                             [](const SimWindow&, const SimElement& e) { return e.framework_id; });
  }
  // The root follows the window's state alone. Other elements also need their own flag, so a
  // window blocked by a modal dialog reports all its elements as disabled.
  Result<bool> is_enabled() const override {
    return read<bool>("enabled", true, [this](const SimWindow& w, const SimElement& e) {
      return m_index == 0 ? world().window_enabled(w.hwnd) : e.enabled && world().window_enabled(w.hwnd);
    });
  }
  // Hiding or minimizing the window puts its elements offscreen, whatever their own flag says.
  Result<bool> is_offscreen() const override {
    return read<bool>("offscreen", false,
                      [](const SimWindow& w, const SimElement& e) { return e.offscreen || w.minimized || !w.visible; });
  }
  Result<bool> is_password() const override {
    return read<bool>("isPassword", false, [](const SimWindow&, const SimElement& e) { return e.password; });
  }
  Result<Rect> bounding_rectangle() const override {
    if (m_hwnd == 0) return world().screen();
    auto found = lookup("rect");
    if (!found) return fail(found.error());
    const auto [w, e] = *found;
    // The window's rect_fails flag affects the root alone; child elements still answer if they
    // have a rectangle.
    if (!e->rect || (m_index == 0 && w->rect_fails)) return fail(k_property_failed);
    return element_screen_rect(*w, m_index);
  }
  // The stored point is relative to the window's top left corner: (20, 30) in a window at (100,
  // 100) gives (120, 130). An element without a point is a success with an empty value, not an
  // error.
  Result<std::optional<Point>> clickable_point() const override {
    if (m_hwnd == 0) return std::optional<Point>();
    auto found = lookup("clickablePoint");
    if (!found) return fail(found.error());
    const auto [w, e] = *found;
    if (!e->clickable_point) return std::optional<Point>();
    return std::optional<Point>(Point{w->rect.left + e->clickable_point->x, w->rect.top + e->clickable_point->y});
  }
  // An empty optional means there is no value to report, which differs from an empty string and
  // from a failed read.
  Result<std::optional<std::string>> value() const override {
    if (m_hwnd == 0) return std::optional<std::string>();
    auto found = lookup("value");
    if (!found) return fail(found.error());
    return found->second->value;
  }
  Result<std::optional<bool>> window_is_modal() const override {
    if (m_hwnd == 0) return std::optional<bool>();
    auto found = lookup("windowPattern");
    if (!found) return fail(found.error());
    return found->second->modal;
  }

 private:
  // Checks run from the window to its generation, the index and then the property's failure mark.
  // The pointers lead into the world's own storage, so callers use them at once and do not keep
  // them across a change of the world.
  Result<std::pair<const SimWindow*, const SimElement*>> lookup(std::string_view property) const {
    const SimWindow* w = world().window(m_hwnd);
    if (!w || w->generation != m_generation || m_index >= static_cast<int>(w->elements.size()))
      return fail(k_not_available);
    const SimElement& e = w->elements[static_cast<std::size_t>(m_index)];
    if (e.failing.contains(std::string(property))) return fail(k_property_failed);
    return std::pair<const SimWindow*, const SimElement*>(w, &e);
  }

  // The desktop answers before any lookup because no window stands behind handle 0.
  template <class T, class Read>
  Result<T> read(std::string_view property, T desktop_value, Read read_value) const {
    if (m_hwnd == 0) return desktop_value;
    auto found = lookup(property);
    if (!found) return fail(found.error());
    return read_value(*found->first, *found->second);
  }

  WindowHandle m_hwnd;
  int m_index;
  std::uint64_t m_generation;
};

// A half-open range of indexes into one window's list, with elements made on request. With first 3
// and end 7 the length is 4, and element(2) is index 5. The range is fixed at the search; if the
// window changes later, elements are still handed out, but their reads fail on the old generation.
class SimUiaArray final : public UiaElementArray, SimUiaCounted {
 public:
  SimUiaArray(SimUiAutomation& automation, WindowHandle hwnd, std::uint64_t generation, int first, int end)
      : SimUiaCounted(automation), m_hwnd(hwnd), m_generation(generation), m_first(first), m_end(end) {}

  Result<std::int32_t> length() const override {
    if (auto f = world().failure("ElementArrayLength")) return fail(*f);
    return m_end - m_first;
  }
  Result<UiaElementPtr> element(std::int32_t index) const override {
    if (index < 0 || index >= m_end - m_first) return fail("The parameter is incorrect. (0x80070057)");
    // The desktop's array has length 1, so the one valid index leads to the desktop itself.
    if (m_hwnd == 0) return UiaElementPtr(std::make_unique<SimUiaElement>(automation(), 0, 0, 0));
    return UiaElementPtr(std::make_unique<SimUiaElement>(automation(), m_hwnd, m_first + index, m_generation));
  }

 private:
  WindowHandle m_hwnd;
  std::uint64_t m_generation;
  int m_first;
  int m_end;
};

class SimUiaClient final : public UiaClient, SimUiaCounted {
 public:
  using SimUiaCounted::SimUiaCounted;

  // The injected failure is checked before the handle, so a test can make the call fail for a
  // valid window too.
  Result<UiaElementPtr> element_from_handle(WindowHandle hwnd) override {
    if (auto f = world().failure("ElementFromHandle")) return fail(*f);
    const SimWindow* w = world().window(hwnd);
    if (!w) return fail("Invalid window handle. (0x80070578)");
    return make(hwnd, 0);
  }
  Result<UiaElementPtr> element_from_point(Point point) override {
    if (auto f = world().failure("ElementFromPoint")) return fail(*f);
    const WindowHandle hwnd = world().root_window_at(point);
    // No window under the point is a success with a null element, which callers must tell apart
    // from a failure.
    if (!hwnd) return UiaElementPtr();
    return make(hwnd, element_at(*world().window(hwnd), point));
  }
  Result<UiaElementPtr> focused_element() override {
    if (auto f = world().failure("GetFocusedElement")) return fail(*f);
    // Asking for the foreground runs due timers, which may open or close windows, so the window is
    // looked up afterwards.
    const WindowHandle hwnd = world().foreground();
    const SimWindow* w = world().window(hwnd);
    if (!w) return UiaElementPtr();
    // With no focused element recorded, the window's root is the answer.
    return make(hwnd, w->focused > 0 ? w->focused : 0);
  }
  Result<std::unique_ptr<UiaCondition>> create_true_condition() override {
    if (auto f = world().failure("CreateTrueCondition")) return fail(*f);
    return std::unique_ptr<UiaCondition>(std::make_unique<SimUiaCondition>(automation()));
  }
  // The cast needs an element made by this simulation. The generation check comes before the index
  // is used, since a changed window may have another element list.
  Result<std::unique_ptr<UiaElementArray>> find_all_subtree(const UiaElement& root, const UiaCondition&) override {
    if (auto f = world().failure("FindAll")) return fail(*f);
    const auto& element = static_cast<const SimUiaElement&>(root);
    // Searching from the desktop finds the desktop alone; it does not descend into the windows.
    if (element.hwnd() == 0)
      return std::unique_ptr<UiaElementArray>(std::make_unique<SimUiaArray>(automation(), 0, 0, 0, 1));
    const SimWindow* w = world().window(element.hwnd());
    if (!w || w->generation != element.generation()) return fail(k_not_available);
    // A subtree occupies neighbouring indexes, so its exclusive end is enough to describe the
    // result. The range starts at the element itself, which is therefore included.
    const int end = w->elements[static_cast<std::size_t>(element.index())].subtree_end;
    return std::unique_ptr<UiaElementArray>(
        std::make_unique<SimUiaArray>(automation(), element.hwnd(), w->generation, element.index(), end));
  }
  // Repeated calls climb from an element to the window's root, then to the desktop, and end with a
  // null element.
  Result<UiaElementPtr> control_view_parent(const UiaElement& of) override {
    if (auto f = world().failure("ControlViewParent")) return fail(*f);
    const auto& element = static_cast<const SimUiaElement&>(of);
    if (element.hwnd() == 0) return UiaElementPtr();
    const SimWindow* w = world().window(element.hwnd());
    if (!w || w->generation != element.generation()) return fail(k_not_available);
    if (element.index() == 0) return UiaElementPtr(std::make_unique<SimUiaElement>(automation(), 0, 0, 0));
    return make(element.hwnd(), w->elements[static_cast<std::size_t>(element.index())].parent);
  }
  // Equality goes by handle, index and generation, so two objects made separately for the same
  // element compare equal, while elements from different generations of a window do not.
  Result<bool> compare(const UiaElement& a, const UiaElement& b) override {
    if (auto f = world().failure("CompareElements")) return fail(*f);
    const auto& x = static_cast<const SimUiaElement&>(a);
    const auto& y = static_cast<const SimUiaElement&>(b);
    return x.hwnd() == y.hwnd() && x.index() == y.index() && x.generation() == y.generation();
  }

 private:
  // The window must exist, because its generation is read without a check; each caller has looked
  // it up first.
  UiaElementPtr make(WindowHandle hwnd, int index) {
    return std::make_unique<SimUiaElement>(automation(), hwnd, index, world().window(hwnd)->generation);
  }
};

ComInit SimUiAutomation::com_initialize_multithreaded() {
  // The injected text serves as a mode here: "other_model" and "failed" choose a refusal,
  // "already" a repeated initialization, and any other text or none a first one.
  const auto mode = m_world.failure("CoInitializeEx");
  if (mode == "other_model") return ComInit::OtherModel;
  if (mode == "failed") return ComInit::Failed;
  // Raised for both successful results, since COM wants an uninitialize call for a repeated
  // initialization as well. The refusals return earlier and leave the balance alone.
  ++m_com_balance;
  return mode == "already" ? ComInit::AlreadyInitialized : ComInit::Initialized;
}

void SimUiAutomation::com_uninitialize() {
  --m_com_balance;
}

Result<std::unique_ptr<UiaClient>> SimUiAutomation::create_client() {
  // Timers that are due run first, so the client starts from an up-to-date world.
  m_world.run_due_timers();
  if (auto f = m_world.failure("UiaCreate")) return fail(*f);
  return std::unique_ptr<UiaClient>(std::make_unique<SimUiaClient>(*this));
}

}  // namespace halyx::platform::sim
