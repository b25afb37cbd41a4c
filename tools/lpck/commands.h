#pragma once
// The lpck commands; each gets the arguments after its own name and returns the exit code.

int LpckPack(int argc, char** argv);
int LpckList(int argc, char** argv);
int LpckExtract(int argc, char** argv);
int LpckInspect(int argc, char** argv);
int LpckVerify(int argc, char** argv);
