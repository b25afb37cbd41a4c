#pragma once
// The simulated machine: owns the recorder and every simulated component and hands them out as
// one sys::System. A component is one member here and one line in System().

#include <filesystem>
#include <optional>

#include "simulated/recorder.h"
#include "simulated/sim_digest.h"
#include "simulated/sim_disk_encryption.h"
#include "simulated/sim_files.h"
#include "simulated/sim_hardware.h"
#include "simulated/sim_processes.h"
#include "simulated/sim_signature.h"
#include "simulated/sim_smbios.h"
#include "simulated/sim_status_window.h"
#include "simulated/sim_system.h"
#include "simulated/sim_tasks.h"
#include "simulated/sim_xml.h"
#include "system/system.h"

namespace tarvolin::sim {

struct SimMachineConfig {
  // Sandbox folder of the drives; empty: a fresh temporary folder, removed with the machine.
  std::filesystem::path root;
  SimFilesConfig files;
  SimFactsConfig facts;
  SimProcessesConfig processes;
  SmbiosConfig smbios;
  HardwareDescription hardware;
  SignatureConfig signature;
  DiskEncryptionConfig diskEncryption;
};

class SimMachine {
 public:
  explicit SimMachine(SimMachineConfig config = {});
  ~SimMachine();
  SimMachine(const SimMachine&) = delete;
  SimMachine& operator=(const SimMachine&) = delete;

  sys::System System();

  Recorder recorder;
  const std::filesystem::path root;  // the sandbox holding the drives
  SimFileSystem files;
  SimFacts facts;
  SimClock clock;
  SimSync sync;
  SimMessageBoxes messageBoxes;
  SimShutdown shutdown;
  SimProcesses processes;
  SimSmbiosSource smbios;
  SimStringResources resources;
  SimHardware hardware;
  SimPackageTrust trust;
  SimDiskEncryption diskEncryption;
  SimXmlDocuments xml{files, recorder};
  SimScheduledTasks tasks{facts};
  SimRegistry registry{facts};
  SimStatusWindow statusWindow{recorder};
  SimDigests digests;

 private:
  bool removeRoot_;
};

}  // namespace tarvolin::sim
