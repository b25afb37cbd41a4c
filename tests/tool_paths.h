#pragma once
// Where the built tools and the source tree are: an environment variable of the same name wins,
// else the paths the build compiled in.

#include <cstdlib>
#include <string>

namespace tarvolin::fixture {

inline std::string PathSetting(const char* name, const char* built) {
  const char* named = std::getenv(name);
  return named != nullptr && *named != '\0' ? std::string(named) : std::string(built);
}

inline std::string LpckPath() {
  return PathSetting("TARVOLIN_LPCK", TARVOLIN_BUILT_LPCK);
}
inline std::string SimPath() {
  return PathSetting("TARVOLIN_SIM", TARVOLIN_BUILT_SIM);
}
inline std::string SmbiosTablePath() {
  return PathSetting("TARVOLIN_SMBIOS_TABLE", TARVOLIN_BUILT_SMBIOS_TABLE);
}
inline std::string StandinMachinePath() {
  return PathSetting("TARVOLIN_STANDIN_MACHINE", TARVOLIN_BUILT_STANDIN_MACHINE);
}
inline std::string FuzzSeedsPath() {
  return PathSetting("TARVOLIN_FUZZ_SEEDS", TARVOLIN_BUILT_FUZZ_SEEDS);
}
inline std::string PicturesDir() {
  return PathSetting("TARVOLIN_PICTURES_DIR", TARVOLIN_BUILT_PICTURES);
}
inline std::string SourceDir() {
  return PathSetting("TARVOLIN_SOURCE_DIR", TARVOLIN_BUILT_SOURCE);
}

}  // namespace tarvolin::fixture
