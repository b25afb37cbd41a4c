/* A stand-in for the QBIOSIO kernel I/O driver, for tests under Wine only; never packed into a
 * shipped package. It answers the four device control codes of the real driver and, behind
 * them, emulates at port level the machine the simulated hardware of the tests describes: a
 * PC/AT keyboard controller, an embedded controller in its index form (A00h/A01h) and its ENE
 * form (A01h to A03h, mailbox at FF10h, KB3930 mode change at FF01h/FF14h), and physical memory.
 *
 * Its machine is read when it loads from C:\tarvolin-standin\machine.txt, one setting a line:
 *
 *   kind N               the controller's kind (a MicomVendor value): it answers only its own
 *                        protocol, as the simulated controller of that kind does; without the
 *                        line it answers every protocol
 *   answers N            the N-th poll of a wait sees the answer (0: never)
 *   ene3930-ready N      FF01h reads 82h at the N-th read after the request (0: never)
 *   ene3930-update-mode  the KB3930 starts in update mode
 *   kbc-output K XX      a byte XX waits in the output buffer (K: keyboard or mouse)
 *   memory ADDRESS HEX   physical memory bytes from ADDRESS on (both hexadecimal)
 *   fail-load            the driver refuses to load
 *
 * Every access is appended to C:\tarvolin-standin\ports.txt in the simulated hardware's event
 * form ("port.read 0064 1C", "port.write 0060 74", "ec.command 9D", "physical.read 000F0000
 * 10000"), and the controllers' final state is written to state.txt beside it when it unloads
 * (or refuses to load).
 */

#include <ntddk.h>

#define STANDIN_TAG 0x64545351 /* "QStd" */
#define IOCTL_READ_PORT 0x9C432400u
#define IOCTL_WRITE_PORT 0x9C432404u
#define IOCTL_READ_PHYSICAL 0x9C432408u
#define IOCTL_WRITE_PHYSICAL 0x9C43240Cu

#define MAX_REGIONS 16
#define ANY_KIND 0xFFFFFFFFu
#define KIND_SMSC 0u
#define KIND_ENE_KB9010 1u
#define KIND_ENE_KB3930 2u
#define KIND_RENESAS 3u
#define MAX_REGION_BYTES 256

#define ENE_COMMAND_REGISTER 0xFF10
#define ENE_MODE_REQUEST 0xFF01
#define ENE_MODE_REGISTER 0xFF14
#define INDEX_COMMAND_REGISTER 0x82

enum Expect { EXPECT_NONE, EXPECT_COMMAND_BYTE, EXPECT_EC_CODE, EXPECT_KEYBOARD, EXPECT_MOUSE };

struct Wait {
  BOOLEAN pending;
  ULONG polls;
};

struct Region {
  ULONGLONG address;
  ULONG size;
  UCHAR bytes[MAX_REGION_BYTES];
};

/* The machine: its description and the controllers' state. One client uses the device at a
 * time (it is opened without sharing), and winedevice hands its requests over one by one. */
static struct {
  ULONG answersAtPoll; /* 0: never */
  ULONG kind;          /* ANY_KIND: answers every protocol */
  ULONG eneReadyAfterReads;
  BOOLEAN failLoad;
  struct Region regions[MAX_REGIONS];
  ULONG regionCount;

  UCHAR kbcCommandByte;
  BOOLEAN outputFull;
  BOOLEAN outputFromMouse;
  UCHAR outputByte;
  enum Expect expect;
  struct Wait kbcWait;
  BOOLEAN inputFull; /* a byte in the input buffer, not yet taken */
  BOOLEAN inputIsCommand;
  UCHAR inputByte;

  UCHAR eneRegisters[0x10000];
  UCHAR indexRegisters[0x100];
  UCHAR eneHigh, eneLow, index;
  BOOLEAN indexJustWritten;
  struct Wait eneMailboxWait, indexMailboxWait, workingModeWait;
  BOOLEAN updateRequestPending;
  ULONG updateRequestReads;
  BOOLEAN powerButtonOverrideBlocked;
  ULONG smscReloads;
} machine;

static HANDLE traceFile;
static PDEVICE_OBJECT standinDevice;

/* --- Files ------------------------------------------------------------------------------ */

static HANDLE OpenFile(PCWSTR path, ACCESS_MASK access, ULONG disposition) {
  UNICODE_STRING name;
  OBJECT_ATTRIBUTES attributes;
  IO_STATUS_BLOCK io;
  HANDLE file = NULL;
  RtlInitUnicodeString(&name, path);
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL,
                             NULL);
  if (!NT_SUCCESS(ZwCreateFile(&file, access | SYNCHRONIZE, &attributes, &io, NULL,
                               FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ, disposition,
                               FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE, NULL, 0))) {
    return NULL;
  }
  return file;
}

static void WriteText(HANDLE file, const char* text, ULONG length) {
  IO_STATUS_BLOCK io;
  if (file) ZwWriteFile(file, NULL, NULL, NULL, &io, (PVOID)text, length, NULL, NULL);
}

/* A line being built; each piece is appended without a C library. */
struct Line {
  char text[96];
  ULONG length;
};

static void Put(struct Line* line, const char* text) {
  while (*text && line->length < sizeof line->text - 1) line->text[line->length++] = *text++;
}

static void PutHex(struct Line* line, ULONGLONG value, int digits) {
  static const char hex[] = "0123456789ABCDEF";
  char reversed[17];
  int count = 0;
  do {
    reversed[count++] = hex[value & 0xF];
    value >>= 4;
  } while ((value != 0 || count < digits) && count < 16);
  while (count > 0 && line->length < sizeof line->text - 1)
    line->text[line->length++] = reversed[--count];
}

static void Trace(struct Line* line) {
  line->text[line->length++] = '\n';
  WriteText(traceFile, line->text, line->length);
}

static void Event2(const char* what, ULONGLONG value, int digits) {
  struct Line line = {{0}, 0};
  Put(&line, what);
  PutHex(&line, value, digits);
  Trace(&line);
}

static void Event3(const char* what, ULONGLONG first, int firstDigits, ULONGLONG second,
                   int secondDigits) {
  struct Line line = {{0}, 0};
  Put(&line, what);
  PutHex(&line, first, firstDigits);
  Put(&line, " ");
  PutHex(&line, second, secondDigits);
  Trace(&line);
}

/* --- The machine description ------------------------------------------------------------- */

static const char* SkipBlanks(const char* at, const char* end) {
  while (at < end && (*at == ' ' || *at == '\t' || *at == '\r')) ++at;
  return at;
}

static BOOLEAN Word(const char** at, const char* end, const char* word) {
  const char* cursor = SkipBlanks(*at, end);
  while (*word) {
    if (cursor >= end || *cursor != *word) return FALSE;
    ++cursor;
    ++word;
  }
  if (cursor < end && *cursor != ' ' && *cursor != '\t' && *cursor != '\r' && *cursor != '\n') {
    return FALSE;
  }
  *at = cursor;
  return TRUE;
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

static ULONGLONG Number(const char** at, const char* end, int base) {
  const char* cursor = SkipBlanks(*at, end);
  ULONGLONG value = 0;
  int digit;
  while (cursor < end && (digit = HexDigit(*cursor)) >= 0 && digit < base) {
    value = value * base + digit;
    ++cursor;
  }
  *at = cursor;
  return value;
}

static void ParseLine(const char* at, const char* end) {
  if (Word(&at, end, "kind")) {
    machine.kind = (ULONG)Number(&at, end, 10);
  } else if (Word(&at, end, "answers")) {
    machine.answersAtPoll = (ULONG)Number(&at, end, 10);
  } else if (Word(&at, end, "ene3930-ready")) {
    machine.eneReadyAfterReads = (ULONG)Number(&at, end, 10);
  } else if (Word(&at, end, "ene3930-update-mode")) {
    machine.eneRegisters[ENE_MODE_REGISTER] = 0x01;
  } else if (Word(&at, end, "fail-load")) {
    machine.failLoad = TRUE;
  } else if (Word(&at, end, "kbc-output")) {
    if (Word(&at, end, "mouse")) {
      machine.outputFromMouse = TRUE;
    } else if (!Word(&at, end, "keyboard")) {
      return;
    }
    machine.outputFull = TRUE;
    machine.outputByte = (UCHAR)Number(&at, end, 16);
  } else if (Word(&at, end, "memory") && machine.regionCount < MAX_REGIONS) {
    struct Region* region = &machine.regions[machine.regionCount++];
    int high, low;
    region->address = Number(&at, end, 16);
    at = SkipBlanks(at, end);
    while (at + 1 < end && region->size < MAX_REGION_BYTES && (high = HexDigit(at[0])) >= 0 &&
           (low = HexDigit(at[1])) >= 0) {
      region->bytes[region->size++] = (UCHAR)(high << 4 | low);
      at += 2;
    }
  }
}

static void ReadMachine(void) {
  IO_STATUS_BLOCK io;
  char* text;
  const char* at;
  const char* end;
  const ULONG capacity = 0x10000;
  HANDLE file = OpenFile(L"\\??\\C:\\tarvolin-standin\\machine.txt", GENERIC_READ, FILE_OPEN);
  machine.answersAtPoll = 1;
  machine.kind = ANY_KIND;
  machine.eneReadyAfterReads = 1;
  machine.kbcCommandByte = 0x47;
  if (!file) return;
  text = ExAllocatePoolWithTag(NonPagedPool, capacity, STANDIN_TAG);
  if (text && NT_SUCCESS(ZwReadFile(file, NULL, NULL, NULL, &io, text, capacity, NULL, NULL))) {
    at = text;
    end = text + io.Information;
    while (at < end) {
      const char* lineEnd = at;
      while (lineEnd < end && *lineEnd != '\n') ++lineEnd;
      ParseLine(at, lineEnd);
      at = lineEnd + 1;
    }
  }
  if (text) ExFreePoolWithTag(text, STANDIN_TAG);
  ZwClose(file);
}

/* --- Keyboard controller ------------------------------------------------------------------ */

static void BeginWait(struct Wait* wait) {
  wait->pending = TRUE;
  wait->polls = 0;
}

/* One poll of a wait; TRUE when this poll sees the answer. */
static BOOLEAN PollWait(struct Wait* wait) {
  if (!wait->pending) return TRUE;
  ++wait->polls;
  if (machine.answersAtPoll != 0 && wait->polls >= machine.answersAtPoll) wait->pending = FALSE;
  return !wait->pending;
}

static void TakeKbcInput(void);

/* The controller takes a byte from its input buffer when it answers the wait for it; one that
 * never answers never acts on it. */
static UCHAR KbcStatus(void) {
  UCHAR status;
  if (machine.kbcWait.pending && PollWait(&machine.kbcWait)) TakeKbcInput();
  status = machine.kbcCommandByte & 0x04;
  if (machine.outputFull) status |= machine.outputFromMouse ? 0x21 : 0x01;
  if (machine.kbcWait.pending) status |= 0x02;
  return status;
}

/* A byte sent while the input buffer is still full is lost, as on the real controller. */
static BOOLEAN KbcAccepts(USHORT port, UCHAR value) {
  if (!machine.kbcWait.pending) return TRUE;
  Event3("kbc.lost ", port, 4, value, 2);
  return FALSE;
}

static void SetOutput(BOOLEAN fromMouse, UCHAR byte) {
  machine.outputFull = TRUE;
  machine.outputFromMouse = fromMouse;
  machine.outputByte = byte;
}

static BOOLEAN Is(ULONG kind) {
  return machine.kind == ANY_KIND || machine.kind == kind;
}
static BOOLEAN SpeaksIndexForm(void) {
  return Is(KIND_SMSC);
}
static BOOLEAN SpeaksEneForm(void) {
  return Is(KIND_ENE_KB9010) || Is(KIND_ENE_KB3930);
}
static BOOLEAN TakesKbcCommands(void) {
  return SpeaksIndexForm() || SpeaksEneForm() || Is(KIND_RENESAS);
}
static BOOLEAN ClaimsPort(USHORT port) {
  if (port == 0xA00) return SpeaksIndexForm();
  if (port == 0xA01) return SpeaksIndexForm() || SpeaksEneForm();
  if (port == 0xA02 || port == 0xA03) return SpeaksEneForm();
  return TRUE;
}

static void ExecuteEcCommand(UCHAR code) {
  Event2("ec.command ", code, 2);
  if (code == 0x9D) machine.powerButtonOverrideBlocked = TRUE;
  if (code == 0x9C) machine.powerButtonOverrideBlocked = FALSE;
  if (code == 0xDC && Is(KIND_SMSC)) ++machine.smscReloads;
}

static void ExecuteKbcCommand(UCHAR command) {
  machine.expect = EXPECT_NONE;
  switch (command) {
    case 0xAD:
      machine.kbcCommandByte |= 0x10;
      break;
    case 0xAE:
      machine.kbcCommandByte &= ~0x10;
      break;
    case 0xA7:
      machine.kbcCommandByte |= 0x20;
      break;
    case 0xA8:
      machine.kbcCommandByte &= ~0x20;
      break;
    case 0x60:
      machine.expect = EXPECT_COMMAND_BYTE;
      break;
    case 0x20:
      SetOutput(FALSE, machine.kbcCommandByte);
      break;
    case 0xB1: /* the waiting byte stays for the host to read */
    case 0xB2:
      break;
    case 0xB3:
      machine.expect = EXPECT_KEYBOARD;
      break;
    case 0xB4:
      machine.expect = EXPECT_MOUSE;
      break;
    case 0xBE:
      if (TakesKbcCommands()) {
        machine.expect = EXPECT_EC_CODE;
      } else {
        Event2("kbc.unknown ", command, 2);
      }
      break;
    default:
      Event2("kbc.unknown ", command, 2);
      break;
  }
}

static void ExecuteKbcData(UCHAR data) {
  enum Expect expect = machine.expect;
  machine.expect = EXPECT_NONE;
  switch (expect) {
    case EXPECT_COMMAND_BYTE:
      machine.kbcCommandByte = data;
      break;
    case EXPECT_EC_CODE:
      ExecuteEcCommand(data);
      break;
    case EXPECT_KEYBOARD:
      SetOutput(FALSE, data);
      break;
    case EXPECT_MOUSE:
      SetOutput(TRUE, data);
      break;
    case EXPECT_NONE:
      Event2("kbc.to-keyboard ", data, 2);
      break;
  }
}

static void KbcCommand(UCHAR command) {
  if (!KbcAccepts(0x64, command)) return;
  BeginWait(&machine.kbcWait);
  machine.inputFull = TRUE;
  machine.inputIsCommand = TRUE;
  machine.inputByte = command;
}

static void KbcData(UCHAR data) {
  if (!KbcAccepts(0x60, data)) return;
  BeginWait(&machine.kbcWait);
  machine.inputFull = TRUE;
  machine.inputIsCommand = FALSE;
  machine.inputByte = data;
}

static void TakeKbcInput(void) {
  if (!machine.inputFull) return;
  machine.inputFull = FALSE;
  if (machine.inputIsCommand) {
    ExecuteKbcCommand(machine.inputByte);
  } else {
    ExecuteKbcData(machine.inputByte);
  }
}

/* Time passes: a controller that answers at all has taken the last byte it was sent. */
static void SettleKbc(void) {
  if (machine.kbcWait.pending && machine.answersAtPoll != 0) {
    machine.kbcWait.pending = FALSE;
    TakeKbcInput();
  }
}

static UCHAR KbcReadData(void) {
  if (!machine.outputFull) return 0;
  machine.outputFull = FALSE;
  return machine.outputByte;
}

/* --- Embedded controller ------------------------------------------------------------------ */

static UCHAR ReadCommandRegister(UCHAR* reg, struct Wait* wait) {
  if (wait->pending && PollWait(wait)) {
    ExecuteEcCommand(*reg);
    *reg = 0;
  }
  return *reg;
}

static void WriteCommandRegister(UCHAR* reg, struct Wait* wait, UCHAR value) {
  if (wait->pending) {
    Event2("ec.lost ", value, 2);
    return;
  }
  *reg = value;
  if (value != 0) BeginWait(wait);
}

static UCHAR ReadEne(USHORT address) {
  UCHAR* reg = &machine.eneRegisters[address];
  if (address == ENE_COMMAND_REGISTER) return ReadCommandRegister(reg, &machine.eneMailboxWait);
  if (address == ENE_MODE_REQUEST && Is(KIND_ENE_KB3930)) {
    if (machine.updateRequestPending) {
      ++machine.updateRequestReads;
      if (machine.eneReadyAfterReads != 0 &&
          machine.updateRequestReads >= machine.eneReadyAfterReads) {
        *reg = 0x82;
        machine.updateRequestPending = FALSE;
      }
    } else if (machine.workingModeWait.pending && PollWait(&machine.workingModeWait)) {
      *reg = 0;
    }
  }
  return *reg;
}

static void WriteEne(USHORT address, UCHAR value) {
  UCHAR* reg = &machine.eneRegisters[address];
  if (address == ENE_COMMAND_REGISTER) {
    WriteCommandRegister(reg, &machine.eneMailboxWait, value);
    return;
  }
  if (!Is(KIND_ENE_KB3930)) {
    *reg = value;
    return;
  }
  if (address == ENE_MODE_REQUEST && value == 0x02) {
    machine.updateRequestPending = TRUE;
    machine.updateRequestReads = 0;
  }
  if (address == ENE_MODE_REGISTER && (*reg & 0x01) != (value & 0x01)) {
    struct Line line = {{0}, 0};
    Put(&line, (value & 0x01) ? "ene3930.mode update" : "ene3930.mode working");
    Trace(&line);
    if ((value & 0x01) == 0) {
      machine.eneRegisters[ENE_MODE_REQUEST] = 0x01; /* busy until the controller is back */
      BeginWait(&machine.workingModeWait);
    }
  }
  *reg = value;
}

static UCHAR ReadIndexed(UCHAR index) {
  UCHAR* reg = &machine.indexRegisters[index];
  if (index == INDEX_COMMAND_REGISTER) return ReadCommandRegister(reg, &machine.indexMailboxWait);
  return *reg;
}

static void WriteIndexed(UCHAR index, UCHAR value) {
  UCHAR* reg = &machine.indexRegisters[index];
  if (index == INDEX_COMMAND_REGISTER) {
    WriteCommandRegister(reg, &machine.indexMailboxWait, value);
    return;
  }
  *reg = value;
}

/* --- Port bus ------------------------------------------------------------------------------ */

/* A01h is the data port of the index form right after its index was written to A00h, and the
 * KB3930's address high byte otherwise. */
static UCHAR ReadPort(USHORT port) {
  BOOLEAN afterIndex = machine.indexJustWritten || !SpeaksEneForm();
  UCHAR value = 0xFF;
  machine.indexJustWritten = FALSE;
  switch (ClaimsPort(port) ? port : 0) {
    case 0x64:
      value = KbcStatus();
      break;
    case 0x60:
      value = KbcReadData();
      break;
    case 0xA00:
      value = machine.index;
      break;
    case 0xA01:
      value = afterIndex ? ReadIndexed(machine.index) : machine.eneHigh;
      break;
    case 0xA02:
      value = machine.eneLow;
      break;
    case 0xA03:
      value = ReadEne((USHORT)(machine.eneHigh << 8 | machine.eneLow));
      break;
    default:
      break;
  }
  Event3("port.read ", port, 4, value, 2);
  return value;
}

static void WritePort(USHORT port, UCHAR value) {
  BOOLEAN afterIndex = machine.indexJustWritten || !SpeaksEneForm();
  Event3("port.write ", port, 4, value, 2);
  machine.indexJustWritten = FALSE;
  switch (ClaimsPort(port) ? port : 0) {
    case 0x64:
      KbcCommand(value);
      break;
    case 0x60:
      KbcData(value);
      break;
    case 0xA00:
      machine.index = value;
      machine.indexJustWritten = TRUE;
      break;
    case 0xA01:
      if (afterIndex) {
        WriteIndexed(machine.index, value);
      } else {
        machine.eneHigh = value;
      }
      break;
    case 0xA02:
      machine.eneLow = value;
      break;
    case 0xA03:
      WriteEne((USHORT)(machine.eneHigh << 8 | machine.eneLow), value);
      break;
    default:
      break;
  }
}

/* --- Physical memory ----------------------------------------------------------------------- */

/* Unlisted bytes read as 0; a later region wins where two overlap. */
static void ReadMemory(ULONGLONG address, UCHAR* out, ULONG size) {
  ULONG r, i;
  RtlZeroMemory(out, size);
  for (r = 0; r < machine.regionCount; ++r) {
    const struct Region* region = &machine.regions[r];
    for (i = 0; i < region->size; ++i) {
      const ULONGLONG at = region->address + i;
      if (at >= address && at - address < size) out[at - address] = region->bytes[i];
    }
  }
}

/* A write updates the regions it overlaps and, when it reaches past them, becomes a region of
 * its own (as long as there is room for one). */
static void WriteMemory(ULONGLONG address, const UCHAR* data, ULONG size) {
  ULONG r, i, covered = 0;
  struct Region* region;
  for (r = 0; r < machine.regionCount; ++r) {
    region = &machine.regions[r];
    for (i = 0; i < region->size; ++i) {
      const ULONGLONG at = region->address + i;
      if (at >= address && at - address < size) {
        region->bytes[i] = data[at - address];
        ++covered;
      }
    }
  }
  if (covered >= size || machine.regionCount >= MAX_REGIONS || size > MAX_REGION_BYTES) return;
  region = &machine.regions[machine.regionCount++];
  region->address = address;
  region->size = size;
  for (i = 0; i < size; ++i) region->bytes[i] = data[i];
}

static ULONG ReadU32(const UCHAR* bytes) {
  return (ULONG)bytes[0] | (ULONG)bytes[1] << 8 | (ULONG)bytes[2] << 16 | (ULONG)bytes[3] << 24;
}

static ULONGLONG ReadU64(const UCHAR* bytes) {
  return (ULONGLONG)ReadU32(bytes) | (ULONGLONG)ReadU32(bytes + 4) << 32;
}

/* --- The device ---------------------------------------------------------------------------- */

/* Carries out one control request on the buffered system buffer; FALSE when its code or its
 * buffer lengths are not those of the real driver. */
static BOOLEAN Control(ULONG code, UCHAR* buffer, ULONG inputLength, ULONG outputLength,
                       ULONG* returned) {
  *returned = 0;
  switch (code) {
    case IOCTL_READ_PORT:
    case IOCTL_WRITE_PORT: {
      USHORT port;
      ULONG value;
      if (inputLength != 10 || outputLength != 1 || ReadU32(buffer + 6) != 1) return FALSE;
      port = (USHORT)(buffer[0] | buffer[1] << 8);
      value = ReadU32(buffer + 2);
      if (code == IOCTL_READ_PORT) {
        buffer[0] = ReadPort(port);
      } else {
        if (value > 0xFF) return FALSE;
        WritePort(port, (UCHAR)value);
      }
      *returned = 1;
      return TRUE;
    }
    case IOCTL_READ_PHYSICAL: {
      ULONGLONG address;
      if (inputLength != 8 || outputLength == 0) return FALSE;
      address = ReadU64(buffer);
      ReadMemory(address, buffer, outputLength);
      Event3("physical.read ", address, 8, outputLength, 1);
      *returned = outputLength;
      return TRUE;
    }
    case IOCTL_WRITE_PHYSICAL: {
      ULONGLONG address;
      ULONG i;
      if (inputLength <= 8 || outputLength != inputLength - 8) return FALSE;
      address = ReadU64(buffer);
      WriteMemory(address, buffer + 8, outputLength);
      for (i = 0; i < outputLength; ++i) buffer[i] = buffer[8 + i];
      Event3("physical.write ", address, 8, outputLength, 1);
      *returned = outputLength;
      return TRUE;
    }
    default:
      return FALSE;
  }
}

static NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

static NTSTATUS NTAPI DispatchOpenClose(PDEVICE_OBJECT device, PIRP irp) {
  (void)device;
  return Complete(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS NTAPI DispatchControl(PDEVICE_OBJECT device, PIRP irp) {
  const PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  ULONG returned = 0;
  (void)device;
  if (!Control(code, irp->AssociatedIrp.SystemBuffer,
               stack->Parameters.DeviceIoControl.InputBufferLength,
               stack->Parameters.DeviceIoControl.OutputBufferLength, &returned)) {
    struct Line line = {{0}, 0};
    Put(&line, "device.control ");
    PutHex(&line, code, 8);
    Put(&line, " rejected");
    Trace(&line);
    return Complete(irp, STATUS_INVALID_PARAMETER, 0);
  }
  return Complete(irp, STATUS_SUCCESS, returned);
}

static void WriteState(void) {
  struct Line line = {{0}, 0};
  SettleKbc();
  HANDLE file =
      OpenFile(L"\\??\\C:\\tarvolin-standin\\state.txt", GENERIC_WRITE, FILE_OVERWRITE_IF);
  if (!file) return;
  Put(&line, "kbc-command-byte ");
  PutHex(&line, machine.kbcCommandByte, 2);
  Put(&line, "\npower-button-override-blocked ");
  PutHex(&line, machine.powerButtonOverrideBlocked, 1);
  Put(&line, "\nene3930-update-mode ");
  PutHex(&line, machine.eneRegisters[ENE_MODE_REGISTER] & 0x01, 1);
  Put(&line, "\nsmsc-reloads ");
  PutHex(&line, machine.smscReloads, 1);
  Put(&line, "\n");
  WriteText(file, line.text, line.length);
  ZwClose(file);
}

static void NTAPI Unload(PDRIVER_OBJECT driver) {
  UNICODE_STRING link;
  (void)driver;
  WriteState();
  RtlInitUnicodeString(&link, L"\\DosDevices\\QBIOSIO");
  IoDeleteSymbolicLink(&link);
  if (standinDevice) IoDeleteDevice(standinDevice);
  if (traceFile) ZwClose(traceFile);
  traceFile = NULL;
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  UNICODE_STRING name, link;
  NTSTATUS status;
  (void)registryPath;
  RtlZeroMemory(&machine, sizeof machine);
  ReadMachine();
  if (machine.failLoad) {
    /* Gone before any access: an empty trace and the state it started with. */
    HANDLE trace =
        OpenFile(L"\\??\\C:\\tarvolin-standin\\ports.txt", FILE_APPEND_DATA, FILE_OPEN_IF);
    if (trace) ZwClose(trace);
    WriteState();
    return STATUS_DRIVER_BLOCKED;
  }

  RtlInitUnicodeString(&name, L"\\Device\\QBIOSIO");
  status = IoCreateDevice(driver, 0, &name, 0x9C43, 0, TRUE, &standinDevice);
  if (!NT_SUCCESS(status)) return status;
  RtlInitUnicodeString(&link, L"\\DosDevices\\QBIOSIO");
  status = IoCreateSymbolicLink(&link, &name);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(standinDevice);
    return status;
  }
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchOpenClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchOpenClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
  driver->DriverUnload = Unload;
  /* Appended to, so that every load of one test run adds to the same trace. */
  traceFile = OpenFile(L"\\??\\C:\\tarvolin-standin\\ports.txt", FILE_APPEND_DATA, FILE_OPEN_IF);
  return STATUS_SUCCESS;
}
