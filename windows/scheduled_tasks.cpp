#include "windows/scheduled_tasks.h"

// clang-format off
#include <windows.h>
#include <taskschd.h>
// clang-format on

#include <string>

#include "windows/com.h"
#include "windows/wide.h"

namespace tarvolin::win {
namespace {

constexpr const wchar_t* kSystemAccount = L"S-1-5-18";
// Full access for Administrators and SYSTEM, nothing for anyone else, nothing inherited.
constexpr const wchar_t* kTaskSecurity = L"D:P(A;;FA;;;BA)(A;;FA;;;SY)";

// The scheduler's root folder, connected on the local machine; null when it cannot be had.
bool ConnectRoot(Com<ITaskService>& service, Com<ITaskFolder>& root) {
  // COM must already be usable on this thread, which is why callers check their ComScope first.
  if (FAILED(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                              reinterpret_cast<void**>(service.Out())))) {
    return false;
  }
  // Empty variants mean the local machine and the identity of the calling process.
  Variant server, user, domain, password;
  if (FAILED(service->Connect(*server.get(), *user.get(), *domain.get(), *password.get()))) {
    return false;
  }
  const Bstr path(L"\\");
  return SUCCEEDED(service->GetFolder(path.get(), root.Out()));
}

// Each source character is handled once, so an ampersand that was just added is not escaped again:
// a&b<c becomes a&amp;b&lt;c.
std::wstring XmlEscaped(std::wstring_view text) {
  std::wstring escaped;
  for (const wchar_t c : text) {
    switch (c) {
      case L'&':
        escaped += L"&amp;";
        break;
      case L'<':
        escaped += L"&lt;";
        break;
      case L'>':
        escaped += L"&gt;";
        break;
      case L'"':
        escaped += L"&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace

// The task as the scheduler's XML: at system start, as SYSTEM with the highest rights, one
// program, readable and changeable by Administrators and SYSTEM alone (also given at the
// registration, which wins). The XML form is what every version of the scheduler accepts alike.
std::wstring StartupTaskXml(std::wstring_view program, std::wstring_view arguments) {
  return LR"(<?xml version="1.0" encoding="UTF-16"?>
<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">
  <RegistrationInfo><SecurityDescriptor>)" +
         std::wstring(kTaskSecurity) +
         LR"(</SecurityDescriptor></RegistrationInfo>
  <Triggers><BootTrigger><Enabled>true</Enabled></BootTrigger></Triggers>
  <Principals><Principal id="Author"><UserId>)" +
         std::wstring(kSystemAccount) +
         LR"(</UserId><RunLevel>HighestAvailable</RunLevel></Principal></Principals>
  <Settings><DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries><StopIfGoingOnBatteries>false</StopIfGoingOnBatteries><Enabled>true</Enabled></Settings>
  <Actions Context="Author"><Exec><Command>)" +
         XmlEscaped(L"\"" + std::wstring(program) + L"\"") + L"</Command><Arguments>" +
         XmlEscaped(arguments) + L"</Arguments></Exec></Actions>\n</Task>\n";
}

bool ScheduledTasks::RegisterStartupTask(std::u16string_view name, std::u16string_view program,
                                         std::u16string_view arguments) {
  // A relative program would be looked up at the start, as SYSTEM, wherever the scheduler looks.
  const bool absolute = program.size() > 3 && program[1] == u':' && program[2] == u'\\';
  if (!absolute || program.find(u'"') != std::u16string_view::npos) return false;
  const ComScope com;
  if (!com.usable()) return false;
  Com<ITaskService> service;
  Com<ITaskFolder> root;
  if (!ConnectRoot(service, root)) return false;
  const Bstr taskName(Wide(name).c_str());
  const Bstr xml(StartupTaskXml(Wide(program), Wide(arguments)).c_str());
  Variant user, password, sddl;
  sddl.get()->vt = VT_BSTR;
  sddl.get()->bstrVal = SysAllocString(kTaskSecurity);
  if (sddl.get()->bstrVal == nullptr) return false;
  Com<IRegisteredTask> registered;
  // TASK_CREATE fails when a task of the name exists, so another's task is never updated.
  return SUCCEEDED(root->RegisterTask(taskName.get(), xml.get(), TASK_CREATE, *user.get(),
                                      *password.get(), TASK_LOGON_SERVICE_ACCOUNT, *sddl.get(),
                                      registered.Out()));
}

bool ScheduledTasks::DeleteTask(std::u16string_view name) {
  const ComScope com;
  if (!com.usable()) return false;
  Com<ITaskService> service;
  Com<ITaskFolder> root;
  if (!ConnectRoot(service, root)) return false;
  const Bstr taskName(Wide(name).c_str());
  const HRESULT result = root->DeleteTask(taskName.get(), 0);
  // A task that is already gone counts as deleted, so the call can be repeated.
  return SUCCEEDED(result) || result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

}  // namespace tarvolin::win
