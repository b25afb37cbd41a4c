#include "simulated/machine_description.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tarvolin::sim {
namespace {

TEST(MachineDescription, MapsKeysOntoTheComponents) {
  MachineDescription description;
  std::string error;
  ASSERT_TRUE(ParseMachineDescription(R"({
      "windows": {"version": "6.2", "wow64": null, "uiLanguage": "0x0416", "admin": false,
                  "instanceRunning": true, "startupDirectory": "D:\\deploy"},
      "disk": {"freeBytes": "0x1400000"},
      "power": {"acLine": 255, "batteryPercent": 255},
      "smbios": {"enclosureType": "0x89", "oemStrings": []},
      "autoOn": false,
      "driver": {"starts": false, "deviceGrantees": ["S-1-5-18", "S-1-5-32-545"]},
      "tools": {"exitCode": 3, "exitCodes": {"afuwinx64": "0x10"}},
      "messageBoxes": {"answers": [1, 2], "defaultAnswer": 2},
      "embeddedController": {"kind": "ene-kb3930"}
    })",
                                      description, error))
      << error;
  const SimMachineConfig& config = description.config;
  EXPECT_EQ(config.facts.version.major, 6u);
  EXPECT_EQ(config.facts.version.minor, 2u);
  EXPECT_FALSE(config.facts.isWow64.has_value());
  EXPECT_EQ(config.facts.uiLanguage, 0x0416);
  EXPECT_FALSE(config.facts.isAdmin);
  EXPECT_TRUE(description.instanceRunning);
  EXPECT_EQ(config.files.currentDirectory, u"D:\\deploy");
  EXPECT_FALSE(config.files.environment.contains(u"TEMP"));  // absent temp: not set
  EXPECT_EQ(config.facts.freeDiskBytes, 20u << 20);
  ASSERT_TRUE(config.facts.power.has_value());
  EXPECT_EQ(config.facts.power->acLineStatus, 255);
  ASSERT_TRUE(config.smbios.description.has_value());
  EXPECT_EQ(config.smbios.description->enclosureType, 0x89);
  ASSERT_TRUE(config.smbios.description->oemStrings.has_value());
  EXPECT_TRUE(config.smbios.description->oemStrings->empty());
  EXPECT_FALSE(config.smbios.description->biosVendor.has_value());
  EXPECT_FALSE(config.facts.autoOn);
  EXPECT_EQ(config.hardware.driverFaults.startFailures, UINT32_MAX);  // every start refused
  EXPECT_EQ(config.hardware.driverFaults.deviceGrantees,
            (std::vector<std::u16string>{u"S-1-5-18", u"S-1-5-32-545"}));
  EXPECT_EQ(config.processes.exitCode, 3u);
  EXPECT_EQ(config.processes.exitCodes.at(u"afuwinx64"), 0x10u);
  EXPECT_EQ(description.messageBoxAnswers, (std::vector<int>{1, 2}));
  EXPECT_EQ(description.defaultAnswer, 2);
  EXPECT_EQ(config.hardware.embeddedController.kind, 2u);
  MachineDescription plain;
  ASSERT_TRUE(ParseMachineDescription("{}", plain, error)) << error;
  EXPECT_FALSE(plain.config.hardware.embeddedController.kind.has_value());  // answers everything
}

TEST(MachineDescription, SmbiosSourceForms) {
  MachineDescription unreachable, raw, absent;
  std::string error;
  ASSERT_TRUE(ParseMachineDescription(R"({"smbios": null})", unreachable, error)) << error;
  EXPECT_FALSE(unreachable.config.smbios.reachable);
  // The spaces between the pairs are skipped, so six pairs give six bytes.
  ASSERT_TRUE(ParseMachineDescription(R"({"smbiosHex": "7f 04 00 00 00 00"})", raw, error))
      << error;
  ASSERT_TRUE(raw.config.smbios.rawTable.has_value());
  EXPECT_EQ(raw.config.smbios.rawTable->size(), 6u);
  ASSERT_TRUE(ParseMachineDescription(R"({"smbios": {"productName": "QX500"}})", absent, error));
  EXPECT_FALSE(absent.config.files.environment.contains(u"TEMP"));
  EXPECT_FALSE(absent.config.smbios.description->oemStrings.has_value());
}

// A captured table lies beside its description and is named relative to it.
TEST(MachineDescription, SmbiosFileIsReadBesideTheDescription) {
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/machine-description-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path folder = pattern;
  std::filesystem::create_directory(folder / "tables");
  // The length is given because the table contains zero bytes; without it the string would end
  // after two bytes.
  const std::string table("\x7f\x04\x00\x00\x00\x00\x00\x01", 8);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the parser opens it.
  std::ofstream(folder / "tables/captured.bin", std::ios::binary) << table;

  MachineDescription description;
  std::string error;
  EXPECT_TRUE(ParseMachineDescription(R"({"smbiosFile": "tables/captured.bin"})", description,
                                      error, folder))
      << error;
  EXPECT_TRUE(description.config.smbios.reachable);
  // Comparing the optional with a vector also fails when no table was set, so no separate check is
  // needed.
  EXPECT_EQ(description.config.smbios.rawTable,
            std::vector<std::uint8_t>(table.begin(), table.end()));

  // The first name exists only inside the subfolder and must not be searched for there; the second
  // is a folder and cannot be read as a file. A null smbios still counts as a source, so it
  // conflicts with a file.
  struct Case {
    const char* json;
    const char* message;
  } const cases[] = {
      {R"({"smbiosFile": "captured.bin"})", "smbiosFile: cannot read"},
      {R"({"smbiosFile": "tables"})", "smbiosFile: cannot read"},
      {R"({"smbiosFile": ""})", "smbiosFile: expected a file name"},
      {R"({"smbiosFile": 3})", "smbiosFile: expected a file name"},
      {R"({"smbios": null, "smbiosFile": "tables/captured.bin"})", "smbiosFile: give one of"},
      {R"({"smbiosHex": "00", "smbiosFile": "tables/captured.bin"})", "smbiosFile: give one of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    MachineDescription refused;
    EXPECT_FALSE(ParseMachineDescription(c.json, refused, error, folder));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  // The checks since the folder was made are EXPECTs, so a failed one does not skip this clean-up.
  std::filesystem::remove_all(folder);
}

TEST(MachineDescription, BiosCallInterface) {
  MachineDescription none, wmi, tuned;
  std::string error;
  ASSERT_TRUE(
      ParseMachineDescription(R"({"qabi": {"interface": null, "password": null}})", none, error))
      << error;
  EXPECT_FALSE(none.config.hardware.qabi.wmi);
  EXPECT_FALSE(none.config.hardware.qabi.password.has_value());
  // The password arrives as UTF-8 and is stored as UTF-16: the two bytes of the accented letter
  // become one unit.
  ASSERT_TRUE(
      ParseMachineDescription(R"({"qabi": {"interface": "wmi", "password": "café"}})", wmi, error))
      << error;
  EXPECT_TRUE(wmi.config.hardware.qabi.wmi);
  EXPECT_EQ(wmi.config.hardware.qabi.password, u"caf\u00e9");
  // Compares with a default QabiDescription rather than a number, so the test keeps holding when
  // the default changes.
  EXPECT_EQ(wmi.config.hardware.qabi.bufferAddress, QabiDescription{}.bufferAddress);
  ASSERT_TRUE(ParseMachineDescription(
      R"({"windows": {"ansiCodePage": 932},
          "qabi": {"interface": "wmi", "bufferAddress": "0xE0000", "probeAnswer": "0102"}})",
      tuned, error))
      << error;
  EXPECT_EQ(tuned.config.facts.ansiCodePage, 932u);
  EXPECT_EQ(tuned.config.hardware.qabi.bufferAddress, 0xE0000u);
  // The hex text must give exactly two bytes; three are refused in the test below.
  EXPECT_EQ(tuned.config.hardware.qabi.probeAnswer, (std::array<std::uint8_t, 2>{1, 2}));
}

TEST(MachineDescription, BadDescriptionsNameTheKey) {
  struct Case {
    const char* json;
    const char* key;
  } const cases[] = {
      {R"({"window": {}})", "window"},
      {R"({"windows": {"wow64x": true}})", "windows.wow64x"},
      {R"({"windows": {"admin": "yes"}})", "windows.admin"},
      {R"({"windows": {"version": "seven"}})", "windows.version"},
      {R"({"power": {"acLine": 2}})", "power.acLine"},
      {R"({"power": {"batteryPercent": 101}})", "power.batteryPercent"},
      {R"({"disk": {"freeBytes": "0xZZ"}})", "disk.freeBytes"},
      {R"({"smbios": {"oemString": []}})", "smbios.oemString"},
      {R"({"smbios": {"enclosureType": 256}})", "smbios.enclosureType"},
      {R"({"smbios": {}, "smbiosHex": "00"})", "smbiosHex"},
      {R"({"smbiosHex": "7"})", "smbiosHex"},
      {R"({"tools": {"exitCodes": {"afuwin": -1}}})", "tools.exitCodes.afuwin"},
      {R"({"messageBoxes": {"answers": [9]}})", "messageBoxes.answers[0]"},
      {R"({"driver": {"start": false}})", "driver.start"},
      {R"({"driver": {"starts": 0}})", "driver.starts"},
      {R"({"driver": {"deviceGrantees": "S-1-5-18"}})", "driver.deviceGrantees"},
      {R"({"driver": {"deviceGrantees": [18]}})", "driver.deviceGrantees[0]"},
      {R"({"trustedSigners": "Quorvel BIOS Team"})", "trustedSigners"},
      {R"({"trustedSigners": [7]})", "trustedSigners[0]"},
      {R"({"policy": {"requireTrustedSignature": 1}})", "policy.requireTrustedSignature"},
      {R"({"policy": {"requireSignature": true}})", "policy.requireSignature"},
      {R"({"qabi": {"interface": "ports"}})", "qabi.interface"},
      {R"({"qabi": {"password": 12345678}})", "qabi.password"},
      {R"({"qabi": {"probeAnswer": "565151"}})", "qabi.probeAnswer"},
      {R"({"qabi": {"ports": {}}})", "qabi.ports"},
      {R"({"windows": {"ansiCodePage": 4242}})", "windows.ansiCodePage"},
      {R"({"namedObjects": {"name": "Qavi_Sema"}})", "namedObjects"},
      {R"({"namedObjects": [{"kind": "mutex"}]})", "namedObjects[0].name"},
      {R"({"namedObjects": [{"name": "Qavi_Sema", "kind": "event"}]})", "namedObjects[0].kind"},
      {R"({"namedObjects": [{"name": "Qavi_Sema", "owner": "admin"}]})", "namedObjects[0].owner"},
      {R"({"namedObjects": [{"name": "Qavi_Sema", "count": 2}]})", "namedObjects[0].count"},
      {R"({"namedObjects": [{"name": "Qavi_Sema", "counts": 0}]})", "namedObjects[0].counts"},
      {R"({"embeddedController": {"kind": "ite"}})", "embeddedController.kind"},
      {R"({"embeddedController": {"kind": 0}})", "embeddedController.kind"},
      {R"({"windows": {"programFiles": "Program Files"}})", "windows.programFiles"},
      {R"({"bitlocker": {"protection": "suspended"}})", "bitlocker.protection"},
      {R"([1, 2])", "expected an object"},
      {R"({"windows": )", "not valid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    MachineDescription description;
    std::string error;
    EXPECT_FALSE(ParseMachineDescription(c.json, description, error));
    EXPECT_NE(error.find(c.key), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace tarvolin::sim
