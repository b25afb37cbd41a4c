#include "simulated/machine_description.h"

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>

#include "support/text.h"

namespace tarvolin::sim {
namespace {

using Json = nlohmann::json;

// Reads one level of the description; the first problem found is kept with the key it concerns.
class Level {
 public:
  // Keeps references to the value and the error text, so both must outlive the level and its
  // copies. Passing a Level by value is therefore cheap, and a copy still reports into the same
  // error text.
  Level(const Json& value, std::string path, std::string& error)
      : value_(value), path_(std::move(path)), error_(error) {}

  // Section functions call this before they read keys, because At throws on a value that is not an
  // object. The list must name all the keys that the section reads: a key added to the reading
  // code but not here is refused as unknown.
  bool IsObject(std::initializer_list<std::string_view> keys) {
    if (!value_.is_object()) return Fail(path_, "expected an object");
    for (const auto& [key, _] : value_.items()) {
      bool known = false;
      for (std::string_view allowed : keys) known = known || key == allowed;
      if (!known) return Fail(Name(key), "unknown key");
    }
    return true;
  }

  bool Has(std::string_view key) const { return value_.contains(std::string(key)); }
  // Throws when the key is missing, so callers test Has first.
  const Json& At(std::string_view key) const { return value_.at(std::string(key)); }
  // Builds the dotted name used in errors: path "windows" and key "wow64" give "windows.wow64".
  // The root has an empty path, so its keys appear without a leading dot.
  std::string Name(std::string_view key) const {
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
  }

  // A missing key counts as success and leaves out untouched, so the value already there acts as
  // the default. Text and Number follow the same rule. A null is not a missing key and is refused
  // here; sections that allow null test for it first.
  bool Bool(std::string_view key, bool& out) {
    if (!Has(key)) return true;
    if (!At(key).is_boolean()) return Fail(Name(key), "expected true or false");
    out = At(key).get<bool>();
    return true;
  }

  bool Text(std::string_view key, std::u16string& out) {
    if (!Has(key)) return true;
    if (!At(key).is_string()) return Fail(Name(key), "expected a text");
    // JSON strings are UTF-8 while the simulated machine works with UTF-16 texts, hence the
    // conversion.
    out = FromUtf8(At(key).get<std::string>());
    return true;
  }

  // The caller loads out with the current setting beforehand. When the key is missing that setting
  // survives, and it is not compared with maximum.
  bool Number(std::string_view key, std::uint64_t maximum, std::uint64_t& out) {
    return Has(key) ? NumberOf(At(key), Name(key), maximum, out, error_) : true;
  }

  // Static and given a ready-made name, so that it can also read list elements and map values,
  // which are not keys of a level. It writes out only on success.
  static bool NumberOf(const Json& value, const std::string& name, std::uint64_t maximum,
                       std::uint64_t& out, std::string& error) {
    std::uint64_t number = 0;
    // Negative numbers and fractions are not unsigned JSON numbers, so they fall through to the
    // last branch and are refused.
    if (value.is_number_unsigned()) {
      number = value.get<std::uint64_t>();
    } else if (value.is_string()) {
      const std::string text = value.get<std::string>();
      // Needs at least one character after the prefix. "0x10" is read from its third character in
      // base 16 and gives 16; a bare "0x" is read as decimal, stops at the x and is refused.
      const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
      const char* first = text.data() + (hex ? 2 : 0);
      const char* last = text.data() + text.size();
      const auto [end, problem] = std::from_chars(first, last, number, hex ? 16 : 10);
      // The whole text must be consumed: "12a" stops at the a, so end differs from last. Values
      // beyond 64 bits set problem, and so does a minus sign, since the target is unsigned.
      if (problem != std::errc() || end != last || first == last) {
        error = name + ": expected a number or a \"0x...\" text";
        return false;
      }
    } else {
      error = name + ": expected a number";
      return false;
    }
    // The limit is checked before the callers narrow the number to 8, 16 or 32 bits, so their
    // casts lose nothing.
    if (number > maximum) {
      error = name + ": " + std::to_string(number) + " is out of range (at most " +
              std::to_string(maximum) + ")";
      return false;
    }
    out = number;
    return true;
  }

  // Returns false in all cases, so that a caller can report and leave in one return statement. The
  // empty name is that of the root, which is called "the description" in the message.
  bool Fail(const std::string& name, std::string_view what) {
    error_ = (name.empty() ? std::string("the description") : name) + ": " + std::string(what);
    return false;
  }

  const Json& value() const { return value_; }
  std::string& error() { return error_; }

 private:
  const Json& value_;
  std::string path_;
  std::string& error_;
};

bool ParseWindows(Level level, MachineDescription& description) {
  if (!level.IsObject({"version", "wow64", "uiLanguage", "admin", "temp", "instanceRunning",
                       "startupDirectory", "programPath", "ansiCodePage", "programFiles"})) {
    return false;
  }
  SimFactsConfig& facts = description.config.facts;
  SimFilesConfig& files = description.config.files;
  if (level.Has("version")) {
    const Json& value = level.At("version");
    unsigned major = 0, minor = 0;
    char rest = 0;
    if (!value.is_string() ||
        std::sscanf(value.get<std::string>().c_str(), "%u.%u%c", &major, &minor, &rest) != 2) {
      return level.Fail(level.Name("version"), "expected a text such as \"6.1\"");
    }
    facts.version.major = major;
    facts.version.minor = minor;
  }
  if (level.Has("wow64") && level.At("wow64").is_null()) {
    facts.isWow64.reset();
  } else {
    bool wow64 = facts.isWow64.value_or(false);
    if (!level.Bool("wow64", wow64)) return false;
    facts.isWow64 = wow64;
  }
  std::uint64_t language = facts.uiLanguage;
  if (!level.Number("uiLanguage", 0xFFFF, language)) return false;
  facts.uiLanguage = static_cast<std::uint16_t>(language);
  std::uint64_t codePage = facts.ansiCodePage;
  if (!level.Number("ansiCodePage", 0xFFFF, codePage)) return false;
  if (!IsSimulatedCodePage(static_cast<std::uint32_t>(codePage))) {
    return level.Fail(level.Name("ansiCodePage"), "not a code page the machine can have");
  }
  facts.ansiCodePage = static_cast<std::uint32_t>(codePage);
  if (!level.Bool("admin", facts.isAdmin)) return false;
  if (!level.Bool("instanceRunning", description.instanceRunning)) return false;
  std::u16string temp;
  if (!level.Text("temp", temp)) return false;
  if (level.Has("temp")) files.environment[u"TEMP"] = temp;
  if (!level.Text("startupDirectory", files.currentDirectory)) return false;
  if (level.Has("programFiles")) {
    std::u16string programFiles;
    if (!level.Text("programFiles", programFiles)) return false;
    if (programFiles.size() < 3 || programFiles[1] != u':' || programFiles[2] != u'\\') {
      return level.Fail(level.Name("programFiles"), "expected a full path from a drive letter");
    }
    files.programFiles = programFiles;
  }
  description.programPathGiven = level.Has("programPath");
  return level.Text("programPath", files.moduleFileName);
}

// Null empties freeDiskBytes, which differs from 0 bytes free. With the key missing, a set value
// is kept and an empty one becomes 0.
bool ParseDisk(Level level, MachineDescription& description) {
  if (!level.IsObject({"freeBytes"})) return false;
  if (level.Has("freeBytes") && level.At("freeBytes").is_null()) {
    description.config.facts.freeDiskBytes.reset();
    return true;
  }
  std::uint64_t bytes = description.config.facts.freeDiskBytes.value_or(0);
  // The limit is the full 64-bit range, so no number that NumberOf can read is too large here.
  if (!level.Number("freeBytes", UINT64_MAX, bytes)) return false;
  description.config.facts.freeDiskBytes = bytes;
  return true;
}

bool ParseBitLocker(Level level, MachineDescription& description) {
  if (!level.IsObject({"protection", "suspendFails"})) return false;
  DiskEncryptionConfig& config = description.config.diskEncryption;
  if (level.Has("protection")) {
    std::u16string protection;
    if (!level.Text("protection", protection)) return false;
    if (protection == u"on") {
      config.protection = sys::DriveProtection::kOn;
    } else if (protection == u"off") {
      config.protection = sys::DriveProtection::kOff;
    } else if (protection == u"absent") {
      config.protection = sys::DriveProtection::kAbsent;
    } else if (protection == u"unknown") {
      config.protection = sys::DriveProtection::kUnknown;
    } else {
      return level.Fail(level.Name("protection"),
                        "must be \"on\", \"off\", \"absent\" or \"unknown\"");
    }
  }
  return level.Bool("suspendFails", config.suspendFails);
}

// Null for the whole section empties the power status, so it is tested before IsObject, which
// would refuse null.
bool ParsePower(Level level, MachineDescription& description) {
  if (level.value().is_null()) {
    description.config.facts.power.reset();
    return true;
  }
  if (!level.IsObject({"acLine", "batteryPercent"})) return false;
  // Works on a copy that starts from the configured status, or from a default one if there is
  // none. The copy is stored at the end, so a refused value leaves the configuration as it was.
  sys::PowerStatus power = description.config.facts.power.value_or(sys::PowerStatus{});
  std::uint64_t acLine = power.acLineStatus, battery = power.batteryLifePercent;
  if (!level.Number("acLine", 255, acLine)) return false;
  if (acLine != 0 && acLine != 1 && acLine != 255) {
    return level.Fail(level.Name("acLine"), "expected 0, 1 or 255");
  }
  if (!level.Number("batteryPercent", 255, battery)) return false;
  // Closes the gap that the limit of 255 leaves open: 100 and 255 pass, 101 to 254 do not.
  if (battery > 100 && battery != 255) {
    return level.Fail(level.Name("batteryPercent"), "expected 0 to 100, or 255 for none");
  }
  power.acLineStatus = static_cast<std::uint8_t>(acLine);
  power.batteryLifePercent = static_cast<std::uint8_t>(battery);
  description.config.facts.power = power;
  return true;
}

// Answers may be written as numbers or as number texts, from 0 to 7. Their order in the list is
// the order in which they are added to messageBoxAnswers.
bool ParseMessageBoxes(Level level, MachineDescription& description) {
  if (!level.IsObject({"answers", "defaultAnswer"})) return false;
  if (level.Has("answers")) {
    const Json& answers = level.At("answers");
    if (!answers.is_array()) return level.Fail(level.Name("answers"), "expected a list");
    for (std::size_t index = 0; index < answers.size(); ++index) {
      std::uint64_t answer = 0;
      if (!Level::NumberOf(answers[index],
                           level.Name("answers") + "[" + std::to_string(index) + "]", 7, answer,
                           level.error())) {
        return false;
      }
      description.messageBoxAnswers.push_back(static_cast<int>(answer));
    }
  }
  // The optional is set just when the key is present, so that ApplyMachineDescription can tell a
  // default answer of 0 from none given.
  if (level.Has("defaultAnswer")) {
    std::uint64_t answer = 0;
    if (!level.Number("defaultAnswer", 7, answer)) return false;
    description.defaultAnswer = static_cast<int>(answer);
  }
  return true;
}

// Reads exitCode as the general code and exitCodes as a map from tool name to code. Names in the
// two lists are added to those already configured, while a code for a tool already in the map
// replaces the old one.
bool ParseTools(Level level, MachineDescription& description) {
  if (!level.IsObject(
          {"exitCode", "exitCodes", "cannotStart", "exitCodeUnreadable", "flashApplies"})) {
    return false;
  }
  if (!level.Bool("flashApplies", description.flashApplies)) return false;
  SimProcessesConfig& processes = description.config.processes;
  // Both lists have the same form, so one loop pairs each key with the vector that it fills. A new
  // list of this kind needs a pair here and its key in IsObject above.
  for (const auto& [key, names] :
       {std::pair<const char*, std::vector<std::u16string>*>{"cannotStart", &processes.cannotStart},
        {"exitCodeUnreadable", &processes.exitCodeUnreadable}}) {
    if (!level.Has(key)) continue;
    const Json& list = level.At(key);
    if (!list.is_array()) return level.Fail(level.Name(key), "expected a list of tool names");
    for (const Json& name : list) {
      if (!name.is_string()) return level.Fail(level.Name(key), "expected a list of tool names");
      names->push_back(FromUtf8(name.get<std::string>()));
    }
  }
  std::uint64_t code = processes.exitCode;
  if (!level.Number("exitCode", UINT32_MAX, code)) return false;
  processes.exitCode = static_cast<std::uint32_t>(code);
  if (level.Has("exitCodes")) {
    const Json& codes = level.At("exitCodes");
    if (!codes.is_object()) return level.Fail(level.Name("exitCodes"), "expected an object");
    for (const auto& [tool, value] : codes.items()) {
      std::uint64_t toolCode = 0;
      // A tool name is data and not a fixed key, so IsObject cannot check it; the value is read
      // under a name built by hand, such as "tools.exitCodes." followed by the tool.
      if (!Level::NumberOf(value, level.Name("exitCodes") + "." + tool, UINT32_MAX, toolCode,
                           level.error())) {
        return false;
      }
      processes.exitCodes[FromUtf8(tool)] = static_cast<std::uint32_t>(toolCode);
    }
  }
  return true;
}

// One of three ways to set the SMBIOS table, next to ParseRawSmbios and ParseSmbiosFile. All three
// mark it reachable and clear the form they do not fill, so that description and rawTable are not
// both set afterwards. Null makes the table unreachable and leaves the rest alone.
bool ParseSmbios(Level level, MachineDescription& description) {
  SmbiosConfig& smbios = description.config.smbios;
  if (level.value().is_null()) {
    smbios.reachable = false;
    return true;
  }
  if (!level.IsObject({"biosVendor", "biosVersion", "biosReleaseDate", "productName",
                       "enclosureType", "processorManufacturer", "oemStrings"})) {
    return false;
  }
  // Starts from a fresh table and not from the configured one, so a missing key means the default
  // of SmbiosDescription and never an earlier value.
  SmbiosDescription table;
  // Stands in for Level::Text because these fields stay UTF-8 and are optional: an empty text is
  // stored as a present string, while a missing key leaves the field unset.
  const auto text = [&level](std::string_view key, std::optional<std::string>& out) {
    if (!level.Has(key)) return true;
    if (!level.At(key).is_string()) return level.Fail(level.Name(key), "expected a text");
    out = level.At(key).get<std::string>();
    return true;
  };
  if (!text("biosVendor", table.biosVendor) || !text("biosVersion", table.biosVersion) ||
      !text("biosReleaseDate", table.biosReleaseDate) || !text("productName", table.productName) ||
      !text("processorManufacturer", table.processorManufacturer)) {
    return false;
  }
  if (level.Has("enclosureType")) {
    std::uint64_t enclosure = 0;
    if (!level.Number("enclosureType", 0xFF, enclosure)) return false;
    table.enclosureType = static_cast<std::uint8_t>(enclosure);
  }
  if (level.Has("oemStrings")) {
    const Json& strings = level.At("oemStrings");
    if (!strings.is_array()) return level.Fail(level.Name("oemStrings"), "expected a list");
    // Creates the list before filling it, so "oemStrings": [] gives a present but empty list,
    // unlike a missing key.
    table.oemStrings.emplace();
    for (std::size_t index = 0; index < strings.size(); ++index) {
      if (!strings[index].is_string()) {
        return level.Fail(level.Name("oemStrings") + "[" + std::to_string(index) + "]",
                          "expected a text");
      }
      table.oemStrings->push_back(strings[index].get<std::string>());
    }
  }
  smbios.reachable = true;
  smbios.rawTable.reset();
  smbios.description = std::move(table);
  return true;
}

// Receives the top level, since the value is a plain text and not a section. The name in its
// errors is therefore just "smbiosHex".
bool ParseRawSmbios(Level level, const Json& value, MachineDescription& description) {
  if (!value.is_string()) return level.Fail("smbiosHex", "expected a text of hex digits");
  auto bytes = ParseSmbiosHex(value.get<std::string>());
  if (!bytes) return level.Fail("smbiosHex", "expected pairs of hex digits");
  description.config.smbios.reachable = true;
  description.config.smbios.description.reset();
  description.config.smbios.rawTable = std::move(bytes);
  return true;
}

bool ParseSmbiosFile(Level level, const Json& value, const std::filesystem::path& folder,
                     MachineDescription& description) {
  if (!value.is_string() || value.get<std::string>().empty()) {
    return level.Fail("smbiosFile", "expected a file name");
  }
  // A relative name is joined to folder. An absolute one replaces folder, as the path operator
  // does by definition.
  const std::filesystem::path path = folder / value.get<std::string>();
  std::error_code ec;
  // The error_code form does not throw, so a missing file or a directory ends in the "cannot read"
  // message and not in an exception.
  auto bytes = std::filesystem::is_regular_file(path, ec) ? ReadSmbiosTableFile(path.string())
                                                          : std::nullopt;
  if (!bytes) return level.Fail("smbiosFile", "cannot read " + path.string());
  description.config.smbios.reachable = true;
  description.config.smbios.description.reset();
  description.config.smbios.rawTable = std::move(bytes);
  return true;
}

bool ParseEmbeddedController(Level level, MachineDescription& description) {
  if (!level.IsObject({"kind", "answers", "ene3930ReadyAfterReads", "ene3930InUpdateMode",
                       "kbcPendingOutput"})) {
    return false;
  }
  EmbeddedControllerDescription& controller = description.config.hardware.embeddedController;
  if (level.Has("kind")) {
    static constexpr std::pair<std::string_view, std::uint32_t> kKinds[] = {
        {"smsc", 0}, {"ene-kb9010", 1}, {"ene-kb3930", 2}, {"renesas", 3}, {"none", 4}};
    const Json& value = level.At("kind");
    controller.kind.reset();
    for (const auto& [name, kind] : kKinds) {
      if (value.is_string() && value.get<std::string>() == name) controller.kind = kind;
    }
    if (!controller.kind) {
      return level.Fail(
          level.Name("kind"),
          "expected \"smsc\", \"ene-kb9010\", \"ene-kb3930\", \"renesas\" or \"none\"");
    }
  }
  const auto poll = [&level](std::string_view key, std::optional<std::uint32_t>& out,
                             bool boolean) {
    if (!level.Has(key)) return true;
    const Json& value = level.At(key);
    if (boolean && value.is_boolean()) {
      out = value.get<bool>() ? std::optional<std::uint32_t>(1) : std::nullopt;
      return true;
    }
    if (!boolean && value.is_null()) {
      out.reset();
      return true;
    }
    std::uint64_t number = 0;
    if (!Level::NumberOf(value, level.Name(key), UINT32_MAX, number, level.error())) return false;
    if (number == 0) return level.Fail(level.Name(key), "counts from 1");
    out = static_cast<std::uint32_t>(number);
    return true;
  };
  if (!poll("answers", controller.answersAtPoll, true) ||
      !poll("ene3930ReadyAfterReads", controller.ene3930ReadyAfterReads, false) ||
      !level.Bool("ene3930InUpdateMode", controller.ene3930InUpdateMode)) {
    return false;
  }
  if (level.Has("kbcPendingOutput")) {
    const Json& pending = level.At("kbcPendingOutput");
    if (pending.is_null()) {
      controller.kbcPendingOutput.reset();
      return true;
    }
    Level output(pending, level.Name("kbcPendingOutput"), level.error());
    if (!output.IsObject({"source", "byte"})) return false;
    EmbeddedControllerDescription::PendingOutput waiting;
    std::u16string source = u"keyboard";
    if (!output.Text("source", source)) return false;
    if (source != u"keyboard" && source != u"mouse") {
      return output.Fail(output.Name("source"), "expected \"keyboard\" or \"mouse\"");
    }
    waiting.fromMouse = source == u"mouse";
    std::uint64_t byte = 0;
    if (!output.Number("byte", 0xFF, byte)) return false;
    waiting.byte = static_cast<std::uint8_t>(byte);
    controller.kbcPendingOutput = waiting;
  }
  return true;
}

bool ParseDriver(Level level, MachineDescription& description) {
  if (!level.IsObject({"starts", "deviceGrantees"})) return false;
  bool starts = true;
  if (!level.Bool("starts", starts)) return false;
  // A driver that refuses to load refuses every start.
  description.config.hardware.driverFaults.startFailures = starts ? 0 : UINT32_MAX;
  if (!level.Has("deviceGrantees")) return true;
  auto& grantees = description.config.hardware.driverFaults.deviceGrantees;
  const Json& list = level.At("deviceGrantees");
  if (list.is_null()) {
    grantees.reset();
    return true;
  }
  if (!list.is_array()) return level.Fail(level.Name("deviceGrantees"), "expected a list or null");
  grantees.emplace();
  for (std::size_t index = 0; index < list.size(); ++index) {
    if (!list[index].is_string()) {
      return level.Fail(level.Name("deviceGrantees[" + std::to_string(index) + "]"),
                        "expected a text");
    }
    grantees->push_back(FromUtf8(list[index].get<std::string>()));
  }
  return true;
}

// Adds regions to those already configured; it does not clear them first, unlike ParseDevices. A
// region is stored once all its keys have passed.
bool ParsePhysicalMemory(Level level, MachineDescription& description) {
  if (!level.value().is_array()) return level.Fail("physicalMemory", "expected a list");
  for (std::size_t index = 0; index < level.value().size(); ++index) {
    Level region(level.value()[index], "physicalMemory[" + std::to_string(index) + "]",
                 level.error());
    if (!region.IsObject({"address", "ascii", "hex"})) return false;
    MemoryRegion memory;
    // Number accepts a missing key, so a required one needs this test of its own.
    if (!region.Has("address")) return region.Fail(region.Name("address"), "is required");
    if (!region.Number("address", UINT32_MAX, memory.address)) return false;
    // Equal results mean that both keys or neither were given, and either case is refused.
    if (region.Has("ascii") == region.Has("hex")) {
      return region.Fail(region.Name("ascii"), "give either ascii or hex");
    }
    if (region.Has("ascii")) {
      if (!region.At("ascii").is_string())
        return region.Fail(region.Name("ascii"), "expected a text");
      const std::string text = region.At("ascii").get<std::string>();
      // Copies the bytes of the string as they are, without a terminating zero: "AB" gives the two
      // bytes 41 and 42 in hex.
      memory.bytes.assign(text.begin(), text.end());
    } else {
      const Json& hex = region.At("hex");
      auto bytes = hex.is_string() ? ParseSmbiosHex(hex.get<std::string>()) : std::nullopt;
      if (!bytes) return region.Fail(region.Name("hex"), "expected pairs of hex digits");
      memory.bytes = std::move(*bytes);
    }
    description.config.hardware.physicalMemory.push_back(std::move(memory));
  }
  return true;
}

// Null for the section restores the defaults of QabiDescription. Inside the section, null has a
// meaning per key: no WMI interface, or no password. A missing key keeps the current setting.
bool ParseQabi(Level level, MachineDescription& description) {
  QabiDescription& qabi = description.config.hardware.qabi;
  if (level.value().is_null()) {
    qabi = QabiDescription{};
    return true;
  }
  if (!level.IsObject({"interface", "password", "bufferAddress", "probeAnswer"})) return false;
  if (level.Has("interface")) {
    const Json& value = level.At("interface");
    // Comparing a JSON value of another type with the text gives unequal and does not throw, so
    // numbers and objects are refused here too.
    if (!value.is_null() && value != "wmi") {
      return level.Fail(level.Name("interface"), "expected \"wmi\" or null");
    }
    qabi.wmi = !value.is_null();
  }
  if (level.Has("password")) {
    const Json& value = level.At("password");
    if (value.is_null()) {
      qabi.password.reset();
    } else {
      std::u16string password;
      if (!level.Text("password", password)) return false;
      qabi.password = std::move(password);
    }
  }
  std::uint64_t address = qabi.bufferAddress;
  if (!level.Number("bufferAddress", UINT32_MAX, address)) return false;
  qabi.bufferAddress = static_cast<std::uint32_t>(address);
  if (level.Has("probeAnswer")) {
    const Json& value = level.At("probeAnswer");
    auto bytes = value.is_string() ? ParseSmbiosHex(value.get<std::string>()) : std::nullopt;
    // The size must match exactly, because the copy below writes into a fixed-size array.
    if (!bytes || bytes->size() != qabi.probeAnswer.size()) {
      return level.Fail(level.Name("probeAnswer"), "expected two bytes in hex, such as \"5651\"");
    }
    std::copy(bytes->begin(), bytes->end(), qabi.probeAnswer.begin());
  }
  return true;
}

bool ParseDevices(Level level, MachineDescription& description) {
  if (!level.value().is_array()) return level.Fail("devices", "expected a list");
  std::vector<DeviceDescription>& devices = description.config.hardware.devices;
  // The list replaces the configured devices, so an empty list describes a machine without any.
  // The entries before a bad one stay in place when parsing fails.
  devices.clear();
  for (std::size_t index = 0; index < level.value().size(); ++index) {
    Level entry(level.value()[index], "devices[" + std::to_string(index) + "]", level.error());
    if (!entry.IsObject({"class", "disableable", "problem", "enabled"})) return false;
    // Keys missing from an entry keep the defaults of DeviceDescription, apart from problem, which
    // becomes 0.
    DeviceDescription device;
    std::uint64_t problem = 0;
    if (!entry.Text("class", device.setupClass) || !entry.Bool("disableable", device.disableable) ||
        !entry.Number("problem", UINT32_MAX, problem) || !entry.Bool("enabled", device.enabled)) {
      return false;
    }
    device.problem = static_cast<std::uint32_t>(problem);
    devices.push_back(std::move(device));
  }
  return true;
}

// Replaces the configured signers, so an empty list leaves none.
bool ParseTrustedSigners(Level level, MachineDescription& description) {
  if (!level.value().is_array()) return level.Fail("trustedSigners", "expected a list");
  std::vector<std::u16string>& signers = description.config.signature.trustedSigners;
  signers.clear();
  for (std::size_t index = 0; index < level.value().size(); ++index) {
    if (!level.value()[index].is_string()) {
      return level.Fail("trustedSigners[" + std::to_string(index) + "]", "expected a text");
    }
    signers.push_back(FromUtf8(level.value()[index].get<std::string>()));
  }
  return true;
}

// Named objects other processes made before the program starts, such as a user's squat.
bool ParseNamedObjects(Level level, MachineDescription& description) {
  if (!level.value().is_array()) return level.Fail("namedObjects", "expected a list");
  description.namedObjects.clear();
  for (std::size_t index = 0; index < level.value().size(); ++index) {
    Level entry(level.value()[index], "namedObjects[" + std::to_string(index) + "]", level.error());
    if (!entry.IsObject({"name", "kind", "count", "owner", "deniesOthers"})) return false;
    PlantedObject object;
    std::u16string kind = u"mutex";
    std::u16string owner = u"Administrators";
    std::uint64_t count = 1;
    if (!entry.Text("name", object.name) || !entry.Text("kind", kind) ||
        !entry.Number("count", 1, count) || !entry.Text("owner", owner) ||
        !entry.Bool("deniesOthers", object.deniesOthers)) {
      return false;
    }
    if (object.name.empty()) return entry.Fail(entry.Name("name"), "expected a name");
    if (kind != u"mutex" && kind != u"semaphore") {
      return entry.Fail(entry.Name("kind"), "expected \"mutex\" or \"semaphore\"");
    }
    object.kind = kind == u"mutex" ? SimObjectKind::kMutex : SimObjectKind::kSemaphore;
    if (owner == u"Administrators") {
      object.owner = SimOwner::kAdministrators;
    } else if (owner == u"SYSTEM") {
      object.owner = SimOwner::kSystem;
    } else if (owner == u"user") {
      object.owner = SimOwner::kUser;
    } else {
      return entry.Fail(entry.Name("owner"), "expected \"Administrators\", \"SYSTEM\" or \"user\"");
    }
    object.count = static_cast<std::int32_t>(count);
    description.namedObjects.push_back(std::move(object));
  }
  return true;
}

// The machine policy that IT staff set in the registry.
bool ParsePolicy(Level level, MachineDescription& description) {
  if (!level.IsObject({"requireTrustedSignature"})) return false;
  if (!level.Has("requireTrustedSignature")) return true;
  bool required = false;
  if (!level.Bool("requireTrustedSignature", required)) return false;
  description.config.signature.policy = {0, sys::kRegistryDword, 4, required ? 1u : 0u};
  return true;
}

}  // namespace

bool ParseMachineDescription(std::string_view jsonText, MachineDescription& description,
                             std::string& error, const std::filesystem::path& folder) {
  const Json root = Json::parse(jsonText, nullptr, false);
  if (root.is_discarded()) {
    error = "not valid JSON";
    return false;
  }
  Level top(root, "", error);
  if (!top.IsObject({"windows", "disk", "power", "smbios", "smbiosHex", "smbiosFile",
                     "physicalMemory", "embeddedController", "driver", "devices", "autoOn", "tools",
                     "messageBoxes", "trustedSigners", "policy", "bitlocker", "qabi",
                     "namedObjects"})) {
    return false;
  }
  // Without windows.temp the machine has no "TEMP", as on a machine whose profile lacks it.
  description.config.files.environment.erase(u"TEMP");
  if (top.Has("windows") &&
      !ParseWindows(Level(top.At("windows"), "windows", error), description)) {
    return false;
  }
  if (top.Has("disk") && !ParseDisk(Level(top.At("disk"), "disk", error), description)) {
    return false;
  }
  if (top.Has("power") && !ParsePower(Level(top.At("power"), "power", error), description)) {
    return false;
  }
  if (top.Has("smbios") + top.Has("smbiosHex") + top.Has("smbiosFile") > 1) {
    return top.Fail(top.Has("smbiosFile") ? "smbiosFile" : "smbiosHex",
                    "give one of smbios, smbiosHex and smbiosFile");
  }
  if (top.Has("smbios") && !ParseSmbios(Level(top.At("smbios"), "smbios", error), description)) {
    return false;
  }
  if (top.Has("smbiosHex") && !ParseRawSmbios(top, top.At("smbiosHex"), description)) {
    return false;
  }
  if (top.Has("smbiosFile") && !ParseSmbiosFile(top, top.At("smbiosFile"), folder, description)) {
    return false;
  }
  if (top.Has("physicalMemory") &&
      !ParsePhysicalMemory(Level(top.At("physicalMemory"), "physicalMemory", error), description)) {
    return false;
  }
  if (top.Has("embeddedController") &&
      !ParseEmbeddedController(Level(top.At("embeddedController"), "embeddedController", error),
                               description)) {
    return false;
  }
  if (top.Has("driver") && !ParseDriver(Level(top.At("driver"), "driver", error), description)) {
    return false;
  }
  if (top.Has("devices") &&
      !ParseDevices(Level(top.At("devices"), "devices", error), description)) {
    return false;
  }
  if (top.Has("qabi") && !ParseQabi(Level(top.At("qabi"), "qabi", error), description)) {
    return false;
  }
  if (!top.Bool("autoOn", description.config.facts.autoOn)) return false;
  if (top.Has("bitlocker") &&
      !ParseBitLocker(Level(top.At("bitlocker"), "bitlocker", error), description)) {
    return false;
  }
  if (top.Has("tools") && !ParseTools(Level(top.At("tools"), "tools", error), description)) {
    return false;
  }
  if (top.Has("messageBoxes") &&
      !ParseMessageBoxes(Level(top.At("messageBoxes"), "messageBoxes", error), description)) {
    return false;
  }
  if (top.Has("trustedSigners") &&
      !ParseTrustedSigners(Level(top.At("trustedSigners"), "trustedSigners", error), description)) {
    return false;
  }
  if (top.Has("policy") && !ParsePolicy(Level(top.At("policy"), "policy", error), description)) {
    return false;
  }
  if (top.Has("namedObjects") &&
      !ParseNamedObjects(Level(top.At("namedObjects"), "namedObjects", error), description)) {
    return false;
  }
  return true;
}

void ApplyMachineDescription(const MachineDescription& description, SimMachine& machine) {
  if (description.instanceRunning) {
    machine.sync.HoldMutexElsewhere(u"Global\\QVL BIOS UPDATE TOOL");
  }
  for (const PlantedObject& object : description.namedObjects) machine.sync.Plant(object);
  if (!description.messageBoxAnswers.empty()) {
    machine.messageBoxes.Script(description.messageBoxAnswers);
  }
  if (description.defaultAnswer) machine.messageBoxes.SetDefaultAnswer(*description.defaultAnswer);
}

}  // namespace tarvolin::sim
