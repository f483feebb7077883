#pragma once
// A private application data folder with the Tailor base folder under it, and the roots.

#include <filesystem>

#include "tailor/tailor_roots.h"
#include "testing/app_data_folder.h"

namespace halyx::testing {

class TailorTest : public AppDataTest {
 protected:
  std::filesystem::path m_base = m_data / "tailor";
  TailorRoots m_roots;
};

}  // namespace halyx::testing
