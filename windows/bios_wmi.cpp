/*
 * Opens a WMI session over COM, sends a byte block to a firmware method and collects the answer.
 * Connecting starts COM on the thread, reaches the namespace and checks that the class exists; the
 * resulting object then owns the session. Each call queries the instances, runs the method on the
 * first and copies the returned bytes out. The call record shows how far it got: query status,
 * instance count, whether the method ran, its status, then the answer.
 */
#include "windows/bios_wmi.h"

#include <objbase.h>
#include <oleauto.h>
#include <wbemcli.h>
#include <windows.h>

#include <algorithm>

#include "windows/com.h"

namespace tarvolin::win {
namespace {

// Takes over one reference to each interface without adding its own. With endCom set it has to be
// destroyed on the thread that connected, because CoUninitialize acts on the calling thread.
class Connection : public sys::AcpiMethodConnection {
 public:
  Connection(IWbemLocator* locator, IWbemServices* services, bool endCom)
      : locator_(locator), services_(services), endCom_(endCom) {}
  ~Connection() override {
    services_->Release();
    locator_->Release();
    // Comes last, since the interfaces must be released while COM is still running on the thread.
    if (endCom_) CoUninitialize();
  }

  sys::AcpiMethodCall CallQabiFunction(std::span<const std::uint8_t> block) override {
    sys::AcpiMethodCall call;
    Com<IEnumWbemClassObject> instances;
    const Bstr language(L"WQL"), query(L"SELECT * FROM WmiAcpiMethod");
    call.queryStatus =
        services_->ExecQuery(language, query, WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY,
                             nullptr, instances.Out());
    if (FAILED(call.queryStatus) || !instances) {
      // Success without an enumerator is recorded as a failure, so queryStatus alone tells whether
      // the query was usable.
      if (SUCCEEDED(call.queryStatus)) call.queryStatus = E_FAIL;
      return call;
    }
    for (;;) {
      Com<IWbemClassObject> instance;
      ULONG returned = 0;
      const HRESULT next =
          instances->Next(static_cast<LONG>(WBEM_INFINITE), 1, instance.Out(), &returned);
      // The end of the list is a success code with returned at 0, so FAILED alone would not end
      // the loop.
      if (FAILED(next) || returned == 0 || !instance) break;
      // Instances are all counted but only the first is called: with two, instances ends at 2 and
      // the method is tried once.
      if (++call.instances == 1) CallOn(instance.get(), block, call);
    }
    return call;
  }

 private:
  // Any step before the method itself that fails leaves the call not run.
  void CallOn(IWbemClassObject* instance, std::span<const std::uint8_t> block,
              sys::AcpiMethodCall& call) {
    const Bstr className(L"WmiAcpiMethod"), methodName(L"CallQabiFunction"),
        bufferName(L"DataBuffer");
    Com<IWbemClassObject> methodClass, inputClass, input, bufferClass, buffer;
    // The parameter objects are spawned from class definitions: the input signature comes from the
    // method's class, and the block travels inside a separate DataBuffer object. GetMethod can
    // succeed without giving an input signature, hence the null test.
    if (FAILED(services_->GetObject(className, 0, nullptr, methodClass.Out(), nullptr)) ||
        FAILED(methodClass->GetMethod(L"CallQabiFunction", 0, inputClass.Out(), nullptr)) ||
        !inputClass || FAILED(inputClass->SpawnInstance(0, input.Out())) ||
        FAILED(services_->GetObject(bufferName, 0, nullptr, bufferClass.Out(), nullptr)) ||
        FAILED(bufferClass->SpawnInstance(0, buffer.Out()))) {
      return;
    }

    Variant bytes;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(block.size()));
    if (!array) return;
    (*bytes).vt = VT_ARRAY | VT_UI1;
    (*bytes).parray = array;
    // The Variant already owns the array, so a return from here on frees it through the
    // destructor.
    for (LONG i = 0; i < static_cast<LONG>(block.size()); ++i) {
      std::uint8_t value = block[static_cast<std::size_t>(i)];
      if (FAILED(SafeArrayPutElement(array, &i, &value))) return;
    }
    if (FAILED(buffer->Put(L"Bytes", 0, bytes.get(), 0))) return;

    Variant inData;
    (*inData).vt = VT_UNKNOWN;
    (*inData).punkVal = buffer.get();
    buffer->AddRef();  // the variant holds its own reference
    if (FAILED(input->Put(L"inData", 0, inData.get(), CIM_OBJECT))) return;

    Variant path;
    // ExecMethod addresses its target by object path, and __PATH holds the path of this instance.
    if (FAILED(instance->Get(L"__PATH", 0, path.get(), nullptr, nullptr)) ||
        (*path).vt != VT_BSTR) {
      return;
    }
    Com<IWbemClassObject> output;
    // Set before the call, so a method that fails is told apart from one that was not reached.
    call.methodRun = true;
    call.methodStatus = services_->ExecMethod((*path).bstrVal, methodName, 0, nullptr, input.get(),
                                              output.Out(), nullptr);
    if (FAILED(call.methodStatus) || !output) {
      if (SUCCEEDED(call.methodStatus)) call.methodStatus = E_FAIL;
      return;
    }
    ReadAnswer(output.get(), block.size(), call);
  }

  // Unwraps outData to an object and that object's Bytes to an array. When either has another type
  // it returns with nothing added to the answer and methodStatus still a success.
  static void ReadAnswer(IWbemClassObject* output, std::size_t limit, sys::AcpiMethodCall& call) {
    Variant outData;
    if (FAILED(output->Get(L"outData", 0, outData.get(), nullptr, nullptr)) ||
        (*outData).vt != VT_UNKNOWN || !(*outData).punkVal) {
      return;
    }
    Com<IWbemClassObject> answer;
    if (FAILED((*outData).punkVal->QueryInterface(IID_IWbemClassObject,
                                                  reinterpret_cast<void**>(answer.Out())))) {
      return;
    }
    Variant bytes;
    if (FAILED(answer->Get(L"Bytes", 0, bytes.get(), nullptr, nullptr)) ||
        (*bytes).vt != (VT_ARRAY | VT_UI1) || !(*bytes).parray) {
      return;
    }
    SAFEARRAY* array = (*bytes).parray;
    LONG lower = 0, upper = -1;
    if (FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(array, 1, &upper))) {
      return;
    }
    // The bounds come from the array instead of assuming 0, and limit is the size of the block
    // sent: a 16-byte reply to an 8-byte block keeps the first 8.
    for (LONG i = lower; i <= upper && call.answer.size() < limit; ++i) {
      std::uint8_t value = 0;
      if (FAILED(SafeArrayGetElement(array, &i, &value))) break;
      call.answer.push_back(value);
    }
  }

  IWbemLocator* locator_;
  IWbemServices* services_;
  bool endCom_;
};

}  // namespace

std::unique_ptr<sys::AcpiMethodConnection> BiosWmi::ConnectAcpiMethod() {
  // S_FALSE, for a thread already initialised in this mode, also counts as success and needs its
  // own CoUninitialize.
  const HRESULT started = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // A thread already in another apartment keeps it; COM is then not ours to end.
  const bool endCom = SUCCEEDED(started);
  if (FAILED(started) && started != RPC_E_CHANGED_MODE) return nullptr;
  const auto fail = [endCom]() -> std::unique_ptr<sys::AcpiMethodConnection> {
    if (endCom) CoUninitialize();
    return nullptr;
  };
  Com<IWbemLocator> locator;
  if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<void**>(locator.Out())))) {
    return fail();
  }
  Com<IWbemServices> services;
  const Bstr space(L"ROOT\\WMI");
  if (FAILED(locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                    services.Out())) ||
      !services) {
    return fail();
  }
  // Method calls need the caller's identity on the provider's side.
  if (FAILED(CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                               RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                               EOAC_NONE))) {
    return fail();
  }
  Com<IWbemClassObject> methodClass;
  const Bstr className(L"WmiAcpiMethod");
  // Only a probe: where the class is not there, the caller gets no connection at all instead of
  // one whose calls fail.
  if (FAILED(services->GetObject(className, 0, nullptr, methodClass.Out(), nullptr))) {
    return fail();
  }
  methodClass.Reset();
  // Release empties the local owners without dropping the references, which now belong to the
  // Connection.
  return std::make_unique<Connection>(locator.Release(), services.Release(), endCom);
}

}  // namespace tarvolin::win
