#pragma once
// Signed programs for the tests: a tiny PE image to carry a package, and throw-away certificates
// made by openssl that sign with osslsigncode, as the BIOS team signs its packages.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "package/lpck_format.h"
#include "support/byte_reader.h"

namespace tarvolin::testing {

inline constexpr std::size_t kTinyPeHeaders = 0x200;
inline constexpr std::size_t kTinyPeCode = 0x200;  // where its one section lies

// A 32-bit GUI program of one code section whose first instruction returns.
inline std::string TinyPe() {
  std::string image(kTinyPeHeaders + 0x200, '\0');
  const std::span<std::uint8_t> out(reinterpret_cast<std::uint8_t*>(image.data()), image.size());
  ByteWriter writer(out);
  writer.U8(0, 'M');
  writer.U8(1, 'Z');
  writer.U32(0x3C, 0x40);
  writer.U32(0x40, 0x00004550);  // "PE\0\0"
  writer.U16(0x44, 0x014C);      // i386
  writer.U16(0x46, 1);           // sections
  writer.U16(0x54, 0xE0);        // optional header size
  writer.U16(0x56, 0x0102);      // executable, 32-bit
  const std::size_t optional = 0x58;
  writer.U16(optional, 0x10B);
  writer.U32(optional + 16, 0x1000);    // entry point
  writer.U32(optional + 28, 0x400000);  // image base
  writer.U32(optional + 32, 0x1000);    // section alignment
  writer.U32(optional + 36, 0x200);     // file alignment
  writer.U16(optional + 40, 4);
  writer.U16(optional + 48, 4);
  writer.U32(optional + 56, 0x2000);  // image size
  writer.U32(optional + 60, kTinyPeHeaders);
  writer.U16(optional + 68, 2);  // GUI
  writer.U32(optional + 92, 16);
  const std::size_t section = optional + 0xE0;
  image.replace(section, 5, ".text");
  writer.U32(section + 8, 0x1000);
  writer.U32(section + 12, 0x1000);
  writer.U32(section + 16, 0x200);
  writer.U32(section + 20, kTinyPeCode);
  writer.U32(section + 36, 0x60000020);
  writer.U8(kTinyPeCode, 0xC3);
  EXPECT_TRUE(writer.ok());
  return image;
}

// A package file whose 64-byte head is replaced by a program image.
inline std::string BehindProgram(const std::string& program, const std::string& package) {
  std::string file = program + package.substr(lpck::kProgramHeadSize);
  EXPECT_TRUE(PutU32(std::span(reinterpret_cast<std::uint8_t*>(file.data()), file.size()),
                     lpck::kPackageOffsetField, static_cast<std::uint32_t>(program.size())));
  return file;
}

// Throw-away signing certificates in a scratch folder, made once per test program.
class Signers {
 public:
  static Signers& Get() {
    static Signers signers;
    return signers;
  }

  // The file signed with SHA-256 by the certificate of that common name.
  std::string Sign(const std::string& file, const std::string& commonName) {
    const std::filesystem::path key = dir_ / (commonName + ".key");
    const std::filesystem::path cert = dir_ / (commonName + ".pem");
    if (!std::filesystem::exists(cert)) {
      Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout '" + key.string() +
            "' -out '" + cert.string() + "' -subj '/CN=" + commonName + "' >/dev/null 2>&1");
    }
    const std::filesystem::path in = dir_ / "unsigned.exe", out = dir_ / "signed.exe";
    std::ofstream(in, std::ios::binary)
        .write(file.data(), static_cast<std::streamsize>(file.size()));
    std::filesystem::remove(out);
    Shell("osslsigncode sign -certs '" + cert.string() + "' -key '" + key.string() +
          "' -h sha256 -in '" + in.string() + "' -out '" + out.string() + "' >/dev/null");
    std::ifstream signedFile(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(signedFile), {});
  }

 private:
  Signers()
      : dir_(std::filesystem::temp_directory_path() /
             ("tarvolin-signers-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
  }
  ~Signers() { std::filesystem::remove_all(dir_); }

  static void Shell(const std::string& command) {
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }

  std::filesystem::path dir_;
};

}  // namespace tarvolin::testing
