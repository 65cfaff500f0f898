#include "le_io.h"

#include "file.h"

namespace le {

bool readBytes(File_C* file, void* buffer, unsigned long count) {
  return file != nullptr && file->Read(buffer, count) == count;
}

bool writeBytes(File_C* file, const void* buffer, unsigned long count) {
  return file != nullptr && file->Write(buffer, count) == count;
}

bool readU32(File_C* file, uint32_t& value) {
  uint8_t bytes[4];
  if (!readBytes(file, bytes, sizeof bytes)) return false;
  value = getU32(bytes);
  return true;
}

bool writeU32(File_C* file, uint32_t value) {
  uint8_t bytes[4];
  putU32(bytes, value);
  return writeBytes(file, bytes, sizeof bytes);
}

}  // namespace le
