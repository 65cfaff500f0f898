// Adapter names: "ADAPTER", "\ADAPTER", "\\HOST\ADAPTER" or
// "\\\DOMAIN\\HOST\ADAPTER", case-insensitive, scanned by a small state
// machine whose transitions are the table below.
#include <cstring>

#include "os/qbos_trace.h"
#include "qbx_adapter_open.h"
#include "qbx_util.h"

namespace {

enum State : uint8_t {
  Start = 0,
  Error = 1,
  InAdapter = 2,
  InHost = 3,
  InDomain = 4,
  OneSlash = 5,
  TwoSlashes = 6,
  ThreeSlashes = 7,
  AfterHost = 8,
  AfterDomain = 9,
  AfterDomain2 = 10,
  AfterAdapterSlash = 11,
};

// Where a character goes.
enum Part : uint8_t { None = 0, Adapter = 1, Host = 2, Domain = 3 };

struct Move {
  State next;
  Part part;  // the part the character is added to
};

struct Row {
  Move onSlash;
  Move onOther;
};

constexpr Row kScanner[] = {
    /* Start             */ {{OneSlash, None}, {InAdapter, Adapter}},
    /* Error             */ {{Error, None}, {Error, None}},
    /* InAdapter         */ {{AfterAdapterSlash, Adapter}, {InAdapter, Adapter}},
    /* InHost            */ {{AfterHost, None}, {InHost, Host}},
    /* InDomain          */ {{AfterDomain, None}, {InDomain, Domain}},
    /* OneSlash          */ {{TwoSlashes, None}, {InAdapter, Adapter}},
    /* TwoSlashes        */ {{ThreeSlashes, None}, {InHost, Host}},
    /* ThreeSlashes      */ {{Error, None}, {InDomain, Domain}},
    /* AfterHost         */ {{Error, None}, {InAdapter, Adapter}},
    /* AfterDomain       */ {{AfterDomain2, None}, {Error, None}},
    /* AfterDomain2      */ {{Error, None}, {InHost, Host}},
    /* AfterAdapterSlash */ {{Error, None}, {InAdapter, Adapter}},
};
static_assert(sizeof kScanner / sizeof kScanner[0] == AfterAdapterSlash + 1, "one row per state");

bool isLeadingSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

struct Buffer {
  wchar_t* text;
  uint32_t capacity;
  uint32_t length;
};

}  // namespace

QBX_STATUS QbxParseAdapterName(const wchar_t* name, wchar_t* adapter, wchar_t* host, wchar_t* domain) {
  if (name == nullptr) return QBX_STS_BAD_ADAPTER_NAME;
  size_t length = QbxWideLen(name);
  if (length > kQbxNameMaxChars) return 233;
  wchar_t parts[3][kQbxHostPartChars];
  Buffer buffers[4] = {{nullptr, 0, 0},
                       {parts[0], kQbxAdapterPartChars, 0},
                       {parts[1], kQbxHostPartChars, 0},
                       {parts[2], kQbxDomainPartChars, 0}};
  State state = Start;
  for (size_t i = 0; i < length && state != Error; ++i) {
    wchar_t c = name[i];
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    if (state == Start && c != L'\\') {
      // Blanks before the first character are skipped; any other
      // character after them is ignored, which leaves the name invalid.
      if (isLeadingSpace(c) || i > 0) continue;
    }
    const Move& move = c == L'\\' ? kScanner[state].onSlash : kScanner[state].onOther;
    if (move.part != None) {
      Buffer& b = buffers[move.part];
      // Room for the character and the terminator.
      if (b.length + 1 >= b.capacity) {
        state = Error;
        break;
      }
      b.text[b.length++] = c;
    }
    state = move.next;
  }
  if (state != InAdapter && state != InHost && state != InDomain) {
    qbos_Trace(QBX_TRC_MISC, 3, "<> QbxParseAdapterName: invalid name %ls\n", name);
    return QBX_STS_BAD_ADAPTER_NAME;
  }
  wchar_t* out[4] = {nullptr, adapter, host, domain};
  for (int p = Adapter; p <= Domain; ++p) {
    buffers[p].text[buffers[p].length] = 0;
    if (out[p] != nullptr) QbxWideCopy(out[p], buffers[p].text);
  }
  return QBX_STS_OK;
}
