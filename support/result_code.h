#pragma once
// Outcomes of a run; the process exit code is the run's ResultCode.

#include <cstdint>
#include <string_view>

#include "support/to_number.h"

namespace tarvolin {

// A code read back or handed over as a number keeps that number, named or not.
enum class ResultCode : std::uint32_t {
  RETURN_END_SUCCESS = 0x00000001,
  RETURN_END_NOREBOOT = 0x00000002,
  RETURN_FAIL_DISK_SPACE = 0x80000000,
  RETURN_FAIL_MODEL = 0x80000002,
  RETURN_FAIL_AC_ADAPTER = 0x80000003,
  RETURN_FAIL_BATTERY = 0x80000004,
  RETURN_FAIL_AC_AND_BATTERY = 0x80000005,
  RETURN_FAIL_INVALID_OPTION = 0x80000006,
  RETURN_FAIL_BIOS_DATE = 0x80000011,
  RETURN_FAIL_ADMIN = 0x80000012,
  RETURN_FAIL_USER_CANCEL = 0x80000013,
  RETURN_FAIL_AUTO_ON = 0x80000014,
  RETURN_FAIL_NOT_PRODUCTION = 0x80000015,
  RETURN_FAIL_ALREADY_RUNNING = 0x80000017,
  RETURN_FAIL_DEFAULT = 0x80000020,
  RETURN_FAIL_VERIFY = 0x80000030,
  RETURN_FAIL_SIGNATURE = 0x80000031,
  RETURN_FAIL_BITLOCKER = 0x80000032,
};
using enum ResultCode;

// Failures carry the top bit.
constexpr bool IsFailure(ResultCode code) {
  return (ToNumber(code) & 0x80000000u) != 0;
}

// The code's name ("RETURN_FAIL_MODEL"), or "" for a value that has none.
constexpr std::string_view ResultCodeName(ResultCode code) {
  switch (code) {
    case RETURN_END_SUCCESS:
      return "RETURN_END_SUCCESS";
    case RETURN_END_NOREBOOT:
      return "RETURN_END_NOREBOOT";
    case RETURN_FAIL_DISK_SPACE:
      return "RETURN_FAIL_DISK_SPACE";
    case RETURN_FAIL_MODEL:
      return "RETURN_FAIL_MODEL";
    case RETURN_FAIL_AC_ADAPTER:
      return "RETURN_FAIL_AC_ADAPTER";
    case RETURN_FAIL_BATTERY:
      return "RETURN_FAIL_BATTERY";
    case RETURN_FAIL_AC_AND_BATTERY:
      return "RETURN_FAIL_AC_AND_BATTERY";
    case RETURN_FAIL_INVALID_OPTION:
      return "RETURN_FAIL_INVALID_OPTION";
    case RETURN_FAIL_BIOS_DATE:
      return "RETURN_FAIL_BIOS_DATE";
    case RETURN_FAIL_ADMIN:
      return "RETURN_FAIL_ADMIN";
    case RETURN_FAIL_USER_CANCEL:
      return "RETURN_FAIL_USER_CANCEL";
    case RETURN_FAIL_AUTO_ON:
      return "RETURN_FAIL_AUTO_ON";
    case RETURN_FAIL_NOT_PRODUCTION:
      return "RETURN_FAIL_NOT_PRODUCTION";
    case RETURN_FAIL_ALREADY_RUNNING:
      return "RETURN_FAIL_ALREADY_RUNNING";
    case RETURN_FAIL_DEFAULT:
      return "RETURN_FAIL_DEFAULT";
    case RETURN_FAIL_VERIFY:
      return "RETURN_FAIL_VERIFY";
    case RETURN_FAIL_SIGNATURE:
      return "RETURN_FAIL_SIGNATURE";
    case RETURN_FAIL_BITLOCKER:
      return "RETURN_FAIL_BITLOCKER";
    default:
      return "";
  }
}

}  // namespace tarvolin
