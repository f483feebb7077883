#pragma once
// Read-outs of the main window that the framework's core commands answer. The webview host
// implements it over GTK; the command host answers a fixed window. Main thread only.

#include <string>

#include "common/product.h"

namespace halyx {

struct WindowSize {
  int width = 0;
  int height = 0;
};
struct WindowPosition {
  int x = 0;
  int y = 0;
};

class HostWindow {
 public:
  virtual ~HostWindow() = default;
  virtual std::string label() const = 0;
  virtual std::string title() const = 0;
  virtual WindowSize inner_size() const = 0;
  virtual WindowSize outer_size() const = 0;
  virtual WindowPosition position() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_minimized() const = 0;
  virtual double scale_factor() const = 0;
};

// The window the command host reports: the main window as the app creates it.
class FixedHostWindow final : public HostWindow {
 public:
  std::string label() const override { return "main"; }
  std::string title() const override { return k_product_name; }
  WindowSize inner_size() const override { return {1400, 900}; }
  WindowSize outer_size() const override { return {1400, 900}; }
  WindowPosition position() const override { return {0, 0}; }
  bool is_focused() const override { return true; }
  bool is_visible() const override { return true; }
  bool is_maximized() const override { return false; }
  bool is_minimized() const override { return false; }
  double scale_factor() const override { return 1.0; }
};

}  // namespace halyx
