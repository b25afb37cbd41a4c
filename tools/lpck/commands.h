#pragma once
// The lpck commands; each gets its own name and the arguments after it, and returns the exit
// code.

#include <string>

int LpckPack(int argc, char** argv);
int LpckList(int argc, char** argv);
int LpckExtract(int argc, char** argv);
int LpckInspect(int argc, char** argv);
int LpckVerify(int argc, char** argv);

// "usage:" and the command's synopsis, for --help and usage errors.
const std::string& PackUsage();
const std::string& ListUsage();
const std::string& ExtractUsage();
const std::string& VerifyUsage();
const std::string& LpckUsage();
