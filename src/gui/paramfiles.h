// Parameter files: both parameter sets as 30 unsigned values, one a line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/state.h"

constexpr std::size_t PARA_FILE_VALUES = 30;
// The file's values in order: the image of set 1, then the image of set 2.
using ParaFileValues = std::array<std::uint32_t, PARA_FILE_VALUES>;

// Path chosen in the last file dialog.
extern std::array<char, PATH_LEN> file_name;
// Why the last file write or read failed ("Parameter file not written: ..."); empty after a
// success or a cancelled dialog.
extern std::array<char, TEXT_LEN> szParaFileError;

// Writes both sets, as the panels give them, to file_name. An existing file is replaced
// only once the new one is complete. Returns 1, or 0 with szParaFileError set.
int SendParaToFile();
// Asks for a file and reads it into both sets. Returns 1 when both sets were read, 0 when
// the dialog was cancelled or the file could not be read (the record is then unchanged and
// szParaFileError says why, unless it was a cancel).
int ReadParaFromFile();

// The 30 values in the parameter-file layout, as Send to File writes and Get from File reads
// them. 0, or the array file's negative code (ParaFileWriteReason / ParaFileReadReason say
// what it means).
int WriteParaValues(const char* path, const ParaFileValues& values);
int ReadParaValues(const char* path, ParaFileValues& values);
// The bytes WriteParaValues writes, for a file given as standard output.
std::string ParaValuesText(const ParaFileValues& values);
const char* ParaFileWriteReason(int code);
const char* ParaFileReadReason(int code);

// "Parameter file not <what>: <reason>" into szParaFileError.
void SetParaFileError(const char* what, const char* reason);

void ResetParamFileState();
