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

// The scheduler's root folder, connected on the local machine; null when it cannot be had.
bool ConnectRoot(Com<ITaskService>& service, Com<ITaskFolder>& root) {
  if (FAILED(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                              reinterpret_cast<void**>(service.Out())))) {
    return false;
  }
  Variant server, user, domain, password;
  if (FAILED(service->Connect(*server.get(), *user.get(), *domain.get(), *password.get()))) {
    return false;
  }
  const Bstr path(L"\\");
  return SUCCEEDED(service->GetFolder(path.get(), root.Out()));
}

bool Describe(ITaskDefinition& definition, const std::wstring& program,
              const std::wstring& arguments) {
  Com<IPrincipal> principal;
  const Bstr account(kSystemAccount);
  if (FAILED(definition.get_Principal(principal.Out())) ||
      FAILED(principal->put_UserId(account.get())) ||
      FAILED(principal->put_LogonType(TASK_LOGON_SERVICE_ACCOUNT)) ||
      FAILED(principal->put_RunLevel(TASK_RUNLEVEL_HIGHEST))) {
    return false;
  }
  Com<ITriggerCollection> triggers;
  Com<ITrigger> trigger;
  if (FAILED(definition.get_Triggers(triggers.Out())) ||
      FAILED(triggers->Create(TASK_TRIGGER_BOOT, trigger.Out()))) {
    return false;
  }
  Com<IActionCollection> actions;
  Com<IAction> action;
  Com<IExecAction> exec;
  const Bstr path(program.c_str());
  const Bstr parameters(arguments.c_str());
  return SUCCEEDED(definition.get_Actions(actions.Out())) &&
         SUCCEEDED(actions->Create(TASK_ACTION_EXEC, action.Out())) &&
         SUCCEEDED(action->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(exec.Out()))) &&
         SUCCEEDED(exec->put_Path(path.get())) && SUCCEEDED(exec->put_Arguments(parameters.get()));
}

}  // namespace

bool ScheduledTasks::RegisterStartupTask(std::u16string_view name, std::u16string_view program,
                                         std::u16string_view arguments) {
  const ComScope com;
  if (!com.usable()) return false;
  Com<ITaskService> service;
  Com<ITaskFolder> root;
  if (!ConnectRoot(service, root)) return false;
  Com<ITaskDefinition> definition;
  if (FAILED(service->NewTask(0, definition.Out())) ||
      !Describe(*definition.get(), Wide(program), Wide(arguments))) {
    return false;
  }
  const Bstr taskName(Wide(name).c_str());
  Variant user, password, sddl;
  user.get()->vt = VT_BSTR;
  user.get()->bstrVal = SysAllocString(kSystemAccount);
  Com<IRegisteredTask> registered;
  return SUCCEEDED(root->RegisterTaskDefinition(
      taskName.get(), definition.get(), TASK_CREATE_OR_UPDATE, *user.get(), *password.get(),
      TASK_LOGON_SERVICE_ACCOUNT, *sddl.get(), registered.Out()));
}

bool ScheduledTasks::DeleteTask(std::u16string_view name) {
  const ComScope com;
  if (!com.usable()) return false;
  Com<ITaskService> service;
  Com<ITaskFolder> root;
  if (!ConnectRoot(service, root)) return false;
  const Bstr taskName(Wide(name).c_str());
  const HRESULT result = root->DeleteTask(taskName.get(), 0);
  return SUCCEEDED(result) || result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

}  // namespace tarvolin::win
