#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Every test program runs with its own program folder and configuration folders below the
// build tree, so that no test reads or writes the user's real settings, lists or desktop.
// Values already in the environment win, so a developer can point a run elsewhere.
int main(int argc, char** argv) {
  const std::string home = std::string(TVX_BUILD_DIR) + "/testhome";
  const struct {
    const char* Name;
    std::string Value;
  } variables[] = {
      {"TARVEX_HOME", home + "/data"},   {"XDG_CONFIG_HOME", home + "/config"},
      {"XDG_DATA_HOME", home + "/data"}, {"XDG_RUNTIME_DIR", home + "/runtime"},
      {"QT_QPA_PLATFORM", "offscreen"},  {"TVX_SOURCE_DIR", TVX_SOURCE_DIR},
      {"TVX_BUILD_DIR", TVX_BUILD_DIR},
  };
  for (const auto& v : variables) {
    setenv(v.Name, v.Value.c_str(), 0);
    if (v.Value.rfind(home, 0) == 0) std::filesystem::create_directories(v.Value);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
