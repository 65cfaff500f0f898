// The form variables of a browser request: a URL-encoded body decoded in
// place in the adapter's body buffer, or a multipart body copied whole into
// the request object's temporary file and parsed from there through the
// body buffer, so that uploads larger than the buffer can be read back in
// pieces.
#pragma once

#include <cstdint>

#include "byref-array.h"
#include "string-array.h"

class File_C;
class HttpInterface_C;
class BrowserRequest_C;

struct FormVar_S {
  const char* name;         // the field's name
  const char* value;        // URL-encoded: the value, null without '='; multipart: the "filename", "" when none
  const char* contentType;  // multipart: the part's Content-Type, "" when none
  uint32_t contentLength;   // multipart: bytes of the part's content
  uint32_t contentOffset;   // multipart: where the content starts in the temporary file
  void Init() { *this = FormVar_S{}; }
};

class FormVarArray_C : public ByRefArray_TC<FormVar_S> {
 public:
  static constexpr int kTempNameBytes = 4096;  // the temporary file's path, bytes with the zero

  FormVarArray_C();
  ~FormVarArray_C();  // deletes the temporary file when it exists

  // Parses the body of the request into records.
  void Get(HttpInterface_C* iface, BrowserRequest_C* request);
  // Reads piece chunk (pieces as large as the body buffer) of the content of
  // multipart record index into the body buffer; the bytes read, 0 when the
  // piece lies beyond the content.
  unsigned long ReadVarContent(unsigned long index, unsigned long chunk);
  // Empties the records and removes the temporary file.
  void Finish();

  const char* TempFileName_P() const { return tempFileName; }

  // The 8 letters of the next temporary file name.
  static char tempFileSource_A[9];

 private:
  void getUrlEncodedVars();

  char tempFileName[kTempNameBytes] = {};
  File_C* tempFile_P = nullptr;
  HttpInterface_C* interface_P = nullptr;
  IndexedStringArray_C strings;
};
