#include "image_files.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace kestimages {

namespace {

constexpr int kGifMinCodeSize = 2;   // four palette entries
constexpr int kGifMaxCodeSize = 12;  // bits
constexpr uint32_t kGifMaxCodes = 4096;
constexpr uint32_t kStoredBlockBytes = 65535;  // largest stored deflate block

// Palette indices: 0 transparent, 1 the colour, 2 its darker edge, 3 the
// band across the top.
// A triangle standing on the bottom row, its apex up in the middle, with a
// darker outline on its slanted sides; clear around it.
std::vector<uint8_t> pointerPixels(const Look& look) {
  std::vector<uint8_t> out(size_t(look.width) * look.height, 0);
  const uint32_t middle = (look.width - 1) / 2;  // as far from either side
  const uint32_t rows = middle + 1 < look.height ? middle + 1 : look.height;
  for (uint32_t k = 0; k < rows; ++k) {
    const uint32_t y = look.height - rows + k;
    for (uint32_t x = middle - k; x <= middle + k; ++x) {
      out[size_t(y) * look.width + x] = (x == middle - k || x == middle + k) ? 2 : 1;
    }
  }
  return out;
}

std::vector<uint8_t> pixels(const Look& look) {
  if (look.pointer && !look.transparent && look.width >= 3) return pointerPixels(look);
  std::vector<uint8_t> out(size_t(look.width) * look.height, look.transparent ? 0 : 1);
  if (look.transparent) return out;
  if (look.edges != 0 && look.width >= 3 && look.height >= 3) {
    for (uint32_t y = 0; y < look.height; ++y) {
      for (uint32_t x = 0; x < look.width; ++x) {
        const bool edge = ((look.edges & kEdgeLeft) != 0 && x == 0) || ((look.edges & kEdgeTop) != 0 && y == 0) ||
                          ((look.edges & kEdgeRight) != 0 && x + 1 == look.width) ||
                          ((look.edges & kEdgeBottom) != 0 && y + 1 == look.height);
        if (edge) out[size_t(y) * look.width + x] = 2;
      }
    }
  }
  const uint32_t rows = look.bandRows < look.height ? look.bandRows : look.height;
  std::fill(out.begin(), out.begin() + size_t(rows) * look.width, uint8_t(3));
  return out;
}

uint32_t darker(uint32_t rgb) {
  const uint32_t r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
  return ((r * 2 / 3) << 16) | ((g * 2 / 3) << 8) | (b * 2 / 3);
}

void putLe16(std::string& out, uint32_t v) {
  out += char(v & 0xff);
  out += char((v >> 8) & 0xff);
}

void putBe32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xff);
}

void putRgb(std::string& out, uint32_t rgb) {
  out += char((rgb >> 16) & 0xff);
  out += char((rgb >> 8) & 0xff);
  out += char(rgb & 0xff);
}

// LZW codes packed least significant bit first, in sub-blocks of at most
// 255 bytes.
class CodeWriter {
 public:
  void put(uint32_t code, int width) {
    bits_ |= uint64_t(code) << count_;
    count_ += width;
    while (count_ >= 8) {
      bytes_ += char(bits_ & 0xff);
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  std::string finish() {
    if (count_ > 0) bytes_ += char(bits_ & 0xff);
    std::string out;
    for (size_t at = 0; at < bytes_.size(); at += 255) {
      const size_t n = bytes_.size() - at < 255 ? bytes_.size() - at : 255;
      out += char(n);
      out.append(bytes_, at, n);
    }
    out += '\0';
    return out;
  }

 private:
  uint64_t bits_ = 0;
  int count_ = 0;
  std::string bytes_;
};

std::string lzw(const std::vector<uint8_t>& data) {
  const uint32_t clear = 1u << kGifMinCodeSize;
  const uint32_t end = clear + 1;
  CodeWriter w;
  std::unordered_map<uint32_t, uint32_t> table;
  uint32_t next = end + 1;
  int width = kGifMinCodeSize + 1;
  w.put(clear, width);
  uint32_t prefix = data.empty() ? 0 : data[0];
  for (size_t i = 1; i < data.size(); ++i) {
    const uint32_t key = (prefix << 8) | data[i];
    const auto found = table.find(key);
    if (found != table.end()) {
      prefix = found->second;
      continue;
    }
    w.put(prefix, width);
    if (next < kGifMaxCodes) {
      table[key] = next++;
      if (next > (1u << width) && width < kGifMaxCodeSize) ++width;
    } else {
      w.put(clear, width);
      table.clear();
      next = end + 1;
      width = kGifMinCodeSize + 1;
    }
    prefix = data[i];
  }
  if (!data.empty()) w.put(prefix, width);
  w.put(end, width);
  return w.finish();
}

uint32_t crc32(const std::string& bytes, size_t from) {
  uint32_t crc = 0xffffffffu;
  for (size_t i = from; i < bytes.size(); ++i) {
    crc ^= uint8_t(bytes[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void putChunk(std::string& out, const char* type, const std::string& data) {
  putBe32(out, uint32_t(data.size()));
  const size_t start = out.size();
  out += type;
  out += data;
  putBe32(out, crc32(out, start));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::string zlibStored(const std::string& raw) {
  std::string out = "\x78\x01";
  size_t at = 0;
  do {
    const size_t n = raw.size() - at < kStoredBlockBytes ? raw.size() - at : kStoredBlockBytes;
    out += char(at + n == raw.size() ? 1 : 0);
    putLe16(out, uint32_t(n));
    putLe16(out, uint32_t(~n & 0xffff));
    out.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  putBe32(out, (b << 16) | a);
  return out;
}

}  // namespace

std::string EncodeGif(const Look& look) {
  std::string out = "GIF89a";
  putLe16(out, look.width);
  putLe16(out, look.height);
  out += char(0x91);  // a global table of four colours
  out += '\0';        // background: the transparent entry
  out += '\0';
  putRgb(out, 0xffffff);
  putRgb(out, look.colour);
  putRgb(out, darker(look.colour));
  putRgb(out, look.band);
  out += std::string("\x21\xf9\x04\x01\x00\x00\x00\x00", 8);  // entry 0 is transparent
  out += '\x2c';
  putLe16(out, 0);
  putLe16(out, 0);
  putLe16(out, look.width);
  putLe16(out, look.height);
  out += '\0';
  out += char(kGifMinCodeSize);
  out += lzw(pixels(look));
  out += '\x3b';
  return out;
}

std::string EncodePng(const Look& look) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string header;
  putBe32(header, look.width);
  putBe32(header, look.height);
  header += std::string("\x02\x03\x00\x00\x00", 5);  // two bits a pixel, palette
  putChunk(out, "IHDR", header);
  std::string palette;
  putRgb(palette, 0xffffff);
  putRgb(palette, look.colour);
  putRgb(palette, darker(look.colour));
  putRgb(palette, look.band);
  putChunk(out, "PLTE", palette);
  putChunk(out, "tRNS", std::string{char(0), char(look.alpha), char(look.alpha), char(look.alpha)});
  const std::vector<uint8_t> px = pixels(look);
  const uint32_t rowBytes = (look.width * 2 + 7) / 8;
  std::string raw;
  raw.reserve(size_t(rowBytes + 1) * look.height);
  for (uint32_t y = 0; y < look.height; ++y) {
    raw += '\0';  // no filter
    std::string row(rowBytes, '\0');
    for (uint32_t x = 0; x < look.width; ++x) {
      row[x / 4] = char(uint8_t(row[x / 4]) | (px[size_t(y) * look.width + x] << (6 - 2 * (x % 4))));
    }
    raw += row;
  }
  putChunk(out, "IDAT", zlibStored(raw));
  putChunk(out, "IEND", "");
  return out;
}

}  // namespace kestimages
